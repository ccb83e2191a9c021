"""Account server: sign-in and its refusals, forced sign-out, reset, creation, change, info."""

import unittest

from simclient import OTHER, OWNER, PASSWORD, SimTestCase, digest


class SignInTest(SimTestCase):
    def scenario(self):
        s = super().scenario()
        s["accounts"] += [
            {"email": "banned@example.test", "passwd": digest(PASSWORD), "black_listed": True},
            {"email": "new@example.test", "passwd": digest(PASSWORD), "verified": False},
        ]
        return s

    def test_success_hands_out_hosts_as_strings_and_a_working_token(self):
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual(r.status, 200)
        body = r.json()
        for member in ("user_token", "was_server", "was_port", "gps_server", "gps_port"):
            self.assertIsInstance(body[member], str, member)
        self.assertEqual(body["was_server"], "localhost")
        self.assertEqual(int(body["was_port"]), self.sim.ports["was"])
        self.assertEqual(int(body["gps_port"]), self.sim.ports["gps"])
        lst = self.post("was", "/app/device_list.php", **self.auth(body["user_token"]))
        self.assertEqual(lst.status, 200)

    def test_refusals(self):
        cases = [
            ("wrong password", self.login_form(password="wrong"), 400),
            ("unknown e-mail", self.login_form(email="nobody@example.test"), 400),
            ("password sent in clear", dict(self.login_form(), passwd=PASSWORD), 400),
            ("lower-case digest", dict(self.login_form(), passwd=digest(PASSWORD).lower()), 400),
            ("no device id", dict(self.login_form(), mobile_uuid=""), 400),
            ("black-listed", self.login_form(email="banned@example.test"), 498),
            ("e-mail not confirmed", self.login_form(email="new@example.test"), 403),
        ]
        for name, form, status in cases:
            with self.subTest(name):
                r = self.post("account", "/app/user_login.php", **form)
                self.assertEqual(r.status, status, r.body)

    def test_same_device_signing_in_again_supersedes_the_old_token(self):
        old = self.sign_in()
        new = self.sign_in()
        self.assertNotEqual(old, new)
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(old)).status, 401)
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(new)).status, 200)

    def test_other_device_is_forced_out_with_its_logout_id(self):
        first = self.sign_in(uuid="111111111111")
        r = self.post("account", "/app/user_login.php", **self.login_form(uuid="222222222222"))
        self.assertEqual(r.status, 406)
        ids = r.json()["logged in list"]["ids"]
        self.assertEqual(len(ids), 1)
        logout_id = ids[0]["id"]
        self.assertIsInstance(logout_id, str)

        # The first device keeps working until it is forced out.
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(first)).status, 200)
        r = self.post("account", "/app/user_login.php",
                      **self.login_form(uuid="222222222222", logout_id=logout_id))
        self.assertEqual((r.status, r.text), (200, "logout_id:" + logout_id))
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(first)).status, 401)

        second = self.sign_in(uuid="222222222222")
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(second)).status, 200)

    def test_logout_id_that_names_no_signed_in_device(self):
        self.sign_in(uuid="111111111111")
        for logout_id in ("", "not-the-id"):
            with self.subTest(logout_id=logout_id):
                r = self.post("account", "/app/user_login.php",
                              **self.login_form(uuid="222222222222", logout_id=logout_id))
                self.assertEqual(r.status, 400)

    def test_sign_out_ends_the_token(self):
        token = self.sign_in()
        self.assertEqual(self.post("account", "/app/user_logout.php",
                                   **self.auth(token)).status, 200)
        self.assertEqual(self.post("was", "/app/device_list.php", **self.auth(token)).status, 401)
        self.assertEqual(self.post("account", "/app/user_logout.php",
                                   **self.auth(token)).status, 401)


class PasswordResetTest(SimTestCase):
    def test_reset_mail_once_then_already_sent(self):
        form = {"email": OWNER, "mobile_lang": "eng"}
        self.assertEqual(self.post("account", "/app/init_passwd.php", **form).status, 200)
        self.assertEqual(self.post("account", "/app/init_passwd.php", **form).status, 421)
        # A test puts the account back through the control port: mail not sent, password set.
        self.control("POST", "/control/account", {"email": OWNER, "reset_mail_pending": False,
                                                  "passwd": digest("other123")})
        self.assertEqual(self.post("account", "/app/init_passwd.php", **form).status, 200)
        self.assertEqual(self.post("account", "/app/user_login.php",
                                   **self.login_form(password="other123")).status, 200)
        r = self.control("POST", "/control/account", {"email": OWNER, "passwd": "secret12"})
        self.assertEqual(r.status, 400)
        outbox = self.control("GET", "/control/state").json()["outbox"]
        self.assertEqual(outbox, [{"to": OWNER, "kind": "password_reset", "lang": "eng"}] * 2)

    def test_unknown_or_missing_address(self):
        r = self.post("account", "/app/init_passwd.php", email="nobody@example.test",
                      mobile_lang="eng")
        self.assertEqual(r.status, 420)
        self.assertEqual(self.post("account", "/app/init_passwd.php", mobile_lang="eng").status,
                         400)


