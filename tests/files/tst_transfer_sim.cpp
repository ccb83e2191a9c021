/*
 * Drives the file pane's batch jobs from the ticked rows to the finished dialog and checks them
 * from several sides: row texts, message boxes, requests the simulator logged, and files on disk
 * or in the cloud. The fixture replaces the modal run of the transfer dialog with a handler that
 * shows it, waits for its end and copies out its state. A test selects a camera, scripts any
 * faults, calls Run, and then reads that state. Faults must be scripted before Run, since the
 * batch is over when it returns.
 */
#include <sys/resource.h>

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <csignal>

#include "FileListFixture.h"
#include "files/CFileCtrlDlg.h"

// The batch jobs of the file pane against the simulator, with the recordings the simulator made
// with ffmpeg and the recording writer: copies to disk compared byte for byte with the
// simulator's own files, copies into the cloud, cloud deletions, and faults in mid-batch.
namespace {

// Holds one folder per camera, named by its psn, with the simulator's own files that the copies
// are compared with.
const QString kMedia = QStringLiteral(TAMSORIN_SIM_MEDIA_DIR);

class TransferTest : public FileListTest {
protected:
    // Runs once for the suite, so the tests share one simulator and its recordings.
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartSuiteSim(
            sim, {QStringLiteral("--media-dir"), kMedia, QStringLiteral("--make-media"),
                  QStringLiteral("--recwriter"), QStringLiteral(TAMSORIN_RECWRITER)}));
    }

    void SetUp() override {
        FileListTest::SetUp();
        // Runs the transfer dialog as exec() would, keeping it for the checks afterwards.
        SetDialogHandler([this](QDialog* d) {
            // Any other dialog is turned away without being shown.
            auto* dlg = qobject_cast<CFileCtrlDlg*>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            // show() returns at once, unlike exec(), which gives during_ its chance to act on the
            // running batch.
            d->show();
            if (during_)
                during_(dlg);
            // Two ways to end: the dialog closes itself, or it reports that it has finished while
            // still visible.
            EXPECT_TRUE(WaitFor([&] { return !d->isVisible() || dlg->finished(); }, 60000));
            if (d->isVisible()) {
                // Stopped or failed: it stays open until the user leaves it.
                stayedOpen_ = true;
                // The state is read before the click, so the texts are those the user would have
                // seen.
                Capture(dlg);
                dlg->cancelButton()->click();
                EXPECT_TRUE(WaitFor([&] { return !d->isVisible(); }));
            } else {
                Capture(dlg);
            }
            return d->result();
        });
    }

    // Column 1 holds the result text of each row. The values are copied, so the checks do not
    // depend on the dialog staying alive.
    void Capture(CFileCtrlDlg* dlg) {
        rowTexts_.clear();
        for (int i = 0; i < dlg->list()->GetItemCount(); ++i)
            rowTexts_ << dlg->list()->GetItemText(i, 1);
        bar_ = dlg->progress()->value();
        percentText_ = dlg->percent()->text();
        takenOver_ = dlg->accountTakenOver();
    }

    // Ticks the rows of these names on a tab (and only those) and presses an action button.
    void Run(int tab, const QStringList& names, int action) {
        Command(CFileListDlg::kIdTab[tab]);
        CVekListCtrl* list = pane_->listCtrl(tab);
        for (int i = 0; i < list->GetItemCount(); ++i) {
            // A click toggles the tick, so only rows in the wrong state are clicked. A name that
            // is not in the list is passed over silently.
            if (list->GetCheck(i) != names.contains(list->GetItemText(i, 0)))
                ClickTick(tab, i);
        }
        ASSERT_TRUE(pane_->actionButton(action)->isEnabled());
        stayedOpen_ = false;
        // Cleared so that a run whose dialog does not open can't pass with the texts of the run
        // before.
        rowTexts_.clear();
        // Taken just before the button press: the requests read afterwards are then those of this
        // run alone.
        mark_ = LastSeq();
        Command(action == 1 ? CFileListDlg::kIdAction1 : CFileListDlg::kIdAction2);
    }

    // The files asked for in this run, by endpoint, in order.
    QStringList Asked(const char* path) const {
        QStringList files;
        for (const QJsonValue v : Requests()) {
            if (v["path"].toString() == QLatin1String(path))
                files << v["params"]["filename"].toString();
        }
        return files;
    }
    QStringList StorageGets() const {
        QStringList files;
        for (const QJsonValue v : Requests()) {
            // The address path may have folders in front, so only its last part is kept as the
            // file name.
            if (v["role"].toString() == QLatin1String("storage"))
                files << v["path"].toString().section(QLatin1Char('/'), -1);
        }
        return files;
    }

    static bool SameBytes(const QString& a, const QString& b) {
        QFile fa(a), fb(b);
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
            return false;
        // Two empty files do not count as equal, or a copy without content could pass.
        return fa.size() > 0 && fa.readAll() == fb.readAll();
    }
    // Each pair is "local=remote". "A(2)_N.gps=A_N.gps" compares the numbered copy in the folder
    // with the simulator's file under its first name.
    void ExpectCopies(const char* psn, const QStringList& pairs) {
        for (const QString& pair : pairs) {
            const QString local = pair.section(QLatin1Char('='), 0, 0);
            const QString remote = pair.section(QLatin1Char('='), -1);
            EXPECT_TRUE(SameBytes(folder_.filePath(local),
                                  kMedia + u'/' + QLatin1String(psn) + u'/' + remote))
                << local.toStdString() << " differs from the simulator's " << remote.toStdString();
        }
    }
    // Nothing but finished files: no temporary file of an unfinished download.
    void ExpectOnly(const QStringList& files) {
        // Hidden files are included, so a temporary file with a leading dot would show up too.
        // Folders are not listed, and the expected names must come sorted.
        QStringList all = QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden);
        all.sort();
        EXPECT_EQ(all, files);
    }

    // Called once the dialog is shown and before the wait for its end; empty when a test only
    // watches.
    std::function<void(CFileCtrlDlg*)> during_;
    // True when the handler had to close the dialog itself, false when it went away on its own.
    bool stayedOpen_ = false;
    bool takenOver_ = false;
    QStringList rowTexts_;
    int bar_ = -1;
    QString percentText_;
};

