"""Fault injection, the request journal, secret masking and the certificates clients see."""

import http.client
import socket
import ssl
import time
import unittest

from simclient import OWNER, PASSWORD, SimTestCase, digest


class ScriptedReplyTest(SimTestCase):
    def next(self, **rule):
        r = self.control("POST", "/control/next", rule)
        self.assertEqual(r.status, 200, r.body)

    def test_status_and_body_replace_the_next_reply_only(self):
        self.next(endpoint="/app/user_login.php", status=503, body="maintenance")
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual((r.status, r.text), (503, "maintenance"))
        self.sign_in()

    def test_rule_applies_as_many_times_as_asked_and_by_short_name(self):
        self.next(endpoint="device_list.php", status=500, times=2)
        token = self.sign_in()
        statuses = [self.post("was", "/app/device_list.php", **self.auth(token)).status
                    for _ in range(3)]
        self.assertEqual(statuses, [500, 500, 200])

    def test_wildcard_rule_takes_whatever_comes_next(self):
        self.next(endpoint="*", status=401)
        self.assertEqual(self.get("web", "/app/app_license.html").status, 401)
        self.assertEqual(self.get("web", "/app/app_license.html").status, 200)

    def test_rule_bound_to_another_role_does_not_fire(self):
        self.next(endpoint="/app/user_login.php", role="was", status=500)
        self.sign_in()
        self.assertEqual(len(self.control("GET", "/control/next").json()), 1)
        self.control("DELETE", "/control/next")
        self.assertEqual(self.control("GET", "/control/next").json(), [])

    def test_body_alone_keeps_the_real_status_and_state_change(self):
        self.next(endpoint="/app/user_login.php", body="logout_id:abc")
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual((r.status, r.text), (200, "logout_id:abc"))
        self.assertIsNotNone(self.sim.state.account(OWNER).session)

    def test_delay(self):
        self.next(endpoint="/app/init_passwd.php", delay_ms=400)
        start = time.monotonic()
        r = self.post("account", "/app/init_passwd.php", email=OWNER, mobile_lang="eng")
        self.assertEqual(r.status, 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.4)

    def test_dropped_connection_gives_no_status(self):
        self.next(endpoint="/app/user_login.php", drop=True)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.post("account", "/app/user_login.php", **self.login_form())
        entry = self.control("GET", "/control/requests").json()[-1]
        self.assertIsNone(entry["status"])
        self.assertIsNone(self.sim.state.account(OWNER).session)

    def test_chunked_records(self):
        self.next(endpoint="/web/notice_inquire.php", chunked_records=["hello", "{\"a\":\"1\"}"],
                  record_delay_ms=10)
        r = self.get("web", "/web/notice_inquire.php")
        self.assertEqual(r.headers["Transfer-Encoding"], "chunked")
        self.assertIsNone(r.headers["Content-Length"])
        self.assertEqual(r.body, b"5\r\nhello\r\n9\r\n{\"a\":\"1\"}\r\n0\r\n")

    def test_chunked_plain_body_and_missing_length(self):
        for rule, header in [({"chunked": True}, "Transfer-Encoding"),
                             ({"no_content_length": True}, "Connection")]:
            with self.subTest(header):
                self.next(endpoint="/sim/bytes", **rule)
                r = self.get("web", "/sim/bytes", size="200000")
                self.assertEqual(len(r.body), 200000)
                self.assertIsNone(r.headers["Content-Length"])
                self.assertIn(header, r.headers)
        r = self.get("web", "/sim/bytes", size="1000")
        self.assertEqual(r.headers["Content-Length"], "1000")

    def test_body_cut_off_after_some_bytes(self):
        self.next(endpoint="/sim/bytes", cut_after=70000)
        with self.assertRaises(http.client.IncompleteRead) as caught:
            self.get("web", "/sim/bytes", size="200000")
        self.assertEqual(len(caught.exception.partial), 70000)
        self.assertEqual(len(self.get("web", "/sim/bytes", size="200000").body), 200000)

    def test_paced_body(self):
        self.next(endpoint="/sim/bytes", piece_delay_ms=100)
        start = time.monotonic()
        r = self.get("web", "/sim/bytes", size="200000")  # four pieces
        self.assertEqual(len(r.body), 200000)
        self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_delay_then_drop_answers_nothing_and_changes_nothing(self):
        # What a client time-out sees: no reply in time, and the request had no effect.
        self.next(endpoint="/app/user_login.php", delay_ms=300, drop=True)
        start = time.monotonic()
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.post("account", "/app/user_login.php", **self.login_form())
        self.assertGreaterEqual(time.monotonic() - start, 0.3)
        self.assertIsNone(self.sim.state.account(OWNER).session)

    def test_binary_body_from_base64(self):
        raw = bytes([0, 0xFF, 0xFE, 0x80, 0x0D, 0x0A, 0x7B])
        self.next(endpoint="/app/user_login.php", body_base64="AP/+gA0Kew==")
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual((r.status, r.body), (200, raw))
        self.assertIsNotNone(self.sim.state.account(OWNER).session)  # the real reply's effect
        self.next(endpoint="/app/user_login.php", status=500, body_base64="AP8=")
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual((r.status, r.body), (500, b"\x00\xff"))
        pending = self.control("POST", "/control/next",
                               {"endpoint": "x.php", "body_base64": "AP8="}).json()
        self.assertEqual(pending[0]["body_base64"], "AP8=")  # the rule list stays JSON
        self.control("DELETE", "/control/next")

    def test_body_fraction_cuts_the_real_reply_with_a_matching_length(self):
        whole = self.post("account", "/app/user_login.php", **self.login_form()).body
        self.next(endpoint="/app/user_login.php", body_fraction=0.5)
        r = self.post("account", "/app/user_login.php", **self.login_form())
        self.assertEqual(r.status, 200)
        self.assertEqual(r.headers["Content-Length"], str(len(whole) // 2))
        self.assertEqual(len(r.body), len(whole) // 2)
        self.assertTrue(whole.startswith(r.body[:10]))
        entry = self.control("GET", "/control/requests").json()[-1]
        self.assertEqual(entry["fault"]["body_fraction"], 0.5)

    def test_rule_bound_to_a_file_leaves_the_others_alone(self):
        token = self.sign_in()
        self.next(endpoint="/app/device_list.php", filename="b.gps", status=500)
        self.assertEqual(self.post("was", "/app/device_list.php", filename="a.gps",
                                   **self.auth(token)).status, 200)
        self.assertEqual(self.post("was", "/app/device_list.php", filename="b.gps",
                                   **self.auth(token)).status, 500)

    def test_bad_rules_are_refused(self):
        for rule in ({"status": 500}, {"endpoint": "/x", "colour": "red"},
                     {"endpoint": "/x", "cut_after": -1}, {"endpoint": "/x", "piece_delay_ms": "5"},
                     {"endpoint": "/x", "times": 0},
                     {"endpoint": "/x", "body_base64": "not base64!"},
                     {"endpoint": "/x", "body": "a", "body_base64": "YQ=="},
                     {"endpoint": "/x", "body_fraction": 1}, {"endpoint": "/x", "body_fraction": "h"},
                     {"endpoint": "/x", "chunked_records": "text"}):
            with self.subTest(rule=rule):
                self.assertEqual(self.control("POST", "/control/next", rule).status, 400)
        self.assertEqual(self.control("GET", "/control/next").json(), [])


class JournalTest(SimTestCase):
    def test_requests_are_recorded_in_order_with_their_fields(self):
        token = self.sign_in()
        self.get("was", "/app/device_list.php", **self.auth(token))
        entries = self.control("GET", "/control/requests").json()
        self.assertEqual([(e["role"], e["method"], e["path"], e["status"]) for e in entries],
                         [("account", "POST", "/app/user_login.php", 200),
                          ("was", "GET", "/app/device_list.php", 200)])
        login = entries[0]
        self.assertEqual(login["content_type"], "application/x-www-form-urlencoded")
        self.assertEqual(login["params"]["passwd"], digest(PASSWORD))
        self.assertTrue(login["body"].startswith("email=owner%40example.test&passwd="))
        self.assertEqual(entries[1]["body"], "")
        self.assertIn("user_token=" + token, entries[1]["query"])
        later = self.control("GET", "/control/requests?since=%d" % entries[0]["seq"]).json()
        self.assertEqual([e["path"] for e in later], ["/app/device_list.php"])
        self.control("DELETE", "/control/requests")
        self.assertEqual(self.control("GET", "/control/requests").json(), [])

    def test_secrets_sent_outlive_a_cleared_journal(self):
        token = self.sign_in()
        self.get("was", "/app/device_list.php", **self.auth(token, psn="CAM1"))
        self.control("DELETE", "/control/requests")
        seen = self.control("GET", "/control/secrets").json()
        self.assertIn(token, seen)
        self.assertIn(digest(PASSWORD), seen)
        self.assertNotIn("CAM1", seen)  # not a secret
        self.assertNotIn(OWNER, seen)

    def test_log_file_masks_secrets(self):
        token = self.sign_in()
        self.post("was", "/app/user_change_passwd.php", email=OWNER, old_passwd=digest(PASSWORD),
                  new_passwd=digest("another9"))
        self.get("relay", "/app/vod_play_req.php", **self.auth(
            token, psn="CAM1", filename="20261115_093012_NF.mp4"))
        secrets_sent = [digest(PASSWORD), digest("another9"), token]
        with self.assertLogs("cloudsim", "INFO") as logs:
            self.get("was", "/app/device_list.php", **self.auth(token))
            self.post("account", "/app/user_login.php", **self.login_form(password="another9"))
        text = "\n".join(logs.output)
        self.assertIn("device_list.php", text)
        for secret in secrets_sent:
            self.assertNotIn(secret, text)


class CertificateTest(SimTestCase):
    def handshake(self, role, host="localhost", context=None):
        ctx = context or self.tls
        with socket.create_connection(("127.0.0.1", self.sim.ports[role]), timeout=5) as raw:
            with ctx.wrap_socket(raw, server_hostname=host):
                return True

    def test_service_roles_verify_by_name_and_address(self):
        for role in ("account", "was", "gps", "relay", "map", "web", "maker", "storage",
                     "relay_rtmps"):
            for host in ("localhost", "127.0.0.1"):
                with self.subTest(role=role, host=host):
                    self.assertTrue(self.handshake(role, host))

    def test_certificates_a_client_must_refuse(self):
        for role in ("wrong_host", "untrusted"):
            with self.subTest(role):
                with self.assertRaises(ssl.SSLCertVerificationError):
                    self.handshake(role)


if __name__ == "__main__":
    unittest.main()
