#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "ViewerFixture.h"
#include "account/CCreateUserDlg.h"
#include "account/CInfoWebDlg.h"
#include "account/CUserInfoDlg.h"
#include "account/CUserPwdDlg.h"
#include "account/CUserWebDlg.h"
#include "camera_settings/CSetDevDlg.h"
#include "camera_settings/CSetFwDlg.h"
#include "camera_settings/pages/CSetPage.h"
#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "files/CFileCtrlDlg.h"
#include "files/CFileListDlg.h"
#include "map/CCldMapDlg.h"
#include "player/CDispCtrlDlg.h"
#include "service/CDevAdminDlgs.h"

// Every service endpoint the viewer calls, each sent the same faults through the simulator's
// next-reply rules, driven through the real main window. Each cell checks the message the user
// sees, that the window still answers, the sign-in state and the camera list afterwards, and that
// no file was left behind. One table row per endpoint; the test prints the whole matrix.
namespace {

// The temporary folder the viewer gets: a folder of this test's own, set before anything asks
// for it, so that a stray temporary file shows.
const QString kTempRoot = [] {
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray path = base + "/tamsorin-faults-XXXXXX";
    if (!mkdtemp(path.data()))
        return QString();
    setenv("TMPDIR", path.constData(), 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Gone with the test program (a test listing runs it too).
    std::atexit([] { QDir(qEnvironmentVariable("TMPDIR")).removeRecursively(); });
    return QString::fromUtf8(path);
}();

enum Fault { k401, k403, k409, k500, k503, kDrop, kTimeout, kEmpty, kRandom, kHalf, kFaults };
const char* const kFaultNames[kFaults] = {"401",  "403",     "409",   "500",    "503",
                                          "drop", "timeout", "empty", "random", "half"};

// The client gives up on a reply after this long in the time-out cells; the simulator waits
// well beyond it and then hangs up, so the request has no effect at the service.
constexpr int kShortTimeoutMs = 1500;

constexpr int kCameras = 3;  // the demo account's cameras

QJsonObject FaultRule(Fault f) {
    static const QByteArray noise = [] {
        std::mt19937 gen(20261217);
        QByteArray b;
        for (int i = 0; i < 300; ++i)
            b.append(char(gen() & 0xFF));
        b[0] = char(0xFF);  // never valid UTF-8, never JSON
        return b;
    }();
    switch (f) {
        case k401:
            return {{"status", 401}};
        case k403:
            return {{"status", 403}};
        case k409:
            return {{"status", 409}};
        case k500:
            return {{"status", 500}};
        case k503:
            return {{"status", 503}};
        case kDrop:
            return {{"drop", true}};
        case kTimeout:
            return {{"delay_ms", kShortTimeoutMs * 3}, {"drop", true}};
        case kEmpty:
            return {{"body", ""}};
        case kRandom:
            return {{"body_base64", QString::fromLatin1(noise.toBase64())}};
        case kHalf:
            return {{"body_fraction", 0.5}};
        default:
            return {};
    }
}

// What a cell expects: the message (a key of the message section; null for none) and whether
// the viewer is signed in afterwards (-1: as the row started).
struct Want {
    const char* key = nullptr;
    int signedIn = -1;
    int rows = -1;  // camera rows afterwards while signed in; -1: as many as before
    // Transfer rows: the text the job's row ends with ("Success", "Fail", "" or a message key;
    // null: not looked at) and whether the recording's files were written.
    const char* text = nullptr;
    bool wrote = false;
};

class FaultMatrixTest;

struct Row {
    const char* name;      // the column head
    const char* endpoint;  // as the simulator's rules name it
    bool signedIn;         // the cell starts signed in (else signed out)
    std::function<void(FaultMatrixTest&)> trigger;
    // Per-fault expectations where they differ from the common rows (401 signs out with
    // "other_user_using_msg", 500 "error_server_error", 503 "server_check", the rest nothing).
    std::map<int, Want> wants;
    std::function<void(FaultMatrixTest&)> prepare = nullptr;  // before the rule is set
    std::function<void(FaultMatrixTest&)> restore = nullptr;  // after the checks
    bool passFirst = false;  // the first request of the endpoint goes through unharmed
    const char* role = nullptr;  // the simulator role the rule is bound to, when it matters
    const char* file = nullptr;  // the one file of the endpoint the rule is bound to
    QStringList downloads = {};  // the files a transfer row's job writes to the download folder
    bool pages = false;          // the row shows a web page (Chromium)
};

class FaultMatrixTest : public ViewerTest {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartSuiteSim(
            sim, {QStringLiteral("--media-dir"), QStringLiteral(TAMSORIN_SIM_MEDIA_DIR),
                  QStringLiteral("--make-media"), QStringLiteral("--recwriter"),
                  QStringLiteral(TAMSORIN_RECWRITER)}));
    }

    void SetUp() override {
        ASSERT_FALSE(kTempRoot.isEmpty());
        ViewerTest::SetUp();
        // Questions are answered from answers_; only the other boxes are what a cell checks.
        RefuseDialogs();
        SetMessageResponder([this](const QString& text, int buttons) {
            if (buttons == MB_YESNO)
                return answers_.isEmpty() ? IDNO : answers_.takeFirst();
            messages_ << text;
            return IDOK;
        });
    }

    void TearDown() override {
        ControlRaw("DELETE", "/control/next");
        WriteService("http_timeout_ms", QString());
        ViewerTest::TearDown();
    }

    // --- the simulator's control port ---------------------------------------------------------