TEST_F(TransferTest, CameraPairToDiskFetchesTheSharedTracksOnceThenNumbersTheCopies) {
    Select(Camera("TSDEMO000001"));
    const QStringList pair = Split("20261215_093012_NF 20261215_093012_NR");
    Run(CFileListDlg::kCamera, pair, 1);
    EXPECT_FALSE(stayedOpen_);
    // Rows in list order (the rear file first); the front one brings the tracks.
    EXPECT_EQ(rowTexts_, (QStringList{"Success", "Success"}));
    EXPECT_EQ(bar_, 100);
    EXPECT_EQ(Asked("/app/vod_play_req.php"), Split("20261215_093012_NR.mp4 20261215_093012_NF.mp4"));
    // The rear file is copied while the front one is still to come, so it asks for two files and
    // the front one for four. The shared tracks are fetched once.
    EXPECT_EQ(Asked("/proc/vod_file"),
              Split("20261215_093012_NR.mp4 20261215_093012_NR.thm 20261215_093012_NF.mp4 "
                    "20261215_093012_NF.thm 20261215_093012_N.gps 20261215_093012_N.3gf"));
    const QStringList once = Split(
        "20261215_093012_N.3gf 20261215_093012_N.gps 20261215_093012_NF.mp4 "
        "20261215_093012_NF.thm 20261215_093012_NR.mp4 20261215_093012_NR.thm");
    ExpectOnly(once);
    QStringList same;
    for (const QString& f : once)
        same << f + u'=' + f;
    ExpectCopies("TSDEMO000001", same);
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk), Split("20261215_093012_NF 20261215_093012_NR"));
    // A copied row loses its tick, and with nothing ticked the button is off.
    EXPECT_FALSE(pane_->listCtrl(CFileListDlg::kCamera)->GetCheck(0));
    EXPECT_FALSE(pane_->actionButton(1)->isEnabled());

    // The tool the user would run finds the copies sealed and whole.
    QProcess verify;
    verify.start(QStringLiteral(TAMSORIN_RECORDINGS_TOOL),
                 {QStringLiteral("verify"), QStringLiteral("--quiet"), folder_.path()});
    ASSERT_TRUE(verify.waitForFinished(60000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString();

    // Twice more: each copy under the next free number, with its companions beside it.
    Run(CFileListDlg::kCamera, pair, 1);
    Run(CFileListDlg::kCamera, pair, 1);
    // Three copies of six files make 18 files, but only the two recordings of each copy are
    // listed: six rows.
    QStringList all = once;
    for (const char* n : {"(1)", "(2)"}) {
        for (const char* rest : {"_N.3gf", "_N.gps", "_NF.mp4", "_NF.thm", "_NR.mp4", "_NR.thm"})
            all << QStringLiteral("20261215_093012") + QLatin1String(n) + QLatin1String(rest);
    }
    // Needed because '(' sorts before '_', which puts the numbered copies ahead of the first ones.
    all.sort();
    ExpectOnly(all);
    // Recording and tracks must carry the same number, or the copies would lose their companions.
    ExpectCopies("TSDEMO000001",
                 {"20261215_093012(2)_NR.mp4=20261215_093012_NR.mp4",
                  "20261215_093012(2)_N.gps=20261215_093012_N.gps"});
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk).size(), 6);
}

