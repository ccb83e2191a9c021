// Recorded playback through the real main window against the simulator, on a real X server
// (tests/run-under-xvfb.sh): the file lists open camera, cloud and local recordings, which play
// to their end with their GPS track on the map; transport keys, snapshots, printing and clips.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTest>

#include "../integration/ViewerFixture.h"
#include "PlayerTestKit.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/CVekTimeBar.h"
#include "files/CFileListDlg.h"
#include "map/CCldMapDlg.h"
#include "map/track/TrackExport.h"
#include "player/CClipExportDlg.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"

namespace {

constexpr const char* kFamilyCar = "TSDEMO000001";  // online, front and rear lens
constexpr int kCameraTab = 0, kCloudTab = 1, kLocalTab = 2;

QByteArray RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

class RecordedSim : public ViewerTest {
protected:
    static void SetUpTestSuite() {
        qputenv("PULSE_SERVER", "unix:/nonexistent/tamsorin-no-sound-server");
        // Playable recordings, made once with ffmpeg and kept beside the build.
        ASSERT_TRUE(StartSuiteSim(
            sim, {QStringLiteral("--media-dir"), QStringLiteral(TAMSORIN_SIM_MEDIA_DIR),
                  QStringLiteral("--make-media"), QStringLiteral("--recwriter"),
                  QStringLiteral(TAMSORIN_RECWRITER)}));
    }

    void SetUp() override {
        ViewerTest::SetUp();
        SetSaveFilePicker({});
        SetDialogHandler({});
    }

    void TearDown() override {
        if (view_)
            PostMessage(view_, WM_PLAYPANEL, 0, 0);
        SetSaveFilePicker({});
        SetDialogHandler({});
        ViewerTest::TearDown();
    }

    CDispCtrlDlg* panel() const { return view_->panel(); }
    CDispWnd* player() const { return panel()->player(); }
    CFileListDlg* files() const { return view_->fileList(); }