    // Any method, any body size, straight over the control port's plain HTTP; status and body.
    static std::pair<int, QByteArray> ControlRaw(const char* method, const QString& path,
                                                 const QByteArray& json = {}) {
        const QUrl u(sim->ControlUrl() + path);
        QTcpSocket s;
        s.connectToHost(u.host(), static_cast<quint16>(u.port()));
        if (!s.waitForConnected(5000))
            return {0, {}};
        s.write(QByteArray(method) + ' ' + u.path(QUrl::FullyEncoded).toUtf8() +
                (u.hasQuery() ? '?' + u.query(QUrl::FullyEncoded).toUtf8() : QByteArray()) +
                " HTTP/1.0\r\nHost: " + u.host().toUtf8() +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(json.size()) + "\r\n\r\n" + json);
        QByteArray reply;
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(10000))
            reply += s.readAll();
        reply += s.readAll();
        const int head = reply.indexOf("\r\n\r\n");
        const QList<QByteArray> statusLine = reply.left(reply.indexOf('\r')).split(' ');
        return {statusLine.size() > 1 ? statusLine[1].toInt() : 0,
                head < 0 ? QByteArray() : reply.mid(head + 4)};
    }
    static int Post(const char* path, const QJsonObject& o) {
        return ControlRaw("POST", QLatin1String(path),
                          QJsonDocument(o).toJson(QJsonDocument::Compact))
            .first;
    }
    static int PendingRules() {
        const auto r = ControlRaw("GET", QStringLiteral("/control/next"));
        return r.first == 200 ? int(QJsonDocument::fromJson(r.second).array().size()) : -1;
    }
    static int LastSeq() {
        const QJsonArray all =
            QJsonDocument::fromJson(ControlRaw("GET", QStringLiteral("/control/requests")).second)
                .array();
        return all.isEmpty() ? 0 : all.last().toObject().value("seq").toInt();
    }
    static QJsonArray Since(int seq) {
        return QJsonDocument::fromJson(
                   ControlRaw("GET", QStringLiteral("/control/requests?since=%1").arg(seq)).second)
            .array();
    }
    static QJsonObject Camera(const char* psn) {
        const QJsonObject state =
            QJsonDocument::fromJson(ControlRaw("GET", QStringLiteral("/control/state")).second)
                .object();
        for (const QJsonValue v : state["cameras"].toArray()) {
            if (v["psn"].toString() == QLatin1String(psn))
                return v.toObject();
        }
        return {};
    }

    static void WriteService(const char* key, const QString& value) {
        WriteProfileString(QStringLiteral("service"), QLatin1String(key), value,
                           App().settingsPath);
    }

    // --- the viewer ---------------------------------------------------------------------------

    bool SignedIn() const { return view_->toolBar()->signedIn(); }

    void SignIn() {
        AnswerSignIn();
        PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignIn);
        WaitFor([&] { return SignedIn() && Rows()->GetItemCount() > 0 && !IsWaiting(); });
        RefuseDialogs();
    }

    void SignOut() {
        if (!SignedIn())
            return;  // a sign-out request would still be under way when the next cell starts
        const int seq = LastSeq();
        PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignOut);
        WaitFor([&] { return !SignedIn() && Rows()->GetItemCount() == 0 && !IsWaiting(); });
        // The sign-out's own request ends before the next one takes the channel.
        RequestSeen("/app/user_logout.php", seq, 10000);
        WaitFor([] { return !IsWaiting(); });
    }

    void Refresh() {
        SendMessage(view_->devList(), WM_COMMAND, CDevListDlg::kIdRefresh, 0);
        WaitFor([] { return !IsWaiting(); });
    }

    int RowOf(const char* psn) const {
        for (int row = 0; row < Rows()->GetItemCount(); ++row) {
            if (Rows()->GetItemData(row).toString() == QLatin1String(psn))
                return row;
        }
        return -1;
    }
    const CameraRecord* Record(const char* psn) const {
        if (!view_->cameraList())
            return nullptr;
        for (const CameraRecord& r : view_->cameraList()->records) {
            if (r.psn == QLatin1String(psn))
                return &r;
        }
        return nullptr;
    }

    // Runs the next modal dialog of type Dlg with script, then closes it unless it closed
    // itself; done tells when the dialog has run.
    template <class Dlg>
    void Answer(std::function<void(Dlg*)> script, bool* done) {
        *done = false;
        SetDialogHandler([script, done](QDialog* d) {
            auto* dlg = dynamic_cast<Dlg*>(d);
            if (!dlg) {
                *done = true;
                return int(QDialog::Rejected);
            }
            dlg->open();
            script(dlg);
            if (dlg->isVisible())
                dlg->done(QDialog::Rejected);
            *done = true;
            return dlg->result();
        });
    }

    // A camera list menu command on the row of psn; returns when its dialog has run.
    template <class Dlg>
    void MenuDialog(const char* psn, int command, std::function<void(Dlg*)> script) {
        bool done = false;
        Answer<Dlg>(script, &done);
        Rows()->SetMenuRow(RowOf(psn));
        PostMessage(view_->devList(), WM_MENUSEL, 0, command);
        WaitFor([&] { return done; }, 60000);
        RefuseDialogs();
    }

    // A toolbar menu command that opens a dialog; returns when it has run.
    template <class Dlg>
    void ToolbarDialog(int command, std::function<void(Dlg*)> script) {
        bool done = false;
        Answer<Dlg>(script, &done);
        PostMessage(view_->toolBar(), WM_MENUSEL, 0, command);
        WaitFor([&] { return done; }, 60000);
        RefuseDialogs();
    }

    // Until the sign-in dialog has closed or rests with nothing under way (a sign-in that went
    // through posts the camera list fetch, so a moment without a request is not the end).
    static void SettleLogin(CCloudLoginDlg* dlg) {
        QDeadlineTimer deadline(20000);
        while (dlg->isVisible() && !deadline.hasExpired()) {
            WaitFor([&] { return !dlg->isVisible() || dlg->pending() == CCloudLoginDlg::kIdle; },
                    int(std::max<qint64>(1, deadline.remainingTime())));
            // Idle twice over, a moment apart: a reply handled at the very end of one moment
            // may have posted the next step, which then runs in the second.
            const auto idle = [dlg] {
                return !dlg->isVisible() ||
                       (dlg->pending() == CCloudLoginDlg::kIdle && !IsWaiting());
            };
            QTest::qWait(150);
            if (idle()) {
                QTest::qWait(150);
                if (idle())
                    return;
            }
        }
        if (dlg->isVisible() && dlg->pending() != CCloudLoginDlg::kIdle)
            unsettled_ = QStringLiteral("sign-in dialog still has request %1 under way after 20 s")
                             .arg(int(dlg->pending()));
    }

    // A request of this endpoint in the journal after seq, waited for.
    static bool RequestSeen(const char* endpoint, int seq, int ms) {
        return WaitFor(
            [&] {
                for (const QJsonValue v : Since(seq)) {
                    if (v["path"].toString().endsWith(QLatin1String(endpoint)))
                        return true;
                }
                return false;
            },
            ms);
    }

    // Until the cell's request has reached the simulator (its rule taken, or, without a rule,
    // seen in the journal).
    bool WaitRequest(const char* endpoint, int ms) {
        if (cellFault_ >= 0)
            return WaitFor([] { return PendingRules() == 0; }, ms);
        return RequestSeen(endpoint, cellSeq_, ms);
    }
    int cellFault_ = -1;
    static inline QString unsettled_;
    int cellSeq_ = 0;

    // A service page from the toolbar's menu, until the browser has finished loading it (or
    // given up), then closed.
    void PageDialog(int command) {
        ToolbarDialog<CInfoWebDlg>(command, [](CInfoWebDlg* dlg) {
            bool loaded = false;
            QObject::connect(dlg->browser(), &QWebEngineView::loadFinished, dlg,
                             [&loaded] { loaded = true; });
            if (!WaitFor([&] { return loaded; }, 20000))
                unsettled_ = QStringLiteral("the page did not finish loading in 20 s");
        });
    }

    // The sign-in dialog from the toolbar while signed out.
    void LoginDialog(std::function<void(CCloudLoginDlg*)> script) {
        ToolbarDialog<CCloudLoginDlg>(CToolBarDlg::kMenuSignIn, script);
    }

    // The settings dialog of a camera, script run once its opening exchange has ended.
    void SettingsDialog(const char* psn, std::function<void(CSetDevDlg*)> script) {
        MenuDialog<CSetDevDlg>(psn, CDevListDlg::kMenuSetting, [script](CSetDevDlg* dlg) {
            WaitFor([dlg] { return !dlg->busy(); });
            if (dlg->isVisible())
                script(dlg);
        });
    }

    // Saving in the settings editor with one box flipped; waits for the exchange to end.
    static void SaveSettings(CSetDevDlg* dlg) {
        if (!dlg->editorShown())
            return;
        QCheckBox* box =
            Box(dlg->editor()->page(CSetFwDlg::kEtcetera), "ETCETERA_SETTING_CONF_CLOUDVOICE");
        if (!box)
            return;
        box->click();
        SendMessage(dlg->editor(), WM_COMMAND, CSetFwDlg::kIdSave, 0);
        WaitFor([&] { return dlg->busy(); }, 2000);
        WaitFor([&] { return !dlg->busy() || !dlg->isVisible(); });
    }

    // The file list of a camera as picking its row does; waits for its lists.
    void PickCamera(const char* psn) {
        view_->fileList()->SetCamera(nullptr);
        const CameraRecord* r = Record(psn);
        if (!r)
            return;
        PostMessageWith(view_, WM_DEVSEL, 0, 0, *r);
        WaitFor([&] { return view_->fileList()->listPending(); }, 3000);
        WaitFor([&] { return !view_->fileList()->listPending(); });
    }

    // Double-clicks the row of a file list tab with this name, or the first row (opens the
    // recording).
    void OpenRow(int tab, const char* name = nullptr) {
        CFileListDlg* pane = view_->fileList();
        SendMessage(pane, WM_COMMAND, CFileListDlg::kIdTab[tab], 0);
        CVekListCtrl* list = pane->listCtrl(tab);
        int row = name ? -1 : 0;
        for (int i = 0; name && i < list->GetItemCount(); ++i) {
            if (list->GetItemText(i, 0) == QLatin1String(name))
                row = i;
        }
        if (row < 0 || row >= list->GetItemCount())
            return;
        list->scrollToItem(list->topLevelItem(row));
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        WaitFor([] { return !IsWaiting(); });
    }

    void ClosePanel() {
        SendMessage(view_->panel(), WM_COMMAND, CDispCtrlDlg::kIdClose, 0);
        WaitFor([&] { return view_->layoutState().panelCollapsed(); }, 5000);
    }

    // Live view of a camera as a double-click on its row starts it, until its first picture
    // (the lens button is enabled then).
    void GoLive(const char* psn) {
        const int row = RowOf(psn);
        if (row < 0)
            return;
        emit Rows()->rowDoubleClicked(row);
        WaitFor([&] { return view_->panel()->button(CDispCtrlDlg::kIdFrontRear)->isEnabled(); },
                30000);
    }

    // The folder downloads go to: in the test's temporary folder, so that a stray file shows.
    static QString DownloadFolder() { return kTempRoot + QStringLiteral("/downloads"); }

    // Ticks the recording of this name on a tab of the file pane (and only it) and presses an
    // action button. The transfer dialog it opens runs until it ends or rests with its summary
    // or stopping message, and is then left with Cancel; its row texts are kept.
    void Transfer(int tab, const char* name, int action) {
        CFileListDlg* pane = view_->fileList();
        SendMessage(pane, WM_COMMAND, CFileListDlg::kIdTab[tab], 0);
        CVekListCtrl* list = pane->listCtrl(tab);
        for (int i = 0; i < list->GetItemCount(); ++i) {
            if (list->GetCheck(i) == (list->GetItemText(i, 0) == QLatin1String(name)))
                continue;
            list->scrollToItem(list->topLevelItem(i));
            const QRect r = list->visualItemRect(list->topLevelItem(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(r.left() + 5, r.center().y()));
            QCoreApplication::processEvents();  // the tick's command is posted
        }
        jobTexts_ = {QStringLiteral("(no job: the action button is disabled)")};
        if (!pane->actionButton(action)->isEnabled())
            return;
        jobTexts_ = {QStringLiteral("(no job dialog)")};
        SetDialogHandler([this](QDialog* d) {
            auto* dlg = qobject_cast<CFileCtrlDlg*>(d);
            if (!dlg) {
                unexpected_ << d->metaObject()->className();
                return int(QDialog::Rejected);
            }
            d->show();
            if (!WaitFor([&] { return !d->isVisible() || dlg->finished(); }, 60000))
                unsettled_ = QStringLiteral("the transfer did not end in 60 s");
            jobTexts_.clear();
            for (int i = 0; i < dlg->list()->GetItemCount(); ++i)
                jobTexts_ << dlg->list()->GetItemText(i, 1);
            if (d->isVisible()) {
                dlg->cancelButton()->click();
                WaitFor([&] { return !d->isVisible(); });
            }
            return d->result();
        });
        SendMessage(pane, WM_COMMAND,
                    action == 1 ? CFileListDlg::kIdAction1 : CFileListDlg::kIdAction2, 0);
        RefuseDialogs();
    }
    QStringList jobTexts_;

    // Every file under the viewer's data folder (downloads included) and its temporary folder,
    // less the simulator's own state.
    static QStringList Files() {
        QStringList out;
        const QString simState =
            QDir::cleanPath(qEnvironmentVariable("TAMSORIN_HOME") + QStringLiteral("/../sim"));
        for (const QString& root : {kTempRoot, qEnvironmentVariable("TAMSORIN_HOME")}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // The camera settings' working copy is the program's own file (rewritten on every
                // fetch, removed when a fetch brings no settings).
                if (!path.startsWith(simState + u'/') &&
                    !path.endsWith(QLatin1String("/home/config.ini")))
                    out << path;
            }
        }
        out.removeDuplicates();
        out.sort();
        return out;
    }

    // The main window still answers: a queued call runs, no dialog is left open, no wait.
    bool Answers() {
        bool ran = false;
        QTimer::singleShot(0, view_, [&] { ran = true; });
        WaitFor([&] { return ran; }, 5000);
        return ran && frame_->isVisible() && !QApplication::activeModalWidget();
    }

    // Dialogs no cell asked for are refused and noted (a modal loop of its own would hang the
    // test).
    void RefuseDialogs() {
        SetDialogHandler([this](QDialog* d) {
            unexpected_ << d->metaObject()->className();
            return int(QDialog::Rejected);
        });
    }
    QStringList unexpected_;

    // One cell (fault -1: none): the fault set, the action driven, the outcome checked. "" when
    // all is well.
    QString RunCell(const Row& row, int fault) {
        if (row.signedIn && !SignedIn())
            SignIn();
        if (!row.signedIn && SignedIn())
            SignOut();
        if (SignedIn() != row.signedIn)
            return QStringLiteral("could not start %1")
                .arg(row.signedIn ? "signed in" : "signed out");
        if (row.prepare)
            row.prepare(*this);
        jobTexts_.clear();
        const int rowsBefore = Rows()->GetItemCount();
        const QStringList filesBefore = Files();
        messages_.clear();
        answers_.clear();
        unexpected_.clear();
        unsettled_.clear();
        const int seq = LastSeq();
        cellSeq_ = seq;
        cellFault_ = fault;

        Want want;
        if (fault == k401)
            want = {"other_user_using_msg", 0};
        else if (fault == k500)
            want.key = "error_server_error";
        else if (fault == k503)
            want.key = "server_check";
        if (auto it = row.wants.find(fault); it != row.wants.end())
            want = it->second;
        if (want.signedIn < 0)
            want.signedIn = row.signedIn;

        if (fault == kTimeout)
            WriteService("http_timeout_ms", QString::number(kShortTimeoutMs));
        if (row.passFirst)
            Post("/control/next", {{"endpoint", row.endpoint}, {"times", 1}});
        if (fault >= 0) {
            QJsonObject rule = FaultRule(Fault(fault));
            rule["endpoint"] = QLatin1String(row.endpoint);
            rule["times"] = 1;
            if (row.role)
                rule["role"] = QLatin1String(row.role);
            if (row.file)
                rule["filename"] = QLatin1String(row.file);
            if (Post("/control/next", rule) != 200)
                return QStringLiteral("rule refused");
        }
        QElapsedTimer clock;
        clock.start();
        row.trigger(*this);
        // Bounded: a reply handled late still shows here as a wait that did not end.
        WaitFor([] { return !IsWaiting(); }, 15000);
        QTest::qWait(30);  // what the reply posted (a sign-out) runs
        WaitFor([] { return !IsWaiting(); }, 15000);
        WriteService("http_timeout_ms", QString());

        QStringList problems;
        const int pending = PendingRules();
        if (pending != 0) {
            problems << QStringLiteral("request never made");
            ControlRaw("DELETE", "/control/next");
        }
        bool asked = false;
        for (const QJsonValue v : Since(seq))
            asked |= v["path"].toString().endsWith(QLatin1String(row.endpoint));
        if (fault < 0 && !asked)
            problems << QStringLiteral("no request seen");
        const QStringList expected = want.key ? QStringList{Msg(want.key)} : QStringList{};
        if (messages_ != expected)
            problems << QStringLiteral("message [%1], wanted [%2]")
                            .arg(messages_.join(u'|'), want.key ? want.key : "none");
        if (!unsettled_.isEmpty())
            problems << unsettled_;
        if (!unexpected_.isEmpty())
            problems << QStringLiteral("unexpected dialog ") + unexpected_.join(u' ');
        if (!Answers())
            problems << QStringLiteral("window does not answer");
        if (IsWaiting())
            problems << QStringLiteral("still waiting");
        if (SignedIn() != bool(want.signedIn))
            problems << (SignedIn() ? QStringLiteral("still signed in")
                                    : QStringLiteral("signed out"));
        const int rowsWanted = !SignedIn()      ? 0
                               : want.rows >= 0 ? want.rows
                               : row.signedIn   ? rowsBefore
                                                : kCameras;
        if (Rows()->GetItemCount() != rowsWanted)
            problems << QStringLiteral("%1 camera rows, wanted %2")
                            .arg(Rows()->GetItemCount())
                            .arg(rowsWanted);
        if (want.text) {
            const QString text = QLatin1String(want.text);
            const QString shown = text.isEmpty() || text == QLatin1String("Success") ||
                                          text == QLatin1String("Fail")
                                      ? text
                                      : Msg(want.text);
            if (jobTexts_ != QStringList{shown})
                problems << QStringLiteral("job rows [%1], wanted [%2]")
                                .arg(jobTexts_.join(u'|'), text);
        }
        if (!row.downloads.isEmpty()) {
            // The recording's files when the job says it got them, none otherwise; they are
            // what the user asked for and go before the look for files left behind.
            QStringList written;
            for (const QString& f : row.downloads) {
                if (QFile::remove(DownloadFolder() + u'/' + f))
                    written << f;
            }
            const QStringList wanted = want.wrote ? row.downloads : QStringList{};
            if (written != wanted)
                problems << QStringLiteral("wrote [%1], wanted [%2]")
                                .arg(written.join(u' '), wanted.join(u' '));
        }
        if (clock.elapsed() > 30000)
            problems << QStringLiteral("took %1 ms").arg(clock.elapsed());
        // Put back what the cell changed (a recording closed, a camera registered again)
        // before looking for files: a file still there then is one nobody will remove.
        if (row.restore)
            row.restore(*this);
        QStringList added;
        for (const QString& f : Files()) {
            if (!filesBefore.contains(f))
                added << QDir(kTempRoot).relativeFilePath(f);
        }
        // The none column's first run writes what the program keeps (the saved sign-in, the
        // camera settings' working copy); later cells count against that.
        if (fault >= 0 && !added.isEmpty())
            problems << QStringLiteral("left behind: ") + added.join(u' ');
        // FAULT_DEBUG=1: a failing cell prints what reached the simulator and the trace's end.
        if (!problems.isEmpty() && qEnvironmentVariableIsSet("FAULT_DEBUG")) {
            fprintf(stderr, "%s\n", QJsonDocument(Since(seq)).toJson().constData());
            QFile f(App().tracePath);
            if (f.open(QIODevice::ReadOnly))
                fprintf(stderr, "%s\n", f.readAll().right(3000).constData());
        }
        return problems.join(QStringLiteral("; "));
    }

    static std::vector<Row> Table();
};

