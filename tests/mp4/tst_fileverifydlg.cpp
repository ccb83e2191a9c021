/*
 * Seals real recordings in a temporary folder, damages some of them, and reads the outcome back
 * from the dialog's list, progress bar and button. The dialog works through the recordings on a
 * worker thread while the test thread spins the Qt event loop in WaitFor, so the widgets have to
 * be waited for rather than read straight after show(). One test lets the run finish, the other
 * cancels it after the first recording. Both need ffmpeg and the recording writer to be runnable.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <thread>

#include "CFileVerifyDlg.h"
#include "CVekBut.h"
#include "CVekListCtrl.h"
#include "CVekMenu.h"
#include "TestMedia.h"

namespace {

using namespace testmedia;
using Bytes = std::vector<uint8_t>;

class FileVerifyDlg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for its whole life, so both are
        // static. The application is not deleted here.
        static int argc = 1;
        static char arg0[] = "tst_fileverifydlg";
        static char* argv[] = {arg0, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = fs::path(dir_.path().toStdString());
        // At 25 frames a second this is ten frames without sound, which keeps each sealing short.
        // If it fails, GoogleTest skips the test body.
        ASSERT_TRUE(MakeClip(folder_ / "clip.mp4", {.audio = false, .seconds = 0.4}));
    }
    // A sealed recording with its companions under name.
    void Record(const std::string& name) {
        // A failed assertion leaves this helper alone: the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(WriteRecording(folder_ / "clip.mp4", folder_ / (name + ".mp4")));
    }
    // Spins the event loop until pred holds (or 20 s pass).
    template <class P>
    bool WaitFor(P pred) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked again after the loop, so a condition met during the last round of events still
        // counts when the time has run out.
        return pred();
    }

    QTemporaryDir dir_;
    fs::path folder_;
};

TEST_F(FileVerifyDlg, ChecksEveryTickedRecordingAndShowsVerdicts) {
    Record("20240101_120000_NF");
    Record("20240101_120100_NR");
    Record("20240101_120200_N");
    // The companion's name lacks the lens letter, so this is the .gps file of the _NR recording.
    fs::remove(folder_ / "20240101_120100_N.gps");
    Bytes d = ReadAll(folder_ / "20240101_120200_N.mp4");
    d[d.size() / 2] ^= 1;
    WriteAll(folder_ / "20240101_120200_N.mp4", d);

    CFileVerifyDlg dlg({"20240101_120000_NF", "20240101_120100_NR", "20240101_120200_N"},
                       QString::fromStdString(folder_.string()), DefaultCameraKeys());
    EXPECT_EQ(dlg.windowTitle(), "forgery_verification");
    EXPECT_EQ(dlg.button()->text(), "str_no");
    ASSERT_EQ(dlg.list()->GetItemCount(), 3);
    EXPECT_EQ(dlg.list()->GetItemText(0, 0), "20240101_120200_N") << "reverse of the file list";
    EXPECT_EQ(dlg.list()->GetItemText(2, 0), "20240101_120000_NF");
    EXPECT_EQ(dlg.list()->ColumnText(3), ".gps");
    EXPECT_EQ(dlg.progress()->maximum(), 3);

    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.button()->text() == "str_yes"; }));
    // Rows run in reverse: row 0 is the recording with the flipped bit, whose companions then get
    // Fail, and row 1 is the one without its .gps file.
    const QStringList expected[3] = {{"Invalid", "Fail", "Fail"},
                                     {"verified", "verified", "Invalid"},
                                     {"verified", "verified", "verified"}};
    for (int row = 0; row < 3; ++row)
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(dlg.list()->GetItemText(row, col), expected[row][col - 1])
                << row << "," << col;
    EXPECT_EQ(dlg.progress()->value(), 3);
    EXPECT_EQ(dlg.percent()->text(), "100 %");
    dlg.button()->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FileVerifyDlg, CancelFinishesTheCurrentRecordingAndChecksNoMore) {
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "20240101_12000" + std::to_string(i) + "_NF";
        Record(name);
        names << QString::fromStdString(name);
    }
    CFileVerifyDlg dlg(names, QString::fromStdString(folder_.string()), DefaultCameraKeys());
    std::atomic<int> rowsDone{0};
    // Hold the worker after its first recording until Cancel has cleared the running flag.
    dlg.setAfterRowHook([&](int row) {
        // Set before the wait below, because the test thread clicks Cancel only after seeing 1;
        // set afterwards, the two threads would wait for each other.
        rowsDone = row + 1;
        while (row == 0 && dlg.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return rowsDone.load() == 1; }));
    dlg.button()->click();  // returns once the worker has ended
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.isRunning());
    EXPECT_EQ(rowsDone.load(), 1);
    // Handles what is still pending, so that a late result for rows 1 to 3 would show up in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.list()->GetItemText(0, 1), "verified") << "the recording in work was finished";
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(dlg.list()->GetItemText(row, 1), "") << row;
    EXPECT_EQ(dlg.button()->text(), "str_no");
}

}  // namespace