    // Selects a camera in the camera list, as a click does, and waits for its lists.
    void SelectCamera(const char* psn) {
        const auto& records = view_->cameraList()->records;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].psn == QLatin1String(psn)) {
                emit Rows()->selectedRowChanged(int(i));
                break;
            }
        }
        ASSERT_TRUE(WaitUntil([&] {
            return files()->camera() && files()->camera()->psn == QLatin1String(psn) &&
                   files()->listCtrl(kCloudTab)->GetItemCount() > 0 && !files()->busy();
        }));
    }

    int RowOf(int tab, const QString& name) const {
        CVekListCtrl* list = files()->listCtrl(tab);
        for (int r = 0; r < list->GetItemCount(); ++r) {
            if (list->topLevelItem(r)->text(0) == name)
                return r;
        }
        return -1;
    }

    // Double-clicks a recording's row on a tab, as a user opens it.
    void Open(int tab, const QString& name) {
        runBefore_ = player()->run();
        emit files()->tabButton(tab)->clicked();
        const int row = RowOf(tab, name);
        ASSERT_GE(row, 0) << name.toStdString();
        emit files()->listCtrl(tab)->rowDoubleClicked(row);
    }

    // Waits for the first picture of the recording opened last.
    bool WaitShowing(int ms = 30000) {
        return WaitUntil(
            [&] {
                return player()->run() != runBefore_ && player()->isVisible() &&
                       player()->positionMs() >= 0;
            },
            ms);
    }

    // Closes the playback panel, as its close button does, and waits until it has.
    void Close() {
        PostMessage(view_, WM_PLAYPANEL, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !player()->IsPlaying(); }));
    }

    int runBefore_ = 0;

    // Waits for the end of the recording: the player paused itself on its last picture.
    bool WaitEnd(int ms = 40000) {
        return WaitUntil([&] { return panel()->playing() == 0 && player()->IsPaused(); }, ms);
    }

    QStringList RequestPaths() {
        const SimReply r = SimCall(HttpTransfer, sim->ControlUrl() + "/control/requests");
        const QJsonDocument d = QJsonDocument::fromJson(r.body);
        const QJsonArray all = d.isArray() ? d.array() : d.object().value("requests").toArray();
        QStringList paths;
        for (const QJsonValue& v : all) {
            const QJsonObject o = v.toObject();
            QString path = o.value("path").toString();
            const QString file = o.value("params").toObject().value("filename").toString();
            if (!file.isEmpty())
                path += QLatin1Char(' ') + file;
            paths << path;
        }
        return paths;
    }

    // The points gpsbabel reads from an exported file, one "lat lon date time" line each.
    static QStringList BabelPoints(const QString& path, const char* format) {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        RunTool(QStringLiteral("gpsbabel"),
                {"-t", "-i", format, "-f", path, "-o", "unicsv,utc=0", "-F", csv});
        QFile f(csv);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("gpsbabel wrote nothing")};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        const QStringList header =
            lines.isEmpty() ? QStringList() : lines.takeFirst().trimmed().split(',');
        const qsizetype columns[] = {header.indexOf("Latitude"), header.indexOf("Longitude"),
                                     header.indexOf("Date"), header.indexOf("Time")};
        QStringList points;
        for (const QString& line : lines) {
            const QStringList cells = line.trimmed().split(',');
            QStringList point;
            for (qsizetype c : columns)
                point << (c >= 0 && c < cells.size() ? cells[c] : QStringLiteral("?"));
            points << point.join(' ');
        }
        return points;
    }

    // The track of the demo recording 20261215_093012_N as gpsbabel lists it: one fix a second
    // from the recording's start, its RMC times in UTC.
    static QStringList ExpectedPoints() {
        QFile f(QStringLiteral(TAMSORIN_SIM_MEDIA_DIR) + "/" + kFamilyCar +
                "/20261215_093012_N.gps");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        GpsTrack track;
        ParseGpsTrack(f.readAll().toStdString(), track);
        QStringList out;
        for (size_t i = 0; i < track.samples.size(); ++i) {
            out << QStringLiteral("%1 %2 2026/12/15 09:30:%3")
                       .arg(track.samples[i].latitude, 0, 'f', 6)
                       .arg(track.samples[i].longitude, 0, 'f', 6)
                       .arg(12 + int(i));
        }
        return out;
    }

    // A demo recording as the simulator serves it, copied into the copy-to-local folder.
    QString CopyToLocal(const QString& name, qint64 keep = -1) {
        const QString from =
            QStringLiteral(TAMSORIN_SIM_MEDIA_DIR "/%1/%2.mp4").arg(kFamilyCar, name);
        QDir().mkpath(App().movePath);
        const QString to = App().movePath + QLatin1Char('/') + name + QStringLiteral(".mp4");
        QFile::remove(to);
        if (!QFile::copy(from, to))
            return {};
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        if (keep >= 0) {
            QFile f(to);
            if (!f.open(QIODevice::ReadWrite) || !f.resize(keep))
                return {};
        }
        return to;
    }
};