constexpr const char* kFamilyCar = "TSDEMO000001";  // online, first row
constexpr const char* kSedan = "TSDEMO000003";      // offline
constexpr const char* kSpare = "TSDEMO000004";      // not registered

Want W(const char* key, int signedIn = -1, int rows = -1) {
    return {key, signedIn, rows};
}

std::map<int, Want> Same(std::initializer_list<int> faults, Want w) {
    std::map<int, Want> m;
    for (int f : faults)
        m[f] = w;
    return m;
}
std::map<int, Want> Merge(std::map<int, Want> a, const std::map<int, Want>& b) {
    for (const auto& [k, v] : b)
        a[k] = v;
    return a;
}

const std::initializer_list<int> kBodies = {kEmpty, kRandom, kHalf};

// A transfer cell: its message, the text its job row ends with, and whether the files came.
Want Job(const char* key, const char* text, bool wrote = false) {
    return {key, -1, -1, text, wrote};
}

// A transfer job's outcomes by the reply to its first request of the row's endpoint.
std::map<int, Want> JobWants(const char* success, const char* summary, bool writes) {
    return Merge({{-1, Job(success, "Success", writes)},
                  {k403, Job(summary, "Fail")},  // any status without a rule of its own
                  {k409, Job(summary, "Fail")},
                  {k500, Job(summary, "error_server_error")},
                  {kDrop, Job(summary, "Fail")},
                  {kTimeout, Job(summary, "Fail")}},
                 Same(kBodies, Job(success, "Success", writes)));
}

