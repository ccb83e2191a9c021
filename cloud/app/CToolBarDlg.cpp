/*
 * Runs the tool strip and the sign-in state behind it. Buttons arrive in OnMessage as WM_COMMAND
 * and open a menu or the settings; menu choices arrive as WM_MENUSEL and go through OnMenu to a
 * dialog, a web page or the sign-out request, whose reply comes back as WM_HTTP_RESULT. signedIn_
 * and email_ change together, and each change is followed by a repaint of emailRect_ and by
 * BuildMenus, since the menu rows depend on the state. The main view learns of sign-in, sign-out
 * and changed settings only by posted messages.
 */
#include "CToolBarDlg.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "CSetAppDlg.h"
#include "account/CCreateUserDlg.h"
#include "account/CInfoWebDlg.h"
#include "account/CUserInfoDlg.h"
#include "account/CUserPwdDlg.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "service/CCloudLoginDlg.h"
#include "service/CloudSession.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
constexpr int kButtonGap = 3;
constexpr int kFirstButtonX = 6;
constexpr int kEmailRightMargin = 10;

// The action that marks "sign out" in the rows below; OnSignOutReply compares the decision's
// action with it.
constexpr int kSignOutNow = kReplyOwnAction;
// A failed sign-out request still signs out here; 500 and 503 keep the user signed in.
const ReplyRow kSignOutRows[] = {
    {kRequestFailed, nullptr, kSignOutNow},
    {200, nullptr, kSignOutNow},
    {401, nullptr, kSignOutNow},
};

// A menu row's text: the key and the section that GetText looks it up with.
struct MenuItem {
    const char* key;
    int section;
};
}  // namespace

// ReloadTexts comes last because it fills and measures the buttons and menus made above it.
CToolBarDlg::CToolBarDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    setup_ = new CVekToolBut(kIdSetup, this, QString(), 0);
    user_ = new CVekToolBut(kIdUser, this, QString(), 3);
    info_ = new CVekToolBut(kIdInfo, this, QString(), 6);
    for (CVekToolBut* b : {setup_, user_, info_})
        b->setImageList(SkinList::Tool18);
    userMenu_ = new CVekMenu(this, 2, kMenuCreate);
    infoMenu_ = new CVekMenu(this, 3, kMenuHelp);
    userMenu_->setObjectName(QStringLiteral("userMenu"));
    infoMenu_->setObjectName(QStringLiteral("infoMenu"));
    ReloadTexts();
}

// The minimum holds up to a text width of 62 (62 + 48 = 110); a text of 80 gives 128.
int CToolBarDlg::ButtonWidth(int textWidth) {
    return std::max(110, textWidth + 48);
}

// The captions are set before DoLayout, which measures them to place the buttons and the e-mail
// area.
void CToolBarDlg::ReloadTexts() {
    setup_->setText(GetText(QStringLiteral("setup"), kLable));
    user_->setText(GetText(QStringLiteral("account"), kTooltip));
    info_->setText(GetText(QStringLiteral("info"), kTooltip));
    DoLayout();
    BuildMenus();
    if (help_)
        help_->OnLanguageChanged();
}

// Row order matters: the command ids run in the same order from kMenuCreate and kMenuHelp. Row 1
// of the user menu is kMenuSignIn in both states, so its text changes while its id stays.
void CToolBarDlg::BuildMenus() {
    // Our menus draw their texts as they are, so an ampersand needs no doubling.
    static const MenuItem kUserOut[] = {{"account_create", kLable}, {"log_in", kTooltip}};
    static const MenuItem kUserIn[] = {{"account_create", kLable},
                                       {"account_info", kLable},
                                       {"cloud_pw_change", kLable},
                                       {"log_out", kTooltip}};
    static const MenuItem kInfo[] = {{"help", kLable},
                                     {"term_and_conditions", kLable},
                                     {"news", kLable},
                                     {"notifications", kLable}};
    const std::span<const MenuItem> user =
        signedIn_ ? std::span<const MenuItem>(kUserIn) : std::span<const MenuItem>(kUserOut);
    // The count goes first, as the user menu grows from two rows to four on sign-in and the texts
    // are then set by row.
    userMenu_->setCount(static_cast<int>(user.size()));
    for (size_t i = 0; i < user.size(); ++i)
        userMenu_->setItemText(static_cast<int>(i),
                               GetText(QString::fromLatin1(user[i].key), user[i].section));
    // Notifications need an account. That row is the last one, so a count of 3 hides just it.
    const int infoCount = signedIn_ ? 4 : 3;
    infoMenu_->setCount(infoCount);
    for (int i = 0; i < infoCount; ++i)
        infoMenu_->setItemText(i, GetText(QString::fromLatin1(kInfo[i].key), kInfo[i].section));
}

