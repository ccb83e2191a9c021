/*
 * Checks what Trace leaves in the file named by App().tracePath: a prefix with function and line
 * number, then the printf-style message, cut to a byte limit. The tests call Trace and read the
 * file straight back, so a line must have reached it when the call returns. One test makes the
 * file impossible to open and catches the line on standard error, and the last has many threads
 * write at once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <cstdio>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "settings/Settings.h"

class TraceTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        App().tracePath = home() + "/trace.txt";
    }
    QByteArray trace() const { return readFile(App().tracePath); }
};

TEST_F(TraceTest, AppendsOneLinePerCall) {
    Trace("CDispWnd::StartPlay", 42, "open %s failed(%d)\n", "rtmps://relay", -5);
    // Trace adds no line end of its own, so the next call continues on this line.
    Trace("CFileListDlg::OnTimer", 7, "no line end");
    Trace("Main", 1, "%s\n", "after");
    EXPECT_EQ(trace(), QByteArray("[CDispWnd::StartPlay(42)] open rtmps://relay failed(-5)\n"
                                  "[CFileListDlg::OnTimer(7)] no line end"
                                  "[Main(1)] after\n"));
}

TEST_F(TraceTest, ANewFileIsTheOwnersAlone) {
    // The mode is set when a file is created, so the call below must be the one that creates it.
    QFile::remove(App().tracePath);
    Trace("TraceTest", 1, "first\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(App().tracePath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(App().tracePath), QByteArray("[TraceTest(1)] first\n"));
}

TEST_F(TraceTest, EmptyMessageWritesNothing) {
    // The format is not empty but its result is, so the check for emptiness has to come after
    // formatting.
    Trace("CMainView::OnDevSel", 10, "%s", "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    Trace("CMainView::OnDevSel", 11, "");
#pragma GCC diagnostic pop
    EXPECT_FALSE(QFile::exists(App().tracePath));
}

TEST_F(TraceTest, MessageIsCutAt1023Bytes) {
    const std::string longText(3000, 'a');
    Trace("F", 1, "%s", longText.c_str());
    // The limit covers the message alone; the 7 bytes of the prefix come on top.
    EXPECT_EQ(trace(), "[F(1)] " + QByteArray(1023, 'a'));
}

TEST_F(TraceTest, CutNeverSplitsACharacter) {
    std::string text;  // 1023 bytes end in the first byte of a two-byte character
    for (int i = 0; i < 600; ++i) {
        text += "\xC3\xA9";
    }
    Trace("F", 1, "%s", text.c_str());
    const QByteArray line = trace();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString decoded = decoder.decode(line);
    EXPECT_FALSE(decoder.hasError());
    // 1023 bytes hold 511 whole characters, 1022 bytes, and half of the next; that half is
    // dropped.
    EXPECT_EQ(decoded, "[F(1)] " + QString(511, QChar(0xE9)));
}

TEST_F(TraceTest, FallsBackToStandardErrorWhenTheFileCannotBeOpened) {
    App().tracePath = home() + "/no/such/folder/trace.txt";
    const QString capture = home() + "/stderr.txt";
    std::fflush(stderr);
    // Keeps the real standard error, so that it can be put back after the descriptor is pointed at
    // the capture file.
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* sink = std::fopen(QFile::encodeName(capture).constData(), "w");
    ASSERT_NE(sink, nullptr);
    ::dup2(::fileno(sink), STDERR_FILENO);
    Trace("CTrace::Fallback", 3, "lost %d\n", 1);
    // Anything still buffered must go out before the descriptor is switched back, or it would miss
    // the capture file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(sink);
    EXPECT_EQ(readFile(capture), "[CTrace::Fallback(3)] lost 1\n");
}

TEST_F(TraceTest, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    const std::string filler(400, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest is shared by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // The same number stands at both ends of the line, so a line pieced together from
                // two writes shows up as a mismatch.
                Trace("Worker::Run", t, "%d %s %d\n", i, filler.c_str(), i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<QByteArray> lines = trace().split('\n');
    // Splitting after the final line end leaves one empty piece: 8 * 300 + 1 = 2401.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    // The thread number is matched as a single digit, which holds for at most ten threads.
    const QRegularExpression whole(
        QStringLiteral("^\\[Worker::Run\\((\\d)\\)\\] (\\d+) x{400} (\\d+)$"));
    std::vector<int> perThread(kThreads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = whole.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].left(80).toStdString();
        EXPECT_EQ(match.captured(2), match.captured(3));
        ++perThread[match.captured(1).toInt()];
    }
    // The total alone could hide a line lost by one thread and doubled by another.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(perThread[t], kLines) << "thread " << t;
    }
}