constexpr const char* kCardPair = "20261215_093012_NF";   // on the family car's card only
constexpr const char* kCloudPair = "20261213_174502_EF";  // in its cloud, its rear one too

QStringList Recording(const char* name) {
    const QString n = QLatin1String(name);
    const QString tracks = n.left(n.size() - 1);  // the pair's tracks have no lens letter
    return {n + ".mp4", n + ".thm", tracks + ".gps", tracks + ".3gf"};
}

std::vector<Row> FaultMatrixTest::Table() {
    std::vector<Row> rows;

    // --- signed out -------------------------------------------------------------------------
    rows.push_back({"sign-in", "/app/user_login.php", false,
                    [](FaultMatrixTest& t) {
                        t.LoginDialog([](CCloudLoginDlg* dlg) {
                            dlg->SetCredentials(kDemo, kPassword, true);
                            SendMessage(dlg, WM_COMMAND, IDOK, 0);
                            SettleLogin(dlg);
                        });
                    },
                    // The dialog answers 401 and 503 with nothing and stays open; a reply that is
                    // no sign-in leaves it open without a word.
                    Merge({{k401, W(nullptr)},
                           {k403, W("not_email_certification")},
                           {k503, W(nullptr)},
                           {-1, W(nullptr, 1)}},
                          Same(kBodies, W(nullptr)))});
    rows.push_back({"list at sign-in", "/app/device_list.php", false,
                    [](FaultMatrixTest& t) {
                        t.LoginDialog([](CCloudLoginDlg* dlg) {
                            dlg->SetCredentials(kDemo, kPassword, true);
                            SendMessage(dlg, WM_COMMAND, IDOK, 0);
                            SettleLogin(dlg);
                        });
                    },
                    // 401: the new token refused, so the dialog signs in again and goes through.
                    Merge({{k401, W(nullptr, 1)}, {k503, W(nullptr)}, {-1, W(nullptr, 1)}},
                          Same(kBodies, W(nullptr, 1, 0))),
                    nullptr, [](FaultMatrixTest& t) { t.SignOut(); }});
    rows.push_back(
        {"password reset", "/app/init_passwd.php", false,
         [](FaultMatrixTest& t) {
             t.LoginDialog([](CCloudLoginDlg* dlg) {
                 dlg->SetCredentials(kDemo, QString(), false);
                 SendMessage(dlg, WM_COMMAND, CCloudLoginDlg::kIdPasswordReset, 0);
                 WaitFor([&] { return dlg->pending() == CCloudLoginDlg::kIdle; });
             });
         },
         Merge({{k401, W(nullptr)}, {k503, W(nullptr)}, {-1, W("password_reset_email_msg")}},
               Same(kBodies, W("password_reset_email_msg"))),
         nullptr,
         [](FaultMatrixTest&) {
             Post("/control/account", {{"email", kDemo}, {"reset_mail_pending", false}});
         }});
    Row create{"account creation", "/app/user_add.php", false,
               [](FaultMatrixTest& t) {
                   static int made = 0;  // a new address each time: the service keeps them
                   const QString email = QStringLiteral("new%1@tamsorin.test").arg(++made);
                   bool done = false;
                   SetDialogHandler([&](QDialog* d) {
                       if (qobject_cast<CUserWebDlg*>(d))
                           return int(QDialog::Accepted);  // the terms, agreed to
                       auto* dlg = qobject_cast<CCreateUserDlg*>(d);
                       if (!dlg) {
                           t.unexpected_ << d->metaObject()->className();
                           return int(QDialog::Rejected);
                       }
                       dlg->open();
                       dlg->SetInput(email, QStringLiteral("newpass5"), QStringLiteral("newpass5"));
                       SendMessage(dlg, WM_COMMAND, IDOK, 0);
                       WaitFor([dlg] { return !dlg->busy(); });
                       if (dlg->isVisible())
                           dlg->done(QDialog::Rejected);
                       done = true;
                       return dlg->result();
                   });
                   PostMessage(t.view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuCreate);
                   WaitFor([&] { return done; }, 60000);
                   t.RefuseDialogs();
               },
               // A dropped or unanswered request is a status 0 (no reply at all), which has no
               // message; only a request that could not be made says it failed.
               Merge(Merge({{-1, W("account_creation_success")}},
                           Same({k401, k403, k409, kDrop, kTimeout}, W(nullptr))),
                     Same(kBodies, W("account_creation_success")))};
    create.pages = true;
    rows.push_back(create);
    // Pages the browser shows as it gets them: no message, whatever the reply.
    const auto pageWants = Same({k401, k500, k503}, W(nullptr));
    Row notices{"notices page", "/web/notice_inquire.php", false,
                [](FaultMatrixTest& t) { t.PageDialog(CToolBarDlg::kMenuNews); }, pageWants};
    notices.pages = true;
    rows.push_back(notices);
    rows.push_back({"public map", "/app/free_gps_list.php", false,
                    [](FaultMatrixTest& t) {
                        PostMessage(t.view_->mapPane(), WM_MAPEVENT, 1, 0);
                        t.WaitRequest("/app/free_gps_list.php", 20000);
                    },
                    // The map shows nothing for any reply; its pins stay.
                    Same({k401, k500, k503}, W(nullptr))});

    // --- signed in --------------------------------------------------------------------------
    rows.push_back({"camera list", "/app/device_list.php", true,
                    [](FaultMatrixTest& t) { t.Refresh(); },
                    // An unreadable list leaves the one before in place.
                    Same({-1}, W(nullptr))});
    rows.push_back({"account info",
                    "/app/account_info.php",
                    true,
                    [](FaultMatrixTest& t) {
                        t.ToolbarDialog<CUserInfoDlg>(
                            CToolBarDlg::kMenuSignIn,
                            [](CUserInfoDlg* d) { WaitFor([d] { return !d->busy(); }); });
                    },
                    {}});
    rows.push_back(
        {"password change", "/app/user_change_passwd.php", true,
         [](FaultMatrixTest& t) {
             t.ToolbarDialog<CUserPwdDlg>(CToolBarDlg::kMenuPassword, [](CUserPwdDlg* d) {
                 d->SetInput(kPassword, QStringLiteral("another5"), QStringLiteral("another5"));
                 SendMessage(d, WM_COMMAND, CUserPwdDlg::kIdChange, 0);
                 WaitFor([d] { return !d->busy(); });
             });
         },
         // A 200 without the new token is no change; half of "user_token:..." still begins
         // with it, and is taken.
         Merge(
             {{-1, W("user_password_change_success")}, {kHalf, W("user_password_change_success")}},
             Same({kEmpty, kRandom}, W("password_confirm_fail"))),
         nullptr,
         [](FaultMatrixTest& t) {
             // The service changed the password on every 200: put it and the session back.
             Post("/control/account",
                  {{"email", kDemo}, {"passwd", QString::fromLatin1(PasswordDigest(kPassword))}});
             if (t.SignedIn())
                 t.SignOut();
         }});
    rows.push_back({"rename", "/app/device_change_name.php", true,
                    [](FaultMatrixTest& t) {
                        t.MenuDialog<CDevNameDlg>(
                            kFamilyCar, CDevListDlg::kMenuRename, [](CDevNameDlg* d) {
                                dialogkit::Find<CVekEdit>(d, CDevNameDlg::kIdName)
                                    ->setText(QStringLiteral("Family car"));
                                SendMessage(d, WM_COMMAND, IDOK, 0);
                                WaitFor([d] { return !d->busy(); });
                            });
                    },
                    Merge({{-1, W("camera_name_change_success")}},
                          Same(kBodies, W("camera_name_change_success")))});
    rows.push_back({"register", "/app/device_register2.php", true,
                    [](FaultMatrixTest& t) {
                        t.answers_ = {IDYES};
                        bool done = false;
                        t.Answer<CDevRegDlg>(
                            [](CDevRegDlg* d) {
                                dialogkit::Find<CVekEdit>(d, CDevRegDlg::kIdSerial)
                                    ->setText(QLatin1String(kSpare));
                                dialogkit::Find<CVekEdit>(d, CDevRegDlg::kIdCloudCode)
                                    ->setText(QStringLiteral("4444"));
                                SendMessage(d, WM_COMMAND, IDOK, 0);
                                WaitFor([d] { return !d->busy(); });
                            },
                            &done);
                        PostMessage(t.view_->devList(), WM_COMMAND, CDevListDlg::kIdRegister, 0);
                        WaitFor([&] { return done; });
                        t.RefuseDialogs();
                    },
                    Merge({{-1, W("camera_reg_success", -1, 4)}},
                          Same(kBodies, W("camera_reg_success", -1, 4))),
                    nullptr,
                    [](FaultMatrixTest& t) {
                        Post("/control/camera", {{"psn", kSpare}, {"owner", QJsonValue()}});
                        if (t.SignedIn() && t.Rows()->GetItemCount() != 3)
                            t.Refresh();
                    }});
    rows.push_back({"unregister", "/app/device_delete.php", true,
                    [](FaultMatrixTest& t) {
                        t.answers_ = {IDYES, IDYES};
                        t.Rows()->SetMenuRow(t.RowOf(kSedan));
                        PostMessage(t.view_->devList(), WM_MENUSEL, 0,
                                    CDevListDlg::kMenuUnregister);
                        WaitFor([&] { return t.answers_.isEmpty(); }, 5000);
                    },
                    Merge({{-1, W(nullptr, -1, 2)}}, Same(kBodies, W(nullptr, -1, 2))), nullptr,
                    [](FaultMatrixTest& t) {
                        Post("/control/camera", {{"psn", kSedan}, {"owner", kDemo}});
                        if (t.SignedIn() && t.Rows()->GetItemCount() != 3)
                            t.Refresh();
                    }});
    rows.push_back({"settings: version", "/proc/get_config", true,
                    [](FaultMatrixTest& t) { t.SettingsDialog(kFamilyCar, [](CSetDevDlg*) {}); },
                    Same({k409, k403}, W(nullptr))});
    Row config{"settings: config", "/proc/get_config", true,
               [](FaultMatrixTest& t) { t.SettingsDialog(kFamilyCar, [](CSetDevDlg*) {}); },
               // Half a settings file still holds [Tab1] and is taken as the camera's file.
               Merge(Same({kEmpty, kRandom}, W("conf_file_error")), {{kHalf, W(nullptr)}})};
    config.passFirst = true;
    rows.push_back(config);
    const auto putBackSettings = [](FaultMatrixTest&) {
        static const QJsonObject original = Camera(kFamilyCar);
        Post("/control/camera", {{"psn", kFamilyCar},
                                 {"config_ini_base64", original["config_ini_base64"]},
                                 {"version_bin_base64", original["version_bin_base64"]}});
    };
    // Saving in the settings editor: the upload, then the reboot that applies it.
    for (const auto& [name, endpoint] : {std::pair{"settings upload", "/proc/set_config"},
                                         std::pair{"settings reboot", "/proc/device_reboot"}}) {
        rows.push_back(
            {name, endpoint, true,
             [](FaultMatrixTest& t) { t.SettingsDialog(kFamilyCar, SaveSettings); },
             Merge(Merge({{-1, W("device_reboot_msg")}},
                         Same({k409, kDrop, kTimeout}, W("set_camera_setting_info_fail"))),
                   Same(kBodies, W("device_reboot_msg"))),
             putBackSettings, putBackSettings});
    }
    rows.push_back({"sharing", "/app/sharing_settings.php", true,
                    [](FaultMatrixTest& t) {
                        t.SettingsDialog(kFamilyCar, [](CSetDevDlg* dlg) {
                            CSetPriDlg* page = dlg->privacyPage();
                            dialogkit::Find<QCheckBox>(page, CSetPriDlg::kIdName)->click();
                            SendMessage(page, WM_COMMAND, IDOK, 0);
                            WaitFor([page] { return !page->busy(); });
                        });
                    },
                    Merge({{-1, W("camera_share_info_save_success")}},
                          Same(kBodies, W("camera_share_info_save_success")))});
    rows.push_back({"gps grant",
                    "/app/gps_agree_set.php",
                    true,
                    [](FaultMatrixTest& t) {
                        t.SettingsDialog(kFamilyCar, [](CSetDevDlg* dlg) {
                            CSetPriDlg* page = dlg->privacyPage();
                            SendMessage(page, WM_COMMAND, CSetPriDlg::kIdAllow, 0);
                            WaitFor([page] { return !page->busy(); });
                        });
                    },
                    {},
                    [](FaultMatrixTest& t) {
                        Post("/control/camera", {{"psn", kFamilyCar}, {"share_gps", false}});
                        t.Refresh();
                    },
                    [](FaultMatrixTest&) {
                        Post("/control/camera", {{"psn", kFamilyCar}, {"share_gps", true}});
                    }});
    rows.push_back({"card list", "/proc/vod_list", true,
                    [](FaultMatrixTest& t) { t.PickCamera(kFamilyCar); },
                    Same({k409}, W("get_file_list_fail_camera"))});
    rows.push_back({"cloud list", "/app/s3_filelist2.php", true,
                    [](FaultMatrixTest& t) { t.PickCamera(kSedan); },
                    Same({k409}, W("get_file_list_fail_cloud"))});
    rows.push_back({"open card file",
                    "/app/vod_play_req.php",
                    true,
                    [](FaultMatrixTest& t) { t.OpenRow(0); },
                    {},
                    [](FaultMatrixTest& t) { t.PickCamera(kFamilyCar); },
                    [](FaultMatrixTest& t) { t.ClosePanel(); }});
    rows.push_back({"open cloud file",
                    "/app/user_s3_presigned_url.php",
                    true,
                    [](FaultMatrixTest& t) { t.OpenRow(1); },
                    {},
                    [](FaultMatrixTest& t) { t.PickCamera(kSedan); },
                    [](FaultMatrixTest& t) { t.ClosePanel(); }});
    // The family car's file pane, its cloud as the scenario has it, downloads into the test's
    // folder.
    const auto pickWithCloud = [](FaultMatrixTest& t) {
        App().movePath = DownloadFolder();
        Post("/control/camera", {{"psn", kFamilyCar}, {"reset_cloud", true}});
        t.PickCamera(kFamilyCar);
    };
    // The GPS track of a recording being played, fetched beside it: whatever comes back, the
    // recording plays on without a word (the track is only missing from the map).
    const auto track = [&](const char* name, const char* endpoint, int tab, const char* file,
                           const char* role = nullptr) {
        const char* recording = tab == CFileListDlg::kCamera ? kCardPair : kCloudPair;
        Row r{name,
              endpoint,
              true,
              [tab, recording, endpoint](FaultMatrixTest& t) {
                  t.OpenRow(tab, recording);
                  t.WaitRequest(endpoint, 10000);
              },
              Same({k401, k500, k503}, W(nullptr)),
              pickWithCloud,
              [](FaultMatrixTest& t) { t.ClosePanel(); }};
        r.file = file;
        r.role = role;
        return r;
    };
    rows.push_back(track("card track", "/proc/vod_file", CFileListDlg::kCamera,
                         "20261215_093012_N.gps"));
    rows.push_back(track("cloud track: address", "/app/user_s3_presigned_url.php",
                         CFileListDlg::kCloud, "20261213_174502_E.gps"));
    rows.push_back(track("cloud track", "20261213_174502_E.gps", CFileListDlg::kCloud, nullptr,
                         "storage"));
    rows.push_back({"account map", "/app/gps_list.php", true,
                    [](FaultMatrixTest& t) {
                        // As the main view does when the account's cameras are shown again
                        // (from another mode: the same one asks nothing).
                        t.view_->mapPane()->ShowCameras(false);
                        t.view_->mapPane()->ShowCameras(true);
                        t.WaitRequest("/app/gps_list.php", 20000);
                    },
                    Same({k401, k500, k503}, W(nullptr))});
    rows.push_back({"shared camera",
                    "/app/device_info.php",
                    true,
                    [](FaultMatrixTest& t) {
                        PostMessageWith(t.view_, WM_DEVSEL, 2, 0, QStringLiteral("TSNEIGH00001"));
                        t.WaitRequest("device_info.php", 10000);
                    },
                    {},
                    nullptr,
                    [](FaultMatrixTest& t) { t.ClosePanel(); }});
    // Transfers, each of one recording of the family car from the file pane.
    const auto resetCloud = [](FaultMatrixTest&) {
        Post("/control/camera", {{"psn", kFamilyCar}, {"reset_cloud", true}});
    };
    // A copy to disk of one recording from the camera's card or the cloud.
    const auto download = [&](const char* name, const char* endpoint, int tab,
                              std::map<int, Want> wants) {
        const char* recording = tab == CFileListDlg::kCamera ? kCardPair : kCloudPair;
        Row r{name,
              endpoint,
              true,
              [tab, recording](FaultMatrixTest& t) { t.Transfer(tab, recording, 1); },
              std::move(wants),
              pickWithCloud};
        r.downloads = Recording(recording);
        return r;
    };
    const auto copied = JobWants(nullptr, "copy_file_error", true);
    rows.push_back(download("card copy", "/proc/vod_file", CFileListDlg::kCamera, copied));
    rows.push_back(download("cloud copy", "20261213_174502_EF.mp4", CFileListDlg::kCloud, copied));
    rows.back().role = "storage";
    // A ticket that is not JSON fails the row and the batch says so; only an https address is
    // followed, and half of one leads nowhere.
    const auto unreadable = Merge(copied, Same(kBodies, Job("copy_file_error", "Fail")));
    rows.push_back(
        download("card copy: ticket", "/app/vod_play_req.php", CFileListDlg::kCamera, unreadable));
    rows.push_back(download("cloud copy: address", "/app/user_s3_presigned_url.php",
                            CFileListDlg::kCloud, unreadable));
    rows.push_back({"copy to cloud", "/app/s3_upload.php", true,
                    [](FaultMatrixTest& t) { t.Transfer(CFileListDlg::kCamera, kCardPair, 2); },
                    JobWants("copy_to_cloud_success_msg", "copy_to_cloud_error_msg", false),
                    pickWithCloud, resetCloud});
    rows.push_back({"cloud delete", "/app/delete_cloud_file.php", true,
                    [](FaultMatrixTest& t) {
                        t.answers_ = {IDYES};
                        t.Transfer(CFileListDlg::kCloud, kCloudPair, 2);
                    },
                    JobWants(nullptr, "delete_file_error", false), pickWithCloud, resetCloud});

    rows.push_back({"lens switch", "/proc/live_direction", true,
                    [](FaultMatrixTest& t) {
                        SendMessage(t.view_->panel(), WM_COMMAND, CDispCtrlDlg::kIdFrontRear, 0);
                        t.WaitRequest("/proc/live_direction", 10000);
                    },
                    // No reply at all is a status 0, which has no message here.
                    Merge({{k409, W("live_direction_change_fail_msg")}},
                          Same({k403, kDrop, kTimeout}, W(nullptr))),
                    [](FaultMatrixTest& t) { t.GoLive(kFamilyCar); },
                    [](FaultMatrixTest& t) {
                        t.view_->panel()->StopLive();
                        t.ClosePanel();
                        Post("/control/camera", {{"psn", kFamilyCar}, {"direction", 1}});
                    }});

    Row alarms{"alarms page", "/web/alarm_inquire.php", true,
               [](FaultMatrixTest& t) { t.PageDialog(CToolBarDlg::kMenuNotifications); },
               pageWants};
    alarms.pages = true;
    rows.push_back(alarms);

    rows.push_back({"sign-out", "/app/user_logout.php", true,
                    [](FaultMatrixTest& t) {
                        PostMessage(t.view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignOut);
                        WaitFor([&] { return IsWaiting(); }, 3000);
                    },
                    // Signed out on 200 and 401 (whatever the body); 500 and 503 keep the
                    // session with their message, any other answer keeps it silently.
                    Merge({{-1, W(nullptr, 0)},
                           {k401, W(nullptr, 0)},
                           {k500, W("error_server_error", 1)},
                           {k503, W("server_check", 1)}},
                          Same(kBodies, W(nullptr, 0)))});
    return rows;
}