// Places the buttons from left to right and gives the rest to the e-mail address. With three
// buttons of 110 they start at 6, 119 and 232, and the address at 345.
void CToolBarDlg::DoLayout() {
    const QFontMetrics fm(Skin::Get().normalFont());
    int x = kFirstButtonX;
    for (CVekToolBut* b : {setup_, user_, info_}) {
        const int w = ButtonWidth(fm.horizontalAdvance(b->text()));
        b->setGeometry(x, 0, w, height());
        x += w + kButtonGap;
    }
    // The corners of a QRect are inclusive, hence the -1: at width 800 the last column used is
    // 789, which leaves ten free.
    emailRect_ = QRect(QPoint(x, 0), QPoint(width() - kEmailRightMargin - 1, height() - 1));
    update();
}

void CToolBarDlg::resizeEvent(QResizeEvent*) {
    DoLayout();
}

void CToolBarDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Skin::Get().patternBrush());
    if (email_.isEmpty())
        return;
    p.setFont(Skin::Get().boldFont());
    p.setPen(Palette::grey);
    const QString shown = p.fontMetrics().elidedText(email_, Qt::ElideRight, emailRect_.width());
    p.drawText(emailRect_, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Takes the address from the session, so the caller fills the session first. Unlike OpenSignIn it
// posts nothing to the main view.
void CToolBarDlg::SetSignedIn() {
    signedIn_ = 1;
    email_ = session_ ? QString::fromUtf8(session_->email) : QString();
    update(emailRect_);
    BuildMenus();
}

// The state is cleared only when someone is signed in, but the message for the reason is posted
// either way.
void CToolBarDlg::SignOut(int reason) {
    if (signedIn_) {
        signedIn_ = 0;
        email_.clear();
        update(emailRect_);
        BuildMenus();
        ClearSavedSignIn();
    }
    // wParam 0 tells the main view that there is no account now; OpenSignIn posts the same message
    // with 1 and a list. Reason 2 reuses the sign-out command: signedIn_ is 0 by then, so OnMenu
    // opens the sign-in dialog for it.
    if (reason == 1)
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 0);
    else if (reason == 2)
        PostMessage(this, WM_MENUSEL, 0, kMenuSignOut);
}

// Copies accepted choices into the program's settings and tells the main view what changed, as
// bits: 1 language, 2 folder, 4 map. A new folder and a new map give 6. A changed speed unit is
// saved but sets no bit, so alone it posts nothing.
void CToolBarDlg::OnSettings() {
    CSetAppDlg dlg(this);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    AppValues& app = App();
    int flags = 0;
    if (dlg.ApplyLanguage())
        flags |= 1;
    if (dlg.folder != app.movePath) {
        app.movePath = dlg.folder;
        flags |= 2;
    }
    if (dlg.mapChoice != app.mapChoice) {
        app.mapChoice = dlg.mapChoice;
        flags |= 4;
    }
    app.speedUnit = dlg.speedUnit;
    SaveSettings();
    if (flags != 0)
        PostMessage(mainView_, WM_SETUPCHANGED, 1, flags);
}

// Nothing in the session is replaced until the dialog is accepted, so cancelling leaves the
// present state as it was.
void CToolBarDlg::OpenSignIn() {
    CCloudLoginDlg dlg(this);
    dlg.SetCreateAccountOpener([](QWidget* parent) {
        CCreateUserDlg create(parent);
        ExecDialog(&create);
    });
    if (session_)
        dlg.OfferSavedSignIn(*session_);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    signedIn_ = 1;
    // Cleared first, so that no value of an earlier account stays beside the new ones.
    if (session_) {
        session_->Clear();
        session_->password = dlg.password();
        session_->email = dlg.email().toUtf8();
        session_->user_token = dlg.account().user_token;
        session_->was_server = dlg.account().was_server;
        session_->was_port = dlg.account().was_port;
        session_->gps_server = dlg.account().gps_server;
        session_->gps_port = dlg.account().gps_port;
    }
    // The list is moved into the message. If the dialog has none, an empty list is posted, so the
    // main view hears of the sign-in in both cases.
    auto list = dlg.TakeCameraList();
    PostMessageWith(mainView_, WM_CAMERA_LIST, 1, 0, list ? std::move(*list) : CameraList{});
    email_ = session_ ? QString::fromUtf8(session_->email) : QString();
    update(emailRect_);
    BuildMenus();
}

