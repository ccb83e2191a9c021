#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/WinMessage.h"

struct CloudSession;
class CInfoWebDlg;
class CVekMenu;
class CVekToolBut;

// The strip below the title bar (template 310): "Setup", "User" and "Info" tool buttons with the
// account and information menus, and the signed-in e-mail address at the right. Signing in and
// out for the whole program goes through here.
class CToolBarDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 310;
    static constexpr int kIdSetup = 1003;
    static constexpr int kIdUser = 1102;
    static constexpr int kIdInfo = 1103;

    static constexpr int kMenuCreate = 32775;
    static constexpr int kMenuSignIn = 32776;  // "account_info" while signed in
    static constexpr int kMenuPassword = 32777;
    static constexpr int kMenuSignOut = 32778;
    static constexpr int kMenuHelp = 32779;
    static constexpr int kMenuTerms = 32780;
    static constexpr int kMenuNews = 32781;
    static constexpr int kMenuNotifications = 32782;

    CToolBarDlg(QWidget* mainView, CloudSession* session);

    // Button width for a caption: text width + 48, at least 110.
    static int ButtonWidth(int textWidth);

    void ReloadTexts();
    void SetSignedIn();
    // 0 plain, 1 also tell the main view, 2 also open the sign-in dialog again.
    void SignOut(int reason);

    bool signedIn() const { return signedIn_; }
    const QString& emailText() const { return email_; }
    QRect emailRect() const { return emailRect_; }
    CVekMenu* userMenu() const { return userMenu_; }
    CVekMenu* infoMenu() const { return infoMenu_; }
    // The modeless help while it is open, else null.
    CInfoWebDlg* helpDialog() const;

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void DoLayout();
    void BuildMenus();
    void OnMenu(int command);
    void OnSettings();
    void OpenSignIn();
    void SendSignOut();
    void OnSignOutReply(Message& m);
    void OpenHelp();
    void OpenPage(int command);
    // Shows a dialog that may end with the signed-out mark, and signs out when it does.
    template <class Dlg>
    void RunSessionDialog();

    QWidget* mainView_;
    int signedIn_ = 0;
    QString email_;
    QRect emailRect_;
    CVekToolBut* setup_ = nullptr;
    CVekToolBut* user_ = nullptr;
    CVekToolBut* info_ = nullptr;
    CVekMenu* userMenu_ = nullptr;
    CVekMenu* infoMenu_ = nullptr;
    CloudSession* session_;
    QPointer<CInfoWebDlg> help_;  // the modeless help; null = none
    bool signOutPending_ = false;
};