TEST_F(TransferTest, CloudPairToDiskFollowsAPresignedAddressPerFile) {
    Select(Camera("TSDEMO000001"));
    Run(CFileListDlg::kCloud, Split("20261213_174502_EF 20261213_174502_ER"), 1);
    EXPECT_EQ(rowTexts_, (QStringList{"Success", "Success"}));
    const QStringList files =
        Split("20261213_174502_ER.mp4 20261213_174502_ER.thm 20261213_174502_EF.mp4 "
              "20261213_174502_EF.thm 20261213_174502_E.gps 20261213_174502_E.3gf");
    // One address is asked for per file, and each is followed by one download in the same order.
    EXPECT_EQ(Asked("/app/user_s3_presigned_url.php"), files);
    EXPECT_EQ(StorageGets(), files);
    QStringList same;
    for (const QString& f : files)
        same << f + u'=' + f;
    ExpectCopies("TSDEMO000001", same);
}

// Each fault on one cloud recording: what the row says, what is on disk, what the batch does.
TEST_F(TransferTest, FaultsInMidBatchLeaveNoPartialFile) {
    Select(Camera("TSDEMO000001"));
    const QStringList one{"20261213_174502_EF"};
    const QString video = QStringLiteral("20261213_174502_EF.mp4");
    const QStringList whole = Split(
        "20261213_174502_E.3gf 20261213_174502_E.gps 20261213_174502_EF.mp4 "
        "20261213_174502_EF.thm");
    // A companion the server does not deliver leaves the row a success, with the missing ending
    // and the reason in brackets.
    const QString missingGps = QStringLiteral("Success (.gps: ") +
                               Msg("copy_to_internal_fail_overwrite") + u')';
    struct Case {
        const char* what;
        // Rules are used up in order. In the first case "times":2 lets the .mp4 and .thm requests
        // pass, so the 500 meets the third one, .gps; the .3gf after it still arrives.
        const char* rules;
        QString row;          // the row's text
        const char* message;  // the message box, or null
        bool stays;           // the dialog stays open
        QStringList files;    // what the folder holds afterwards
    } cases[] = {
        {"server error for a companion's address",
         R"([{"endpoint":"user_s3_presigned_url.php","times":2},
             {"endpoint":"user_s3_presigned_url.php","status":500,"body":"oops"}])",
         missingGps, nullptr, false,
         Split("20261213_174502_E.3gf 20261213_174502_EF.mp4 20261213_174502_EF.thm")},
        {"connection cut in the recording's body",
         R"({"endpoint":"20261213_174502_EF.mp4","role":"storage","cut_after":100000})", "Fail",
         "copy_file_error", true, {}},
        {"connection dropped before any answer",
         R"({"endpoint":"user_s3_presigned_url.php","drop":true})", "Fail", "copy_file_error",
         true, {}},
        {"server error for the recording",
         R"({"endpoint":"20261213_174502_EF.mp4","role":"storage","status":500})",
         Msg("error_server_error"), "copy_file_error", true, {}},
        {"an address that is not https",
         R"({"endpoint":"user_s3_presigned_url.php","body":"http://127.0.0.1:1/x.mp4"})", "Fail",
         "copy_file_error", true, {}},
        {"maintenance", R"({"endpoint":"user_s3_presigned_url.php","status":503})",
         GetText(QStringLiteral("copy_text"), kLable), "server_check", true, {}},
        {"no length announced",
         R"({"endpoint":"20261213_174502_EF.mp4","role":"storage","no_content_length":true})",
         "Success", nullptr, false, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the case before would push the next copy to a numbered name.
        for (const QString& f : FilesIn(folder_.path()))
            QFile::remove(folder_.filePath(f));
        messages_.clear();
        Script(c.rules);
        Run(CFileListDlg::kCloud, one, 1);
        // No rule may be left over, which shows that the fault was really met and the case did not
        // pass without it.
        EXPECT_EQ(PendingRules(), 0);
        EXPECT_EQ(stayedOpen_, c.stays);
        EXPECT_EQ(rowTexts_, QStringList{c.row});
        EXPECT_EQ(messages_, c.message ? QStringList{Msg(c.message)} : QStringList{});
        ExpectOnly(c.files);
    }
    // The last case has left its files here, so this also shows that a download of unannounced
    // length is complete.
    ExpectCopies("TSDEMO000001", {video + u'=' + video});
}