TEST_F(RecordedSim, CameraRecordingOpensInRequestOrderAndPlaysToItsEndWithItsTrack) {
    OpenSignedIn();
    SelectCamera(kFamilyCar);
    // Newest first on the camera's card.
    ASSERT_GE(files()->listCtrl(kCameraTab)->GetItemCount(), 2);
    EXPECT_EQ(files()->listCtrl(kCameraTab)->topLevelItem(0)->text(0),
              QStringLiteral("20261215_101500_EF"));
    const int positionsBefore = view_->mapPane()->livePositions();

    Open(kCameraTab, QStringLiteral("20261215_093012_NF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    EXPECT_EQ(panel()->source(), CDispCtrlDlg::kSourceCamera);
    EXPECT_EQ(panel()->recordingName(), QStringLiteral("20261215_093012_NF"));
    ASSERT_TRUE(WaitEnd()) << messages_.join("|").toStdString();
    // The whole ten seconds were shown and the bar stands at the end.
    EXPECT_GE(player()->positionMs(), 9000);
    EXPECT_EQ(panel()->timeBar()->Total(), 10);
    EXPECT_GE(panel()->timeBar()->Pos(), 9000);
    // The bar spans the recording: its end is the end of the bar.
    EXPECT_GE(panel()->timeBar()->Pos() / panel()->timeBar()->Scale(),
              panel()->timeBar()->barWidth() - 2);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // The ticket first, then the track and the recording with it.
    const QStringList paths = RequestPaths();
    const qsizetype ticket =
        paths.indexOf(QStringLiteral("/app/vod_play_req.php 20261215_093012_NF.mp4"));
    ASSERT_GE(ticket, 0) << paths.join(", ").toStdString();
    const qsizetype video = paths.indexOf(QStringLiteral("/proc/vod_file 20261215_093012_NF.mp4"));
    const qsizetype track = paths.indexOf(QStringLiteral("/proc/vod_file 20261215_093012_N.gps"));
    EXPECT_GT(video, ticket) << paths.join(", ").toStdString();
    EXPECT_GT(track, ticket) << paths.join(", ").toStdString();

    // Positions of the track reached the map while it played.
    EXPECT_GT(panel()->gpsTrack().samples.size(), 5u);
    EXPECT_GT(view_->mapPane()->livePositions(), positionsBefore + 5);
    EXPECT_EQ(view_->mapPane()->lastPosition().active, 1);
    EXPECT_EQ(view_->mapPane()->lastPosition().mode, 0) << "a normal recording: not parked";
}

// What a new user of the demo meets: every recording of every camera, on its card or in the
// cloud, opens and shows pictures; a parking recording has no track to load.
TEST_F(RecordedSim, EveryDemoRecordingOpensAndPlays) {
    OpenSignedIn();
    int opened = 0;
    for (const char* psn : {"TSDEMO000001", "TSDEMO000002", "TSDEMO000003"}) {
        SelectCamera(psn);
        for (int tab : {kCameraTab, kCloudTab}) {
            QStringList names;
            CVekListCtrl* list = files()->listCtrl(tab);
            for (int r = 0; r < list->GetItemCount(); ++r)
                names << list->topLevelItem(r)->text(0);
            for (const QString& name : names) {
                SCOPED_TRACE((QLatin1String(psn) + QLatin1Char(' ') + name).toStdString());
                Open(tab, name);
                ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
                ASSERT_TRUE(WaitUntil([&] { return player()->positionMs() >= 500; }));
                EXPECT_EQ(panel()->recordingName(), name);
                if (name.contains(QLatin1String("_P"))) {
                    EXPECT_EQ(panel()->gpsMode(), 1);
                }
                Close();
                ++opened;
            }
        }
    }
    EXPECT_GE(opened, 10);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(RecordedSim, CloudRecordingPlaysFromItsPresignedAddress) {
    OpenSignedIn();
    SelectCamera(kFamilyCar);
    Open(kCloudTab, QStringLiteral("20261213_174502_EF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    EXPECT_EQ(panel()->source(), CDispCtrlDlg::kSourceCloud);
    ASSERT_TRUE(WaitEnd()) << messages_.join("|").toStdString();
    EXPECT_GE(player()->positionMs(), 9000);
    EXPECT_TRUE(RequestPaths().contains(
        QStringLiteral("/app/user_s3_presigned_url.php 20261213_174502_EF.mp4")));
    // The track came in two steps (its address, then itself) and fed the map.
    EXPECT_TRUE(RequestPaths().contains(
        QStringLiteral("/app/user_s3_presigned_url.php 20261213_174502_E.gps")));
    EXPECT_GT(panel()->gpsTrack().samples.size(), 5u);
    EXPECT_GT(view_->mapPane()->livePositions(), 5);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(RecordedSim, LocalRecordingsPlayAndACutOneIsRepairedFirst) {
    const QString whole = CopyToLocal(QStringLiteral("20261215_093012_NF"));
    ASSERT_FALSE(whole.isEmpty());
    // Cut where a camera that lost power would have stopped writing.
    const QString cut = CopyToLocal(QStringLiteral("20261215_101500_EF"),
                                    QFileInfo(QStringLiteral(TAMSORIN_SIM_MEDIA_DIR "/") +
                                              kFamilyCar + "/20261215_101500_EF.mp4")
                                            .size() *
                                        2 / 3);
    ASSERT_FALSE(cut.isEmpty());
    const qint64 cutSize = QFileInfo(cut).size();
    OpenSignedIn();
    SelectCamera(kFamilyCar);
    files()->RescanLocal();

    Open(kLocalTab, QStringLiteral("20261215_093012_NF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    EXPECT_EQ(panel()->source(), CDispCtrlDlg::kSourceLocal);
    EXPECT_TRUE(panel()->speedButton()->isVisible());
    ASSERT_TRUE(WaitEnd()) << messages_.join("|").toStdString();

    Close();
    Open(kLocalTab, QStringLiteral("20261215_101500_EF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    ASSERT_TRUE(WaitEnd()) << messages_.join("|").toStdString();
    EXPECT_GE(player()->positionMs(), 3000);
    EXPECT_NE(QFileInfo(cut).size(), cutSize) << "the repaired recording replaced the cut one";
    const QByteArray probe =
        RunTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                 QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"), cut});
    EXPECT_FALSE(probe.isEmpty()) << "ffprobe reads the repaired file";
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(RecordedSim, KeysPauseStepAndSeekAndSnapshotsAndPrintsAreExact) {
    ASSERT_FALSE(CopyToLocal(QStringLiteral("20261215_093012_NF")).isEmpty());
    OpenSignedIn();
    SelectCamera(kFamilyCar);
    files()->RescanLocal();
    Open(kLocalTab, QStringLiteral("20261215_093012_NF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    ASSERT_TRUE(WaitUntil([&] { return player()->positionMs() >= 1000; }));

    // Space pauses; capture and print become possible.
    QTest::keyClick(panel(), Qt::Key_Space);
    EXPECT_EQ(panel()->playing(), 0);
    EXPECT_TRUE(player()->IsPaused());
    EXPECT_TRUE(panel()->button(CDispCtrlDlg::kIdCapture)->isEnabled());
    EXPECT_TRUE(panel()->button(CDispCtrlDlg::kIdPrint)->isEnabled());

    // Seeks and steps land on pictures 40 ms apart (25 per second).
    QTest::keyClick(panel(), Qt::Key_Home);
    EXPECT_EQ(player()->positionMs(), 0);
    QTest::keyClick(panel(), Qt::Key_PageDown);
    const int64_t last = player()->positionMs();
    EXPECT_GE(last, 9880) << "the last picture of a 10 s recording";
    QTest::keyClick(panel(), Qt::Key_Right);
    EXPECT_EQ(player()->positionMs(), last) << "nothing after the last picture";
    QTest::keyClick(panel(), Qt::Key_PageUp);
    EXPECT_EQ(player()->positionMs(), 0);
    QTest::keyClick(panel(), Qt::Key_Right);
    QTest::keyClick(panel(), Qt::Key_Right);
    EXPECT_EQ(player()->positionMs(), 80);
    QTest::keyClick(panel(), Qt::Key_Left);
    EXPECT_EQ(player()->positionMs(), 40);
    ASSERT_TRUE(WaitUntil([&] { return panel()->timeBar()->Pos() == 40; }));

    const PicturePtr picture = player()->CurrentPicture();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width % 4, 0);

    // Snapshots: the picture as BMP (exact size) and as JPEG (decodable, same size).
    QTemporaryDir out;
    QString chosen;
    SetSaveFilePicker([&](QWidget*, const QString&, const QString& start, const QString& filter) {
        EXPECT_TRUE(start.endsWith(QStringLiteral("/20261215_093012_NF")));
        EXPECT_TRUE(filter.contains(QStringLiteral("*.bmp")));
        return chosen;
    });
    chosen = out.filePath(QStringLiteral("shot.bmp"));
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdCapture), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(QFileInfo(chosen).size(), qint64(picture->width) * picture->height * 3 + 54);
    chosen = out.filePath(QStringLiteral("shot"));  // no extension: a JPEG named .jpg
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdCapture), Qt::LeftButton);
    QTest::qWait(50);
    const QByteArray ppm =
        RunTool(QStringLiteral("djpeg"), {out.filePath(QStringLiteral("shot.jpg"))});
    ASSERT_FALSE(ppm.isEmpty());
    EXPECT_TRUE(ppm.startsWith(
        QStringLiteral("P6\n%1 %2\n").arg(picture->width).arg(picture->height).toLatin1()))
        << ppm.left(20).toStdString();

    // Printing to a PDF: the page carries the recording's time at the paused position.
    const QString pdf = out.filePath(QStringLiteral("print.pdf"));
    SetDialogHandler([&](QDialog* dialog) {
        auto* print = qobject_cast<QPrintDialog*>(dialog);
        if (!print)
            return int(QDialog::Rejected);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdPrint), Qt::LeftButton);
    const QByteArray text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains("2026-12-15 09:30:12")) << text.toStdString();

    // Space again plays on from there.
    QTest::keyClick(panel(), Qt::Key_Space);
    EXPECT_EQ(panel()->playing(), 1);
    EXPECT_FALSE(panel()->button(CDispCtrlDlg::kIdCapture)->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return player()->positionMs() > 500; }));
}

// "Export GPS track..." from the local list's row menu and from the picture's right-click menu:
// the save question starts in the recordings folder under the recording's name, the file
// gpsbabel reads back is the track, and failures are shown, never written half.
TEST_F(RecordedSim, GpsTrackExportsFromTheLocalListAndThePanel) {
    ASSERT_FALSE(CopyToLocal(QStringLiteral("20261215_093012_NF")).isEmpty());
    QFile::remove(App().movePath + "/20261215_093012_N.gps");
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(TAMSORIN_SIM_MEDIA_DIR "/") + kFamilyCar + "/20261215_093012_N.gps",
        App().movePath + "/20261215_093012_N.gps"));
    // A recording whose track is missing.
    ASSERT_FALSE(CopyToLocal(QStringLiteral("20261215_101500_EF")).isEmpty());
    const QStringList expected = ExpectedPoints();
    ASSERT_EQ(expected.size(), 11);

    OpenSignedIn();
    SelectCamera(kFamilyCar);
    files()->RescanLocal();
    emit files()->tabButton(kLocalTab)->clicked();

    QTemporaryDir out;
    QString chosen;
    QStringList asked;
    SetSaveFilePicker(
        [&](QWidget*, const QString& title, const QString& start, const QString& filter) {
            asked << start;
            EXPECT_EQ(title, "Export GPS track...");
            EXPECT_EQ(filter, "GPX 1.1 (*.gpx);;KML (*.kml)");
            return chosen;
        });
    CVekListCtrl* list = files()->listCtrl(kLocalTab);
    CVekMenu* rowMenu = files()->localMenu();
    auto exportRow = [&](const QString& name) {
        const int row = RowOf(kLocalTab, name);
        ASSERT_GE(row, 0);
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, r.center());
        ASSERT_TRUE(WaitUntil([&] { return rowMenu->isVisible(); }));
        EXPECT_EQ(rowMenu->itemText(0), "Export GPS track...");
        QTest::mouseClick(rowMenu, Qt::LeftButton, {}, QPoint(20, 11));
        QTest::qWait(50);
    };

    // No suffix typed: GPX, as the first filter.
    chosen = out.filePath(QStringLiteral("from-list"));
    exportRow(QStringLiteral("20261215_093012_NF"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], App().movePath + "/20261215_093012_NF.gpx");
    EXPECT_EQ(BabelPoints(out.filePath(QStringLiteral("from-list.gpx")), "gpx"), expected);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // No track beside the recording: said so, and no question asked.
    exportRow(QStringLiteral("20261215_101500_EF"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(messages_,
              QStringList({"This recording has no GPS positions with a time to export."}));
    messages_.clear();

    // The panel of the playing recording: a right click around the picture opens the menu, one
    // on the picture still zooms.
    Open(kLocalTab, QStringLiteral("20261215_093012_NF"));
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    ASSERT_TRUE(WaitUntil([&] { return panel()->gpsTrack().samples.size() == 11; }));
    int menuClicks = 0;
    auto exportPicture = [&] {
        // Through the window, as the desktop delivers it: that is where Qt makes the context
        // menu event of a right click. Each at another spot, so two are never a double click.
        // Under load Xvfb may hand the focus back to the main window just after the menu
        // opened, which closes it as a click elsewhere would; a user would click again.
        QWidget* top = player()->window();
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            QTest::mouseClick(
                top->windowHandle(), Qt::RightButton, {},
                panel()->mapTo(top, QPoint(panel()->width() / 3 + 40 * menuClicks++, 4)));
            shown = WaitUntil(
                [&] { return panel()->trackMenu() && panel()->trackMenu()->isVisible(); }, 3000);
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(player()->zoomLevel(), 0);
        QTest::mouseClick(panel()->trackMenu(), Qt::LeftButton, {}, QPoint(20, 11));
        QTest::qWait(50);
    };
    QWidget* top = player()->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      player()->mapTo(top, player()->rect().center()));
    ASSERT_TRUE(WaitUntil([&] { return player()->zoomLevel() > 0; }));
    EXPECT_FALSE(panel()->trackMenu() && panel()->trackMenu()->isVisible());
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      player()->mapTo(top, player()->rect().center()));
    ASSERT_TRUE(WaitUntil([&] { return player()->zoomLevel() == 0; }));
    chosen = out.filePath(QStringLiteral("from-picture.kml"));
    exportPicture();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], App().movePath + "/20261215_093012_NF.gpx");
    EXPECT_EQ(BabelPoints(chosen, "kml"), expected);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // A folder that is not there: the message names the file; nothing is left behind.
    chosen = out.filePath(QStringLiteral("gone/track.gpx"));
    exportPicture();
    EXPECT_EQ(
        messages_,
        QStringList({QStringLiteral("The GPS track could not be saved to \"%1\".").arg(chosen)}));
    EXPECT_FALSE(QDir(out.filePath(QStringLiteral("gone"))).exists());
}

}  // namespace