// Starts at most one sign-out request at a time; without a session there is nothing to send.
void CToolBarDlg::SendSignOut() {
    if (signOutPending_ || !session_)
        return;
    BeginWait(this);
    // Both values are encoded, or a "&" or "+" in an address would change how the form is read.
    const QByteArray form =
        "email=" + UrlEncodeA(session_->email) + "&user_token=" + UrlEncodeA(session_->user_token);
    const uint32_t error = StartServiceRequest(
        HttpMain, this, AccountServerBase() + QStringLiteral("/app/user_logout.php"), form);
    // A request that could not start brings no reply, so it is judged here as a failed one and the
    // user is signed out at once. The pending mark is set only after a successful start.
    if (error != 0) {
        ShowReplyMessage(this, JudgeReply(error, 0, kSignOutRows, {}));
        SignOut(1);
        return;
    }
    signOutPending_ = true;
}

// Takes only the reply to this strip's own request. signOutPending_ is handed to TakeOwnReply and
// is not reset anywhere else in this class.
void CToolBarDlg::OnSignOutReply(Message& m) {
    const auto own = TakeOwnReply(m, signOutPending_);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    const ReplyDecision d = JudgeReply(reply.error, reply.status, kSignOutRows, {});
    if (d.action == kSignOutNow)
        SignOut(1);
    ShowReplyMessage(this, d);
}

CInfoWebDlg* CToolBarDlg::helpDialog() const {
    return help_;
}

// Dlg must be constructible from a parent and a CloudSession reference, and must offer
// signedOut(), which is read after the dialog has closed.
template <class Dlg>
void CToolBarDlg::RunSessionDialog() {
    if (!session_)
        return;
    Dlg dlg(this, *session_);
    ExecDialog(&dlg);
    if (dlg.signedOut())
        SignOut(1);
}

// Keeps one help window at most: a second call brings the open one to the front.
void CToolBarDlg::OpenHelp() {
    if (help_) {
        help_->raise();
        help_->activateWindow();
        return;
    }
    help_ = new CInfoWebDlg(this, CInfoWebDlg::kHelp);
    help_->show();
}

// Terms and news open for everyone. Any other command means notifications, whose address carries
// the session's values, so it needs a signed-in user.
void CToolBarDlg::OpenPage(int command) {
    if (command == kMenuTerms || command == kMenuNews) {
        CInfoWebDlg dlg(this, command == kMenuTerms ? CInfoWebDlg::kTerms : CInfoWebDlg::kNotice);
        ExecDialog(&dlg);
        return;
    }
    if (!signedIn_ || !session_)
        return;
    const QString alarms = WasUrl(*session_, "/web/alarm_inquire.php") + QLatin1Char('?') +
                           QString::fromLatin1(SessionForm(*session_));
    CInfoWebDlg dlg(this, QUrl(alarms));
    ExecDialog(&dlg);
}

// The same id can mean different things by state: kMenuSignIn shows the account or signs in, and
// kMenuSignOut signs out or, when nobody is signed in, opens the sign-in dialog. SignOut(2) relies
// on the latter.
void CToolBarDlg::OnMenu(int command) {
    switch (command) {
        case kMenuCreate: {
            CCreateUserDlg dlg(this);
            ExecDialog(&dlg);
            break;
        }
        case kMenuSignIn:
            if (signedIn_)
                RunSessionDialog<CUserInfoDlg>();
            else
                OpenSignIn();
            break;
        case kMenuPassword:
            if (signedIn_)
                RunSessionDialog<CUserPwdDlg>();
            break;
        case kMenuSignOut:
            if (signedIn_)
                SendSignOut();
            else
                OpenSignIn();
            break;
        case kMenuHelp:
            OpenHelp();
            break;
        case kMenuTerms:
        case kMenuNews:
        case kMenuNotifications:
            OpenPage(command);
            break;
        default:
            break;
    }
}

LRESULT CToolBarDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            if (m.wParam == kIdSetup) {
                OnSettings();
            } else if (m.wParam == kIdUser) {
                userMenu_->showAt(user_->mapToGlobal(QPoint(0, user_->height())));
            } else if (m.wParam == kIdInfo) {
                infoMenu_->showAt(info_->mapToGlobal(QPoint(0, info_->height())));
            }
            return 0;
        // lParam holds the chosen command; 0 is no command and is ignored.
        case WM_MENUSEL:
            if (m.lParam != 0)
                OnMenu(static_cast<int>(m.lParam));
            return 0;
        case WM_HTTP_RESULT:
            OnSignOutReply(m);
            return 0;
        // Deleting the window also empties the QPointer, so the next OpenHelp makes a new one and
        // ReloadTexts skips it.
        case WM_WEBCLOSED:
            if (m.wParam == 0 && help_)
                delete help_.data();
            return 0;
        default:
            return 0;
    }
}