TEST_F(TransferTest, StoppingRepliesEndTheBatchAndAnotherSignInEndsTheSession) {
    Select(Camera("TSDEMO000001"));
    const QStringList pair = Split("20261213_174502_EF 20261213_174502_ER");

    Script(R"({"endpoint":"user_s3_presigned_url.php","status":503})");
    Run(CFileListDlg::kCloud, pair, 1);
    EXPECT_TRUE(stayedOpen_);
    EXPECT_EQ(messages_, QStringList{Msg("server_check")});
    EXPECT_EQ(Asked("/app/user_s3_presigned_url.php").size(), 1) << "nothing after the stop";

    messages_.clear();
    Script(R"({"endpoint":"user_s3_presigned_url.php","status":401})");
    // Counted beforehand, so that only a message caused by this run satisfies the wait below.
    const int before = host_->Count(WM_CAMERA_LIST);
    Run(CFileListDlg::kCloud, pair, 1);
    // Unlike the maintenance reply above, a 401 closes the dialog without the user.
    EXPECT_FALSE(stayedOpen_);
    EXPECT_TRUE(takenOver_);
    EXPECT_EQ(messages_, QStringList{Msg("other_user_using_msg")});
    ASSERT_TRUE(WaitFor([&] { return host_->Count(WM_CAMERA_LIST) > before; }));
    EXPECT_EQ(host_->Last(WM_CAMERA_LIST)->lParam, 1);
    ExpectOnly({});

    // Each of these replies stops the batch at the first recording: one upload request is sent
    // although two rows are ticked.
    for (const auto& [status, key] :
         {std::pair{422, "camera_busy"}, std::pair{433, "cloud_upload_list_limit_error"},
          std::pair{452, "cloud_limit_error_msg"}}) {
        messages_.clear();
        Script(QStringLiteral(R"({"endpoint":"s3_upload.php","status":%1})").arg(status).toUtf8());
        Run(CFileListDlg::kCamera, Split("20261215_093012_NF 20261215_093012_NR"), 2);
        EXPECT_TRUE(stayedOpen_);
        EXPECT_EQ(messages_, QStringList{Msg(key)}) << status;
        EXPECT_EQ(Asked("/app/s3_upload.php").size(), 1) << status;
    }
}

