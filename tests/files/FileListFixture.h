/*
 * Sets up file list tests: a signed-in session, a pane inside a recording host window, and helpers
 * to drive the pane and read back the results. One simulator serves the whole suite, while
 * session, temporary folder, host and pane are new for each test. Message boxes are answered from
 * a queue instead of by a user. What the pane did shows on two sides: in the messages kept by its
 * host and in the simulator's request journal, read from the point where signing in ended.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

#include "../integration/SimFixture.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "files/CFileListDlg.h"
#include "mp4/verify/CFileVerifyDlg.h"
#include "platform/Dialogs.h"
#include "player/PlayPanelRequest.h"
#include "service/CloudSession.h"
#include "service/DevListReader.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "skin/Palette.h"

// The file list pane against the simulator: the demo account's cameras, their card and cloud
// recordings, scripted replies, and recordings on disk. The pane's parent stands in for the main
// view and keeps every message the pane posts to it.

inline CloudSim* sim = nullptr;

// One message as the host received it. play is filled only for WM_PLAYPANEL, and only if a request
// came with it.
struct Posted {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::optional<PlayPanelRequest> play;
};

class PaneHost : public MessageWindow<QWidget> {
public:
    QList<Posted> posted;

    int Count(UINT msg) const {
        int n = 0;
        for (const Posted& p : posted)
            n += p.msg == msg ? 1 : 0;
        return n;
    }
    // Searches from the newest message back and returns null if there is none. The pointer leads
    // into posted, so use it before another message arrives.
    const Posted* Last(UINT msg) const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
            if (it->msg == msg)
                return &*it;
        }
        return nullptr;
    }

protected:
    LRESULT OnMessage(Message& m) override {
        Posted p{m.msg, m.wParam, m.lParam, std::nullopt};
        if (m.msg == WM_PLAYPANEL) {
            // The request is copied into the record, so a test can still read it after the message
            // itself is gone.
            if (auto request = m.take<PlayPanelRequest>())
                p.play = *request;
        }
        posted << p;
        return 0;
    }
};

inline QString Msg(const char* key) {
    return GetText(QString::fromLatin1(key), kMessage);
}

// Runs of blanks count as one separator, so "a  b" gives two names; a name can't contain a blank
// itself.
inline QStringList Split(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class FileListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSuiteSim(sim)); }
    static void TearDownTestSuite() { StopSuiteSim(sim); }

    // The order matters: language and responder are in place before the pane exists, and the
    // session is filled before it is handed over.
    void SetUp() override {
        App().language = QStringLiteral("english");
        BuildLanguagePath();
        ASSERT_TRUE(folder_.isValid());
        App().movePath = folder_.path();
        // A yes/no box takes the next queued answer, or IDNO when the queue is empty; other boxes
        // get IDOK. The text is kept either way.
        SetMessageResponder([this](const QString& text, int buttons) {
            messages_ << text;
            if (buttons == MB_YESNO)
                return answers_.isEmpty() ? IDNO : answers_.takeFirst();
            return IDOK;
        });
        SignIn();
        // Taken after signing in, so the login and device list requests don't count as the pane's.
        mark_ = LastSeq();
        host_ = std::make_unique<PaneHost>();
        host_->resize(640, 520);
        pane_ = new CFileListDlg(host_.get(), &session_);
        pane_->setGeometry(0, 0, 640, 520);
        host_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }

    void TearDown() override {
        // Destroys the pane with its parent while the handlers are still set. The responder
        // captures this fixture, so it has to be removed before the fixture goes.
        host_.reset();
        SetMessageResponder(nullptr);
        SetDialogHandler(nullptr);
        SetFolderPicker(nullptr);
        EndWait(nullptr);
        // A rule left over would answer the next test's request.
        EXPECT_EQ(PendingRules(), 0);
    }

    void SignIn() {
        const QByteArray form =
            "email=demo%40tamsorin%2Etest&passwd=" + PasswordDigest(QStringLiteral("demo1234")) +
            "&mobile_uuid=00000f11e515&mobile_name=files";
        const SimReply login = SimCall(
            HttpTransfer, sim->Url("account") + QStringLiteral("/app/user_login.php"), form);
        ASSERT_EQ(login.status, 200u) << login.body.toStdString();
        const std::optional<LoginReply> reply = ParseLoginReply(login.body);
        ASSERT_TRUE(reply);
        session_.email = "demo@tamsorin.test";
        session_.user_token = reply->user_token;
        session_.was_server = reply->was_server;
        session_.was_port = reply->was_port;
        session_.gps_server = reply->gps_server;
        session_.gps_port = reply->gps_port;
        // WasUrl and SessionForm read the session, so the login reply must have been copied into
        // it first.
        const SimReply devices =
            SimCall(HttpTransfer, WasUrl(session_, "/app/device_list.php"), SessionForm(session_));
        ASSERT_EQ(devices.status, 200u);
        ASSERT_TRUE(GetDevListInfo(devices.body, cameras_));
        ASSERT_GE(cameras_.count(), 3);
    }

    // An unknown psn marks the test as failed but doesn't stop it; the caller goes on with an
    // empty record.
    CameraRecord Camera(const char* psn) const {
        for (const CameraRecord& r : cameras_.records) {
            if (r.psn == QLatin1String(psn))
                return r;
        }
        ADD_FAILURE() << "no camera " << psn;
        return {};
    }

    // Picks a camera and waits until its lists have come (or failed).
    void Select(const CameraRecord& record) {
        // The caller's record outlives the wait, even when it is a temporary passed to Select.
        pane_->SetCamera(&record);
        ASSERT_TRUE(WaitFor([&] { return !pane_->listPending(); }));
    }

    // The next reply of an endpoint, scripted.
    void Script(const QByteArray& rule) { ASSERT_EQ(sim->Control("/control/next", rule), 200u); }

    // Takes the last entry's number, which relies on the journal being in order of arrival. An
    // empty journal gives 0.
    int LastSeq() const {
        const QJsonArray all = Journal(0);
        return all.isEmpty() ? 0 : all.last().toObject().value("seq").toInt();
    }
    // A reply that isn't a JSON array comes back as an empty one, which reads the same as no
    // requests.
    static QJsonArray Journal(int since) {
        const SimReply r =
            SimCall(HttpTransfer,
                    sim->ControlUrl() + QStringLiteral("/control/requests?since=%1").arg(since));
        return QJsonDocument::fromJson(r.body).array();
    }
    // Reads the address that Script posts to, and counts the scripted replies not yet used up.
    static int PendingRules() {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/next"));
        return static_cast<int>(QJsonDocument::fromJson(r.body).array().size());
    }
    // The service requests the pane made in this test.
    QJsonArray Requests() const { return Journal(mark_); }
    // Keeps the journal's order and its repeats, so a test can check sequence and number of
    // requests.
    QStringList Paths() const {
        QStringList paths;
        for (const QJsonValue v : Requests())
            paths << v["path"].toString();
        return paths;
    }
    QJsonObject LastRequest(const char* path) const {
        const QJsonArray all = Requests();
        // Steps back before each read, so end() is never dereferenced and an empty journal skips
        // the loop.
        for (auto it = all.end(); it != all.begin();) {
            --it;
            const QJsonObject entry = it->toObject();
            if (entry.value("path").toString() == QLatin1String(path))
                return entry;
        }
        return {};
    }

    QStringList Rows(int tab) const {
        QStringList rows;
        CVekListCtrl* list = pane_->listCtrl(tab);
        for (int i = 0; i < list->GetItemCount(); ++i)
            rows << list->GetItemText(i, 0);
        return rows;
    }
    // Gives the first match, or -1 if no row has the text; ClickTick needs a real row.
    int RowOf(int tab, const QString& text) const { return Rows(tab).indexOf(text); }
    QString Header(int tab) const { return pane_->listCtrl(tab)->ColumnText(0); }

    void Command(int id) { SendMessage(pane_, WM_COMMAND, id, 0); }
    void ClickTick(int tab, int row) {
        CVekListCtrl* list = pane_->listCtrl(tab);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport. It lands 5
        // pixels inside the row's left edge, where the tick is.
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + 5, r.center().y()));
        QCoreApplication::processEvents();  // the tick's WM_COMMAND is posted
    }

    // Pass the WM_PLAYPANEL count taken before the action; only a higher count ends the wait. Null
    // means that none came in time or that it carried no request. The result points into the
    // host's list and holds until the next message.
    const PlayPanelRequest* WaitForPlay(int before) {
        if (!WaitFor([&] { return host_->Count(WM_PLAYPANEL) > before; }, 20000))
            return nullptr;
        const Posted* p = host_->Last(WM_PLAYPANEL);
        return p && p->play ? &*p->play : nullptr;
    }

    // Decodes percent escapes, so %20 comes back as a blank; a missing key gives an empty string.
    static QString QueryValue(const QString& url, const char* key) {
        return QUrlQuery(QUrl(url)).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    }

    // Creates empty files, and empties one that already exists. The folder has to be there
    // beforehand.
    void MakeFiles(const QString& folder, const char* names) {
        for (const QString& n : Split(names)) {
            QFile f(folder + QLatin1Char('/') + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QStringList FilesIn(const QString& folder) const {
        QStringList files = QDir(folder).entryList(QDir::Files);
        // QDir sorts without regard to case by default; this makes the order case-sensitive, so
        // "B" comes before "a".
        files.sort();
        return files;
    }

    QTemporaryDir folder_;
    CloudSession session_;
    CameraList cameras_;
    // Owns the pane through the Qt parent link, so pane_ is dangling once this is reset.
    std::unique_ptr<PaneHost> host_;
    CFileListDlg* pane_ = nullptr;
    QStringList messages_;
    // Replies for coming yes/no boxes, used from the front; queue them before the action that
    // asks.
    QList<int> answers_;
    int mark_ = 0;
};
