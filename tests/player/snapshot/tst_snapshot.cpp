/*
 * Checks the way from a YUV picture to a still image: conversion to packed RGB rows, saving as BMP
 * or JPEG, the date and time caption, and printing to a PDF page. The pictures are drawn here in
 * known colours, and the results are read back with Qt and with command line tools, which must be
 * installed. Refusals are judged by the returned false, by the files left in the folder and by the
 * text in the trace. The fixture gives each test its own folder and trace path, and main sets up
 * the Qt application before the tests run.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "ProcessGuards.h"
#include "player/snapshot/Snapshot.h"
#include "settings/Settings.h"

namespace {

// Limited-range BT.601 Y, U, V of the quadrant colours.
struct Yuv {
    uint8_t y, u, v;
};
// Pure colours: every RGB channel is near 0 or 255, so a swapped channel is off by far more than
// the tolerances used below.
constexpr Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};

// A picture in four solid quadrants: red | green over blue | white. Any flip, mirror, swapped
// channel or sheared row shows up at the quadrants' centres.
Picture Quadrants(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.data.resize(Picture::BytesFor(width, height));
    // With an odd size the middle column and row go to the right and bottom: width 161 has 80
    // columns on the left and 81 on the right.
    auto colour = [&](int x, int y) {
        const bool right = x >= width / 2, bottom = y >= height / 2;
        return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.y()[y * width + x] = colour(x, y).y;
    for (int y = 0; y < p.chromaHeight(); ++y)
        for (int x = 0; x < p.chromaWidth(); ++x) {
            // A chroma sample covers two by two pixels and takes the colour of the top left one.
            // At width 163 the halves meet at 81, so sample 40 gives pixel 81 the left colour; the
            // checks stay away from that seam.
            const Yuv c = colour(x * 2, y * 2);
            p.u()[y * p.chromaWidth() + x] = c.u;
            p.v()[y * p.chromaWidth() + x] = c.v;
        }
    return p;
}

// Grain that no encoder squeezes into a few kilobytes.
Picture Noise(int width, int height) {
    Picture p = Quadrants(width, height);
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        // The unsigned product wraps by rule, and the fixed start gives the same grain each time.
        state = state * 1103515245 + 12345;
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps. The values run from 16 to 235, the luma range of limited-range video.
        p.data[i] = uint8_t(16 + (state >> 16) % 220);
    }
    return p;
}

// Checks the quadrant centres of a decoded image against the colours, within tolerance.
void ExpectQuadrants(const QImage& image, int tolerance) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    const struct {
        int x, y;
        QColor colour;
        const char* name;
    } spots[] = {{w / 4, h / 4, Qt::red, "top left red"},
                 {w * 3 / 4, h / 4, Qt::green, "top right green"},
                 {w / 4, h * 3 / 4, Qt::blue, "bottom left blue"},
                 {w * 3 / 4, h * 3 / 4, Qt::white, "bottom right white"}};
    // The tolerance holds for each channel by itself. Callers allow 3 for BMP, 12 for JPEG and 20
    // for a rendered page.
    for (const auto& s : spots) {
        const QColor got = image.pixelColor(s.x, s.y);
        EXPECT_NEAR(got.red(), s.colour.red(), tolerance) << s.name;
        EXPECT_NEAR(got.green(), s.colour.green(), tolerance) << s.name;
        EXPECT_NEAR(got.blue(), s.colour.blue(), tolerance) << s.name;
    }
}

// A file that can't be opened gives the same empty array as an empty one.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each byte goes through uint8_t first, since a plain char may be negative and would fill the
// upper bits. The size 6220854 is stored as 36 EC 5E 00, and its EC is such a byte. The byte at +
// 3 must lie inside the array.
uint32_t Le32(const QByteArray& b, int at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // App() is shared by the tests, so the path is kept here and put back in TearDown;
        // otherwise later traces would go to a folder that is gone.
        oldTrace_ = App().tracePath;
        App().tracePath = dir_.filePath("trace.txt");
    }
    void TearDown() override { App().tracePath = oldTrace_; }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString TraceText() const { return QString::fromUtf8(ReadFile(Path("trace.txt"))); }
    // Files in the folder other than the trace.
    QStringList Leftovers(const QString& folder) const {
        // Hidden files count, as a temporary file may have such a name, but folders don't. QDir
        // sorts by name, so the lists can be compared as they are.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("trace.txt");
        return names;
    }
    QTemporaryDir dir_;
    QString oldTrace_;
};

TEST_F(SnapshotTest, PictureToRgb24OrdersChannelsAndRows) {
    const Picture picture = Quadrants(64, 48);
    const auto rgb = PictureToRgb24(picture, false);
    const auto bgr = PictureToRgb24(picture, true);
    ASSERT_TRUE(rgb && bgr);
    // The rows are packed without padding: 64 * 48 * 3 = 9216 bytes in both layouts.
    ASSERT_EQ(rgb->data.size(), 64u * 48 * 3);
    ASSERT_EQ(bgr->data.size(), 64u * 48 * 3);
    EXPECT_FALSE(rgb->bgrBottomUp);
    EXPECT_TRUE(bgr->bgrBottomUp);
    // First row of the RGB picture is the top (red); first row of the BGR one is the bottom
    // (blue), stored B, G, R.
    EXPECT_GT(rgb->data[0], 240);
    EXPECT_LT(rgb->data[2], 15);
    EXPECT_GT(bgr->data[0], 240);
    EXPECT_LT(bgr->data[2], 15);
    // And each is the other flipped, channel for channel.
    const size_t row = 64 * 3;
    for (int y = 0; y < 48; ++y)
        for (size_t x = 0; x < row; x += 3) {
            const uint8_t* a = &rgb->data[y * row + x];
            // Row y of one picture is row 47 - y of the other, with the first and third channel
            // exchanged.
            const uint8_t* b = &bgr->data[(47 - y) * row + x];
            ASSERT_EQ(a[0], b[2]);
            ASSERT_EQ(a[1], b[1]);
            ASSERT_EQ(a[2], b[0]);
        }
}

TEST_F(SnapshotTest, InvalidPictureGivesNothing) {
    Picture empty;
    EXPECT_FALSE(PictureToRgb24(empty, false));
    Picture shortData = Quadrants(16, 16);
    // The size still says 16 x 16, which needs 256 luma and 2 * 64 chroma bytes, 384 in all; with
    // 100 bytes the conversion must refuse instead of reading past the end.
    shortData.data.resize(100);
    EXPECT_FALSE(PictureToRgb24(shortData, true));

    EXPECT_FALSE(SaveSnapshot(Path("x.bmp"), shortData));
    EXPECT_FALSE(QFile::exists(Path("x.bmp")));
    EXPECT_TRUE(TraceText().contains("[CDispCtrlDlg::OnBnClickedCapture("));
    EXPECT_TRUE(TraceText().contains("GetImage Failed."));
}

// BMP sizes with and without row padding, and the pixels as a BMP reader sees them.
struct BmpCase {
    int width, height;
    // 54 bytes of headers plus the rows, each rounded up to a multiple of 4. A row of 161 pixels
    // has 483 bytes and takes 484.
    qint64 fileSize;
};

class BmpSizes : public SnapshotTest, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(BmpSizes, FileSizeAndPixels) {
    const BmpCase c = GetParam();
    const QString path = Path("snap.bmp");
    ASSERT_TRUE(SaveSnapshot(path, Quadrants(c.width, c.height)));
    const QByteArray bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), c.fileSize);
    EXPECT_TRUE(bytes.startsWith("BM"));
    // The header is checked field by field: whole size, start of the pixels, length of the info
    // header, width, height and size of the pixel data. The positive height means that the bottom
    // row is stored first.
    EXPECT_EQ(Le32(bytes, 2), uint32_t(c.fileSize));
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 18), uint32_t(c.width));
    EXPECT_EQ(Le32(bytes, 22), uint32_t(c.height));
    EXPECT_EQ(Le32(bytes, 34), uint32_t(c.fileSize - 54));

    QImage image(path, "BMP");
    ASSERT_EQ(image.size(), QSize(c.width, c.height));
    ExpectQuadrants(image, 3);
    // The last pixel of every row, where a missing pad would shear the picture first.
    for (int y : {0, c.height / 4, c.height * 3 / 4, c.height - 1}) {
        // Green is 255 in both right-hand colours, so it is the red channel that tells the upper
        // half from the lower.
        const QColor expected = y < c.height / 2 ? Qt::green : Qt::white;
        EXPECT_NEAR(image.pixelColor(c.width - 1, y).green(), expected.green(), 3) << y;
        EXPECT_NEAR(image.pixelColor(c.width - 1, y).red(), expected.red(), 3) << y;
    }

    // A second reader, independent of Qt; BMP3 is its name for the variant with the 40-byte info
    // header.
    QProcess identify;
    identify.start("identify", {"-format", "%m %w %h", path});
    ASSERT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(identify.readAllStandardOutput().trimmed(),
              QStringLiteral("BMP3 %1 %2").arg(c.width).arg(c.height).toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpSizes,
                         ::testing::Values(BmpCase{1920, 1080, 6220854},       // no padding
                                           BmpCase{161, 121, 484 * 121 + 54},  // odd: 1 byte
                                           BmpCase{162, 90, 488 * 90 + 54},    // 2 bytes
                                           BmpCase{163, 60, 492 * 60 + 54}));  // 3 bytes

TEST_F(SnapshotTest, JpegDecodesWithItsSizeAndColours) {
    const QString path = Path("snap.jpg");
    ASSERT_TRUE(SaveSnapshot(path, Quadrants(320, 180)));
    const QByteArray bytes = ReadFile(path);
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8")) << "JPEG start of image";

    QProcess djpeg;
    djpeg.start("djpeg", {"-pnm", path});
    ASSERT_TRUE(djpeg.waitForFinished(30000));
    ASSERT_EQ(djpeg.exitCode(), 0) << djpeg.readAllStandardError().constData();
    const QByteArray ppm = djpeg.readAllStandardOutput();
    // P6 is the colour form of PPM, so this line checks at once that the JPEG has colour and the
    // right size.
    ASSERT_TRUE(ppm.startsWith("P6\n320 180\n255\n")) << ppm.left(20).constData();
    QImage image;
    ASSERT_TRUE(image.loadFromData(ppm, "PPM"));
    ExpectQuadrants(image, 12);
}

// The path's extension decides: exactly "bmp" is a BMP, everything else a JPEG.
TEST_F(SnapshotTest, ExtensionChoosesTheFormat) {
    // Case matters, and only the last extension counts: a.bmp.jpg is a JPEG and a.jpg.bmp a BMP.
    const struct {
        const char* name;
        const char* magic;
    } rows[] = {{"a.bmp", "BM"},       {"a.jpg", "\xFF\xD8"}, {"a", "\xFF\xD8"},
                {"a.BMP", "\xFF\xD8"}, {"a.png", "\xFF\xD8"}, {"a.bmp.jpg", "\xFF\xD8"},
                {"a.jpg.bmp", "BM"}};
    const Picture picture = Quadrants(32, 16);
    for (const auto& r : rows) {
        ASSERT_TRUE(SaveSnapshot(Path(r.name), picture)) << r.name;
        EXPECT_TRUE(ReadFile(Path(r.name)).startsWith(r.magic)) << r.name;
    }
}

TEST_F(SnapshotTest, UnwritablePlaceGivesFalseAndNoFile) {
    const Picture picture = Quadrants(32, 16);
    // A folder that is a file (root may write anywhere else), and a target that is a folder.
    QFile blocker(Path("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.jpg"));
    for (const QString& path :
         {Path("notafolder/snap.bmp"), Path("missing/snap.jpg"), Path("taken.jpg")}) {
        EXPECT_FALSE(SaveSnapshot(path, picture)) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(Path("taken.jpg")).isDir());
    // Only files are listed, so the folder taken.jpg is not expected here, but a temporary file
    // left by a failed save would show.
    EXPECT_EQ(Leftovers(dir_.path()), QStringList{"notafolder"});
    EXPECT_EQ(ReadFile(Path("notafolder")), QByteArray());
    EXPECT_GE(TraceText().count("Image File Open Failed."), 2);
}

TEST_F(SnapshotTest, OverwriteLeavesNoTemporaryFile) {
    const QString path = Path("snap.bmp");
    ASSERT_TRUE(SaveSnapshot(path, Quadrants(64, 32)));
    ASSERT_TRUE(SaveSnapshot(path, Quadrants(32, 16)));
    // The second picture is smaller on purpose: 1590 bytes after 6198, so a remainder of the first
    // would show in the size. Rows of 96 bytes need no padding.
    EXPECT_EQ(ReadFile(path).size(), 32 * 16 * 3 + 54);
    EXPECT_EQ(Leftovers(dir_.path()), QStringList{"snap.bmp"});
}

TEST_F(SnapshotTest, FailedWriteKeepsTheOldFileWhole) {
    for (const char* name : {"snap.bmp", "snap.jpg"}) {
        const QString path = Path(name);
        // The first save is small, 822 bytes as a BMP, and makes the file that the failed save
        // must leave alone.
        ASSERT_TRUE(SaveSnapshot(path, Quadrants(16, 16)));
        const QByteArray before = ReadFile(path);
        {
            FileSizeLimit limit(4096);
            // As a BMP this picture needs 691254 bytes, far over 4096. The JPEG passes the limit
            // only because grain compresses badly; plain quadrants might fit.
            EXPECT_FALSE(SaveSnapshot(path, Noise(640, 360))) << name;
        }
        // The same bytes as before: the failed save may neither shorten the old file nor write
        // into it.
        EXPECT_EQ(ReadFile(path), before) << name;
    }
    EXPECT_EQ(Leftovers(dir_.path()), (QStringList{"snap.bmp", "snap.jpg"}));
    EXPECT_EQ(TraceText().count("Image File Write Failed."), 2);
}

TEST(CaptionText, Table) {
    // Berlin skips 02:00-03:00 on 2016-03-27; the camera's clock does not.
    ZoneGuard zone("Europe/Berlin");
    // The caption is the start time in the name plus the position in whole seconds, so 12999 ms
    // adds 12. A negative position counts as 0, and what follows the time, such as _NF, is
    // ignored. Names of the wrong shape and dates or times that don't exist give an empty caption.
    // In 2016+825 a number parser that accepts signs would read the month and day fields without
    // complaint, yet the name must be refused.
    const struct {
        const char* name;
        int64_t positionMs;
        const char* caption;
    } rows[] = {
        {"20160825_123045_N", 12000, "2016-08-25 12:30:57"},
        {"20160825_123045_N", 12999, "2016-08-25 12:30:57"},
        {"20160825_123045_NF", 0, "2016-08-25 12:30:45"},
        {"20160825_123045", 0, "2016-08-25 12:30:45"},
        {"20161231_235959_N", 1000, "2017-01-01 00:00:00"},
        {"20160131_235950_E", 15000, "2016-02-01 00:00:05"},
        {"20160228_235959_N", 1000, "2016-02-29 00:00:00"},
        {"20150228_235959_N", 1000, "2015-03-01 00:00:00"},
        {"20160327_015959_N", 1000, "2016-03-27 02:00:00"},
        {"20161030_025959_N", 1000, "2016-10-30 03:00:00"},
        {"20160825_123045_N", -5000, "2016-08-25 12:30:45"},
        {"", 0, ""},
        {"2016082_123045_N", 0, ""},
        {"20161325_123045_N", 0, ""},
        {"20160230_120000_N", 0, ""},
        {"20160825_246000_N", 0, ""},
        {"20160825_126000_N", 0, ""},
        {"20160825-123045_N", 0, ""},
        {"2016O825_123045_N", 0, ""},
        {"2016+825_123045_N", 0, ""},
        {"x20160825_123045", 0, ""},
        {"20160825_12304", 0, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CaptionText(QString::fromLatin1(r.name), r.positionMs),
                  QString::fromLatin1(r.caption))
            << r.name << " at " << r.positionMs;
}

class PrintTest : public SnapshotTest {
protected:
    void SetUpPrinter(QPrinter& printer, const QString& pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Coordinates start at the corner of the paper instead of inside the margins, which lets
        // the picture span the whole width.
        printer.setFullPage(true);
    }
    // The program's output; nullopt when it did not run or failed.
    static std::optional<QString> Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        // The exit code means something only after a normal exit, so a crash is checked for first.
        // A program that can't start ends up here too.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(PrintTest, PdfPageHoldsThePictureAndCaption) {
    const QString pdf = Path("print.pdf");
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, pdf);
    const QString caption = CaptionText("20160825_123045_N", 12000);
    ASSERT_TRUE(PrintSnapshot(printer, Quadrants(320, 180), caption));

    // value_or turns a tool that failed into empty text, so the check fails with a message instead
    // of reading an empty optional.
    EXPECT_TRUE(Run("pdftotext", {pdf, "-"}).value_or("").contains("2016-08-25 12:30:57"));
    const QString info = Run("pdfinfo", {pdf}).value_or("");
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+TamsorinImage"))) << info.toStdString();
    // The line break after the 1 keeps 10 or more pages from matching.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();

    // The rendered page: the picture spans the page's width, upright and unmirrored, a little
    // above the middle of the page.
    ASSERT_TRUE(Run("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, Path("page")}));
    // With -singlefile the tool adds no page number to the name, only the .png.
    const QImage page(Path("page.png"));
    ASSERT_FALSE(page.isNull());
    const int w = page.width(), h = page.height();
    // Page pixels for each unit of the picture, whose 320 units fill the width. A page of 331 x
    // 468 pixels gives 1.034, a top near 119 and a strip 186 pixels high.
    const double scale = double(w) / 320;
    // 180 units high, its top 90 + 180 * 9 / 16 - 90 + 10 = 111 units above the page's centre.
    const double top = h / 2.0 - 111 * scale;
    const QImage picture = page.copy(0, int(top), w, int(180 * scale));
    ExpectQuadrants(picture, 20);
    EXPECT_EQ(page.pixelColor(w / 2, h - 5), QColor(Qt::white))
        << "the page below the picture is blank";
}

TEST_F(PrintTest, PageThatCannotStartIsTraced) {
    QPrinter printer;
    // The folder is never made, so the PDF can't be opened and the print job fails at its start.
    SetUpPrinter(printer, Path("missing/print.pdf"));
    EXPECT_FALSE(PrintSnapshot(printer, Quadrants(32, 16), "2016-08-25 12:30:57"));
    EXPECT_TRUE(TraceText().contains("[CDispCtrlDlg::OnBnClickedPrint("));
    EXPECT_TRUE(TraceText().contains("Print Start Failed."));
}

TEST_F(PrintTest, NoPictureNoPrint) {
    QPrinter printer;
    SetUpPrinter(printer, Path("print.pdf"));
    // The caption is not empty, so the refusal comes from the picture alone. It must come before
    // the output is opened, or a PDF would be left behind.
    EXPECT_FALSE(PrintSnapshot(printer, Picture{}, "x"));
    EXPECT_FALSE(QFile::exists(Path("print.pdf")));
    EXPECT_TRUE(TraceText().contains("GetImage Failed."));
}

}  // namespace

// Printing needs fonts, so a GUI application; no screen is needed, even when listing the tests.
int main(int argc, char** argv) {
    // A platform chosen by the caller is kept. The variable must be set before the application
    // object is made, because that is when Qt loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Made after GoogleTest has taken its own flags out of argv, and alive until the last test has
    // run.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