TEST_F(TransferTest, CancelDuringTheRecordingStopsEverything) {
    Select(Camera("TSDEMO000001"));
    // The slow pieces keep the download running long enough for Cancel to land in the middle of
    // it.
    Script(R"({"endpoint":"20261213_174502_ER.mp4","role":"storage","piece_delay_ms":150})");
    during_ = [](CFileCtrlDlg* dlg) {
        // A value above 0 shows that part of the recording has arrived, so Cancel meets a started
        // file.
        ASSERT_TRUE(WaitFor([&] { return dlg->progress()->value() > 0; }, 20000));
        dlg->cancelButton()->click();
    };
    Run(CFileListDlg::kCloud, Split("20261213_174502_EF 20261213_174502_ER"), 1);
    during_ = nullptr;
    EXPECT_FALSE(stayedOpen_);
    EXPECT_FALSE(rowTexts_.contains(QStringLiteral("Success")));
    // Gives a request sent late, after Cancel, time to reach the log before it is read.
    QTest::qWait(300);
    EXPECT_EQ(StorageGets(), QStringList{"20261213_174502_ER.mp4"}) << "nothing after Cancel";
    ExpectOnly({});
    EXPECT_TRUE(Rows(CFileListDlg::kLocalDisk).isEmpty());
}

// The disk fills up: file sizes are capped for this process, so writing fails as on a full disk.
TEST_F(TransferTest, AFileThatCannotBeWrittenFailsItsRow) {
    Select(Camera("TSDEMO000001"));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the batch can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old limits so that the hard limit stays; a process may raise its soft limit
    // again only up to that.
    struct rlimit low = old;
    low.rlim_cur = 200000;  // under the recording, over its thumbnail and tracks
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    Run(CFileListDlg::kCloud, {QStringLiteral("20261213_174502_EF")}, 1);
    // Put back before the checks, because the cap holds for every file this process writes. A
    // failed assertion inside Run leaves only Run, so this line is still reached.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(stayedOpen_);
    EXPECT_EQ(rowTexts_, QStringList{Msg("create_file_error")});
    EXPECT_EQ(messages_, QStringList{Msg("copy_file_error")});
    ExpectOnly({});

    // A companion that can't be written (a folder holds its name) fails the row; the recording
    // before it stays, whole.
    ASSERT_TRUE(QDir().mkdir(folder_.filePath(QStringLiteral("20261213_174502_EF.thm"))));
    messages_.clear();
    Run(CFileListDlg::kCloud, {QStringLiteral("20261213_174502_EF")}, 1);
    EXPECT_EQ(rowTexts_, QStringList{Msg("create_file_error")});
    EXPECT_EQ(messages_, QStringList{Msg("copy_file_error")});
    // The folder in the thumbnail's place is not listed. No track is there either, so the row
    // ended at the thumbnail.
    ExpectOnly({QStringLiteral("20261213_174502_EF.mp4")});
    ExpectCopies("TSDEMO000001", {"20261213_174502_EF.mp4=20261213_174502_EF.mp4"});
}

