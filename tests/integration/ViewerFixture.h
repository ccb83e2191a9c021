#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <memory>

#include "../app/TestFrame.h"
#include "SimFixture.h"
#include "app/CMainFrame.h"
#include "app/CMainView.h"
#include "app/CToolBarDlg.h"
#include "controls/CVekListCtrl.h"
#include "platform/Dialogs.h"
#include "service/CCloudLoginDlg.h"
#include "service/CDevListDlg.h"
#include "service/SignIn.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

// The viewer's windows against one simulator per test program: message boxes and dialogs
// answered by the test, the demo account signed out at the start of each test.

inline const QString kDemo = QStringLiteral("demo@tamsorin.test");
inline const QString kPassword = QStringLiteral("demo1234");

inline CloudSim* sim = nullptr;

inline QString Msg(const char* key) {
    return GetText(QString::fromLatin1(key), kMessage);
}

class ViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSuiteSim(sim)); }
    static void TearDownTestSuite() { StopSuiteSim(sim); }

    void SetUp() override {
        App().language = QStringLiteral("english");
        BuildLanguagePath();
        SetMessageResponder([this](const QString& text, int buttons) {
            messages_ << text;
            if (onMessage_)
                onMessage_(text);
            if (buttons == MB_YESNO)
                return answers_.isEmpty() ? IDNO : answers_.takeFirst();
            return IDOK;
        });
        // Every test starts signed out, with no device of this machine signed in.
        ClearSavedSignIn();
        QFile::remove(RegistryStorePath());
        ASSERT_EQ(
            sim->Control("/control/account",
                         R"({"email":"demo@tamsorin.test","verified":true,"black_listed":false})"),
            200u);
        SimCall(HttpTransfer, sim->Url("account") + QStringLiteral("/app/user_logout.php"),
                "email=demo%40tamsorin%2Etest&user_token=" + OtherDeviceToken());
    }

    void TearDown() override {
        frame_.reset();
        ExpectNoSecretsWritten(sim->ControlUrl(), {kPassword.toUtf8()});
        SetDialogHandler(nullptr);
        SetMessageResponder(nullptr);
        EndWait(nullptr);
    }

    // Signs the demo account in from another device and returns that device's token.
    QByteArray OtherDeviceToken(const QString& uuid = QStringLiteral("0000deadbeef")) {
        const QByteArray form = "email=demo%40tamsorin%2Etest&passwd=" + PasswordDigest(kPassword) +
                                "&mobile_uuid=" + uuid.toUtf8() + "&mobile_name=other";
        const SimReply r = SimCall(
            HttpTransfer, sim->Url("account") + QStringLiteral("/app/user_login.php"), form);
        return QJsonDocument::fromJson(r.body).object().value("user_token").toString().toUtf8();
    }

    // The sign-in dialog on its own, filled in and sent.
    void SignInWith(CCloudLoginDlg& dlg, const QString& email, const QString& password,
                    bool save = false) {
        dlg.SetCredentials(email, password, save);
        SendMessage(&dlg, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(WaitFor([&] { return dlg.pending() == CCloudLoginDlg::kIdle; }));
    }

    // Answers the sign-in dialog when a window opens it: demo account, save ticked unless asked.
    void AnswerSignIn(const QString& password = kPassword, bool save = true) {
        SetDialogHandler([this, password, save](QDialog* d) {
            ++dialogs_;
            auto* login = qobject_cast<CCloudLoginDlg*>(d);
            if (!login)
                return int(QDialog::Rejected);
            login->SetCredentials(kDemo, password, save);
            login->open();
            SendMessage(login, WM_COMMAND, IDOK, 0);
            WaitFor([&] { return !login->isVisible(); }, 30000);
            if (login->isVisible())
                login->done(QDialog::Rejected);
            return login->result();
        });
    }

    void OpenFrame() {
        frame_ = ShowMainFrame(1280, 800);
        ASSERT_TRUE(frame_);
        view_ = frame_->view();
    }

    // The main window signed in through the toolbar's menu, its camera list shown.
    void OpenSignedIn() {
        OpenFrame();
        AnswerSignIn();
        PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignIn);
        ASSERT_TRUE(WaitFor([&] { return view_->devList()->listCtrl()->GetItemCount() > 0; }));
    }

    CVekListCtrl* Rows() const { return view_->devList()->listCtrl(); }

    // The check box of a settings page with this label text.
    static QCheckBox* Box(QWidget* page, const char* key) {
        const QString text = GetText(QString::fromLatin1(key), kLable);
        for (QCheckBox* b : page->findChildren<QCheckBox*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    QStringList messages_;
    QList<int> answers_;
    std::function<void(const QString&)> onMessage_;
    int dialogs_ = 0;
    std::unique_ptr<CMainFrame> frame_;
    CMainView* view_ = nullptr;
};