class AccountCreationTest(SimTestCase):
    def test_new_account_must_confirm_its_address_before_signing_in(self):
        form = {"email": "fresh@example.test", "passwd": digest("hello123"), "mobile_lang": "en"}
        self.assertEqual(self.post("account", "/app/user_add.php", **form).status, 200)
        self.assertEqual(self.post("account", "/app/user_add.php", **form).status, 472)
        login = self.login_form(email="fresh@example.test", password="hello123")
        self.assertEqual(self.post("account", "/app/user_login.php", **login).status, 403)
        self.control("POST", "/control/account", {"email": "fresh@example.test",
                                                  "verified": True})
        self.assertEqual(self.post("account", "/app/user_login.php", **login).status, 200)

    def test_invalid_input(self):
        for name, form in [
            ("no dot after the at sign", {"email": "a@b", "passwd": digest("x")}),
            ("password not a digest", {"email": "a@b.c", "passwd": "hello"}),
            ("existing address in capitals", {"email": OWNER.upper(), "passwd": digest("x")}),
        ]:
            with self.subTest(name):
                r = self.post("account", "/app/user_add.php", mobile_lang="en", **form)
                self.assertEqual(r.status, 472 if "existing" in name else 400)


class MailDownTest(SimTestCase):
    def scenario(self):
        s = super().scenario()
        s["service"] = {"mail_down": True}
        return s

    def test_creation_reports_the_failed_confirmation_mail(self):
        r = self.post("account", "/app/user_add.php", email="fresh@example.test",
                      passwd=digest("hello123"), mobile_lang="en")
        self.assertEqual(r.status, 500)
        self.assertTrue(r.text.startswith("Error: failed to send confirm mail"))


class PasswordChangeTest(SimTestCase):
    def change(self, old, new):
        return self.post("was", "/app/user_change_passwd.php", email=OWNER,
                         old_passwd=digest(old), new_passwd=digest(new))

    def test_change_replaces_token_and_password(self):
        old_token = self.sign_in()
        r = self.change(PASSWORD, "newpass99")
        self.assertEqual(r.status, 200)
        self.assertTrue(r.text.startswith("user_token:"))
        new_token = r.text[len("user_token:"):]
        self.assertEqual(self.post("was", "/app/device_list.php",
                                   **self.auth(old_token)).status, 401)
        self.assertEqual(self.post("was", "/app/device_list.php",
                                   **self.auth(new_token)).status, 200)
        self.assertEqual(self.post("account", "/app/user_login.php",
                                   **self.login_form()).status, 400)
        self.sign_in(password="newpass99")

    def test_wrong_current_password_or_no_session(self):
        self.assertEqual(self.change(PASSWORD, "newpass99").status, 401)
        self.sign_in()
        self.assertEqual(self.change("not-it", "newpass99").status, 400)
        self.sign_in(password=PASSWORD)  # unchanged


class AccountInfoTest(SimTestCase):
    def test_usage_members_are_numbers_and_follow_the_state(self):
        token = self.sign_in()
        info = self.post("was", "/app/account_info.php", **self.auth(token)).json()
        for member in ("live_usage", "max_live_usage_time", "live_ticket_limit", "vod_usage",
                       "vod_limit", "cloud_usage", "cloud_limit", "camera_reg_cnt",
                       "camera_limit"):
            self.assertIsInstance(info[member], int, member)
        for member in ("live_reset_time", "vod_reset_date", "joined_date"):
            self.assertRegex(info[member], r"^\d+-\d+-\d+ \d+:\d+:\d+$")
        self.assertEqual(info["camera_reg_cnt"], 2)
        cloud_before = info["cloud_usage"]
        self.assertGreater(cloud_before, 5000)  # the cloud recording and its companions

        self.post("was", "/app/device_delete.php", **self.auth(token, psn="CAM2"))
        self.post("relay", "/app/s3_upload.php",
                  **self.auth(token, psn="CAM1", filename="20261115_093012_NF.mp4"))
        info = self.post("was", "/app/account_info.php", **self.auth(token)).json()
        self.assertEqual(info["camera_reg_cnt"], 1)
        self.assertGreater(info["cloud_usage"], cloud_before + 300000)

    def test_other_accounts_token_is_refused(self):
        self.sign_in()
        other = self.sign_in(email=OTHER, password="another1")
        r = self.post("was", "/app/account_info.php", **self.auth(other, email=OWNER))
        self.assertEqual(r.status, 401)


if __name__ == "__main__":
    unittest.main()