namespace {

// A clip of the playing recording: I marks its start, O its end (one before the other is
// refused), Ctrl+E shows the span and the original's verdict, the save question picks the
// file, and ffprobe reads what was written; through the picture's menu a failed save is said
// and leaves nothing. A camera's recording starts without marks and is cut from its copy.
TEST_F(RecordedSim, ClipMarkedWithIAndOIsExportedWithCtrlE) {
    const QString name = QStringLiteral("20261215_093012_NF");
    ASSERT_FALSE(CopyToLocal(name).isEmpty());
    for (const char* ext : {".gps", ".3gf"}) {
        const QString track = QStringLiteral("/20261215_093012_N") + QLatin1String(ext);
        QFile::remove(App().movePath + track);
        ASSERT_TRUE(QFile::copy(QStringLiteral(TAMSORIN_SIM_MEDIA_DIR "/") + kFamilyCar + track,
                                App().movePath + track));
    }
    OpenSignedIn();
    SelectCamera(kFamilyCar);
    files()->RescanLocal();
    Open(kLocalTab, name);
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();

    ASSERT_TRUE(WaitUntil([&] { return player()->positionMs() >= 2100; }));
    QTest::keyClick(panel(), Qt::Key_I);
    const int64_t in = panel()->markInMs();
    ASSERT_GE(in, 2100);
    ASSERT_LT(in, 5000);
    EXPECT_TRUE(panel()->clipStatus().startsWith(QStringLiteral("I 0:0")))
        << panel()->clipStatus().toStdString();
    // An end before the start is refused and said.
    QTest::keyClick(panel(), Qt::Key_Space);
    QTest::keyClick(panel(), Qt::Key_Home);
    QTest::keyClick(panel(), Qt::Key_O);
    EXPECT_EQ(panel()->markOutMs(), -1);
    EXPECT_EQ(panel()->clipStatus(), "The end mark can't come before the start mark.");
    QTest::keyClick(panel(), Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return player()->positionMs() >= in + 3000; }));
    QTest::keyClick(panel(), Qt::Key_O);
    const int64_t out = panel()->markOutMs();
    ASSERT_GE(out, in + 3000);
    EXPECT_TRUE(panel()->clipStatus().contains(QStringLiteral("  O 0:0")));

    // The clip starts at the key frame at or before I, as ffprobe finds them in the recording.
    int64_t key = -1;
    const QByteArray packets =
        RunTool(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                 "-of", "csv=p=0", App().movePath + "/" + name + ".mp4"});
    for (const QByteArray& line : packets.split('\n')) {
        const QList<QByteArray> cells = line.trimmed().split(',');
        const int64_t ms = cells.size() == 2 ? std::llround(cells[0].toDouble() * 1000) : -1;
        if (ms >= 0 && ms <= in && cells[1].startsWith('K'))
            key = std::max(key, ms);
    }
    ASSERT_GE(key, 1000);
    QTemporaryDir dir;
    QStringList asked, shown;
    QString chosen = dir.filePath(QStringLiteral("20261215_093015_NF"));
    SetSaveFilePicker([&](QWidget*, const QString&, const QString& start, const QString& filter) {
        asked << start;
        EXPECT_EQ(filter, "MP4 (*.mp4)");
        return chosen;
    });
    SetDialogHandler([&](QDialog* d) {
        auto* clip = qobject_cast<CClipExportDlg*>(d);
        if (!clip)
            return int(QDialog::Rejected);
        shown << clip->spanText() << clip->verdictText();
        clip->ChangeTarget();
        return int(QDialog::Accepted);
    });
    QTest::keyClick(panel(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 2) << messages_.join("|").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Start " + CClipExportDlg::TimeText(key)))
        << shown[0].toStdString();
    EXPECT_EQ(shown[1], "Original: not altered");
    // Offered under the recording's name moved on by the clip's start, in the recordings folder.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], App().movePath + QString::asprintf("/20261215_0930%02d_NF.mp4",
                                                           int(12 + (key + 500) / 1000)));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    const QString mp4 = chosen + ".mp4";
    ASSERT_TRUE(QFileInfo::exists(mp4));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("20261215_093015_N.gps")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("20261215_093015_N.3gf")));
    EXPECT_EQ(panel()->clipStatus(), "Clip saved: 20261215_093015_NF.mp4");

    const QJsonObject probe =
        QJsonDocument::fromJson(
            RunTool(QStringLiteral("ffprobe"),
                    {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", mp4}))
            .object();
    QStringList types;
    for (const QJsonValue& s : probe.value("streams").toArray())
        types << s.toObject().value("codec_type").toString();
    EXPECT_EQ(types, QStringList({"video", "audio"}));
    const QJsonObject format = probe.value("format").toObject();
    EXPECT_NEAR(format.value("start_time").toString().toDouble(), 0, 0.001);
    const QJsonObject video = probe.value("streams").toArray().at(0).toObject();
    EXPECT_NEAR(video.value("duration").toString().toDouble(), (out - key + 40) / 1000.0, 0.001);
    EXPECT_NEAR(format.value("duration").toString().toDouble(), (out - key + 40) / 1000.0, 0.1);
    const QByteArray first =
        RunTool(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                 "-read_intervals", "%+#1", "-of", "csv=p=0", mp4});
    EXPECT_TRUE(first.trimmed().startsWith("0.000000,K")) << first.toStdString();

    // The picture's menu offers it too; a folder that is not there is said, nothing written.
    QWidget* top = player()->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      panel()->mapTo(top, QPoint(panel()->width() / 2, 4)));
    ASSERT_TRUE(
        WaitUntil([&] { return panel()->trackMenu() && panel()->trackMenu()->isVisible(); }));
    ASSERT_EQ(panel()->trackMenu()->count(), 2);
    EXPECT_EQ(panel()->trackMenu()->itemText(1), "Export clip...");
    chosen = dir.filePath(QStringLiteral("gone/clip.mp4"));
    QTest::mouseClick(panel()->trackMenu(), Qt::LeftButton, {},
                      QPoint(20, CVekMenu::ItemHeight + 11));
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_TRUE(messages_[0].startsWith(
        QStringLiteral("The clip could not be saved to \"%1\".").arg(chosen)))
        << messages_.join("|").toStdString();
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("gone"))).exists());
    messages_.clear();

    // A camera's recording starts without marks and is cut from its downloaded copy, with the
    // track that came with it; without marks the clip is the whole recording.
    Close();
    Open(kCameraTab, name);
    EXPECT_EQ(panel()->markInMs(), -1);
    EXPECT_EQ(panel()->markOutMs(), -1);
    EXPECT_EQ(panel()->clipStatus(), "");
    ASSERT_TRUE(WaitShowing()) << messages_.join("|").toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        return !player()->recorded().completeFile().empty() &&
               panel()->gpsTrack().samples.size() == 11;
    }));
    const QString copy = QString::fromStdString(player()->recorded().completeFile());
    EXPECT_FALSE(copy.startsWith(App().movePath));
    shown.clear();
    chosen = dir.filePath(QStringLiteral("camera/20261215_093012_NF.mp4"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("camera"))));
    QTest::keyClick(panel(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 2) << messages_.join("|").toStdString();
    // 250 pictures, the last at 9.92 s.
    EXPECT_TRUE(shown[0].startsWith("Start 0:00.0    End 0:09.9")) << shown[0].toStdString();
    EXPECT_EQ(shown[1], "Original: not altered");
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("camera"))).entryList(QDir::Files),
              QStringList({"20261215_093012_N.gps", "20261215_093012_NF.mp4"}));
    QFile gps(dir.filePath(QStringLiteral("camera/20261215_093012_N.gps")));
    ASSERT_TRUE(gps.open(QIODevice::ReadOnly));
    GpsTrack cut;
    ParseGpsTrack(gps.readAll().toStdString(), cut);
    // One fix a second; the one at 10 s comes after the last picture.
    EXPECT_EQ(cut.samples.size(), 10u);
    const QByteArray frames =
        RunTool(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                 "stream=nb_read_packets", "-of", "csv=p=0", chosen});
    EXPECT_EQ(frames.trimmed(), "250");
    // The downloaded copy goes with the recording.
    Close();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

}  // namespace