TEST_F(FaultMatrixTest, EveryEndpointEveryFault) {
    OpenFrame();
    std::vector<Row> rows = Table();
    // FAULT_ROWS="name,name" runs only those rows, when one is being looked into.
    const QStringList only = qEnvironmentVariable("FAULT_ROWS").split(u',', Qt::SkipEmptyParts);
    if (!only.isEmpty())
        std::erase_if(rows, [&](const Row& r) { return !only.contains(QLatin1String(r.name)); });
    // Without its pages (the sanitizer build) the map asks for no positions, and no other page
    // may be shown either.
    if (qEnvironmentVariableIsSet("TAMSORIN_NO_MAP_PAGES"))
        std::erase_if(rows, [](const Row& r) {
            return r.pages || std::strstr(r.name, "map") != nullptr;
        });
    // Column -1 is the request without a fault: it shows the action works, and what it writes
    // on its first run is not counted as left behind later.
    std::vector<std::array<QString, kFaults + 1>> cells(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int f = -1; f < kFaults; ++f) {
            const QString result = RunCell(rows[r], f);
            cells[r][size_t(f + 1)] = result;
            if (!result.isEmpty())
                ADD_FAILURE() << rows[r].name << " x " << (f < 0 ? "none" : kFaultNames[f]) << ": "
                              << result.toStdString();
        }
    }

    std::string table = "\nendpoint x fault\n";
    char line[256];
    snprintf(line, sizeof line, "%-21s %-32s", "row", "endpoint");
    table += line;
    table += " none";
    for (const char* n : kFaultNames) {
        snprintf(line, sizeof line, " %-7s", n);
        table += line;
    }
    table += "\n";
    QStringList details;
    for (size_t r = 0; r < rows.size(); ++r) {
        snprintf(line, sizeof line, "%-21s %-32s", rows[r].name, rows[r].endpoint);
        table += line;
        for (int f = -1; f < kFaults; ++f) {
            const QString& c = cells[r][size_t(f + 1)];
            snprintf(line, sizeof line, " %-7s", c.isEmpty() ? "ok" : "FAIL");
            table += f < 0 ? std::string(" ") + (c.isEmpty() ? "ok  " : "FAIL") : line;
            if (!c.isEmpty())
                details << QStringLiteral("%1 x %2: FAIL: %3")
                               .arg(QLatin1String(rows[r].name),
                                    QLatin1String(f < 0 ? "none" : kFaultNames[f]), c);
        }
        table += "\n";
    }
    for (const QString& d : details)
        table += d.toStdString() + "\n";
    fputs(table.c_str(), stdout);
    fflush(stdout);
}

}  // namespace