TEST_F(TransferTest, CopyToCloudThenDeleteWithTheSharedTrackRule) {
    Select(Camera("TSDEMO000001"));
    const QStringList pair = Split("20261215_093012_NF 20261215_093012_NR");
    Run(CFileListDlg::kCamera, pair, 2);
    EXPECT_EQ(rowTexts_, (QStringList{"Success", "Success"}));
    EXPECT_EQ(messages_, QStringList{Msg("copy_to_cloud_success_msg")});
    EXPECT_EQ(Asked("/app/s3_upload.php"), Split("20261215_093012_NR.mp4 20261215_093012_NF.mp4"));
    // The copies show in the cloud list, which is asked for again.
    ASSERT_TRUE(WaitFor([&] { return !pane_->listPending(); }));
    for (const QString& n : pair)
        EXPECT_GE(RowOf(CFileListDlg::kCloud, n), 0) << n.toStdString();

    // Again: the service says they are there already.
    messages_.clear();
    // A refused upload does not stop the batch here: both rows are tried and both get the text.
    Run(CFileListDlg::kCamera, pair, 2);
    EXPECT_EQ(rowTexts_, QStringList(2, Msg("same_file_error")));
    EXPECT_EQ(messages_, QStringList{Msg("copy_to_cloud_error_msg")});

    // Deleting the front file alone leaves the tracks for the rear one.
    messages_.clear();
    // The answer for the question that comes before a deletion.
    answers_ = {IDYES};
    Run(CFileListDlg::kCloud, {QStringLiteral("20261215_093012_NF")}, 2);
    EXPECT_EQ(Asked("/app/delete_cloud_file.php"),
              Split("20261215_093012_NF.mp4 20261215_093012_NF.thm"));
    EXPECT_EQ(RowOf(CFileListDlg::kCloud, QStringLiteral("20261215_093012_NF")), -1);
    EXPECT_GE(RowOf(CFileListDlg::kCloud, QStringLiteral("20261215_093012_NR")), 0);

    // The rear one now has no listed sibling: its tracks go with it.
    answers_ = {IDYES};
    Run(CFileListDlg::kCloud, {QStringLiteral("20261215_093012_NR")}, 2);
    EXPECT_EQ(Asked("/app/delete_cloud_file.php"),
              Split("20261215_093012_NR.mp4 20261215_093012_NR.thm 20261215_093012_N.gps "
                    "20261215_093012_N.3gf"));
    EXPECT_EQ(RowOf(CFileListDlg::kCloud, QStringLiteral("20261215_093012_NR")), -1);
    // Asks the simulator itself, since the pane's list shows recordings and would not reveal a
    // track left behind.
    const SimReply state = SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/state"));
    for (const QJsonValue camera : QJsonDocument::fromJson(state.body)["cameras"].toArray()) {
        if (camera["psn"].toString() != QLatin1String("TSDEMO000001"))
            continue;
        for (const QJsonValue file : camera["cloud"].toArray())
            EXPECT_FALSE(file.toString().startsWith(QLatin1String("20261215_093012")))
                << file.toString().toStdString() << " is left in the cloud";
    }

    // A pair deleted together: two requests for the rear, four for the front; a failure on the
    // front keeps its row, unticked, and the rear row goes.
    Run(CFileListDlg::kCamera, pair, 2);
    // The uploaded pair can be ticked only once the new cloud list has arrived.
    ASSERT_TRUE(WaitFor([&] { return !pane_->listPending(); }));
    messages_.clear();
    answers_ = {IDYES};
    // Five deletions pass and the sixth, the front's .3gf, gets the 500. The recording itself is
    // gone by then, yet its row counts as failed.
    Script(R"([{"endpoint":"delete_cloud_file.php","times":5},
               {"endpoint":"delete_cloud_file.php","status":500}])");
    Run(CFileListDlg::kCloud, pair, 2);
    EXPECT_EQ(Asked("/app/delete_cloud_file.php"),
              Split("20261215_093012_NR.mp4 20261215_093012_NR.thm 20261215_093012_NF.mp4 "
                    "20261215_093012_NF.thm 20261215_093012_N.gps 20261215_093012_N.3gf"));
    EXPECT_EQ(rowTexts_, (QStringList{"Success", Msg("error_server_error")}));
    // The confirmation question is recorded as a message too, so it stands before the error.
    EXPECT_EQ(messages_, (QStringList{Msg("file_delete_message"), Msg("delete_file_error")}));
    EXPECT_EQ(RowOf(CFileListDlg::kCloud, QStringLiteral("20261215_093012_NR")), -1);
    const int front = RowOf(CFileListDlg::kCloud, QStringLiteral("20261215_093012_NF"));
    ASSERT_GE(front, 0);
    EXPECT_FALSE(pane_->listCtrl(CFileListDlg::kCloud)->GetCheck(front));
    // The other cloud recordings keep their expiry texts.
    const int other = RowOf(CFileListDlg::kCloud, QStringLiteral("20261213_174502_EF"));
    ASSERT_GE(other, 0);
    EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCloud)->GetItemText(other, 1),
              QStringLiteral("2027-01-12"));
}

}  // namespace
