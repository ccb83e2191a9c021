#include "player/snapshot/Snapshot.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <jpeglib.h>
#include <libswscale/swscale.h>
}

#include "settings/Settings.h"

namespace {

constexpr int kBmpHeaderSize = 54;

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPointer = std::unique_ptr<SwsContext, SwsDeleter>;

void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Rows padded to four bytes, as every BMP reader expects: a width whose row is not a multiple
// of four would otherwise come out sheared.
std::vector<uint8_t> EncodeBmp(const Rgb24Image& image) {
    const size_t row = size_t(image.width) * 3;
    const size_t paddedRow = (row + 3) & ~size_t(3);
    const size_t pixelBytes = paddedRow * size_t(image.height);
    std::vector<uint8_t> out(kBmpHeaderSize + pixelBytes, 0);
    uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLe32(h + 2, uint32_t(out.size()));
    PutLe32(h + 10, kBmpHeaderSize);
    PutLe32(h + 14, 40);
    PutLe32(h + 18, uint32_t(image.width));
    PutLe32(h + 22, uint32_t(image.height));  // positive: bottom row first
    PutLe16(h + 26, 1);
    PutLe16(h + 28, 24);
    PutLe32(h + 34, uint32_t(pixelBytes));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(h + kBmpHeaderSize + paddedRow * size_t(y), image.data.data() + row * size_t(y),
                    row);
    return out;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg ends the process on an error unless told otherwise: come back here instead.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Plain data only between setjmp and longjmp, so nothing is skipped that needs destroying.
bool EncodeJpegRaw(const Rgb24Image& image, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t row = size_t(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(image.data.data() + row * info.next_scanline);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool EncodeJpeg(const Rgb24Image& image, std::vector<uint8_t>& out) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeJpegRaw(image, &buffer, &size);
    if (ok && buffer)
        out.assign(buffer, buffer + size);
    std::free(buffer);  // jpeg_mem_dest's buffer is the caller's to free, on failure too
    return ok && !out.empty();
}

}  // namespace

std::optional<Rgb24Image> PictureToRgb24(const Picture& picture, bool bgrBottomUp) {
    if (!picture.valid())
        return std::nullopt;
    const int w = picture.width, h = picture.height;
    SwsPointer scaler(sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h,
                                     bgrBottomUp ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
    if (!scaler)
        return std::nullopt;
    // Limited-range BT.601 in, full-range RGB out, as the screen shows it.
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);

    // swscale's fast paths write whole blocks of pixels, past the end of a tight row: convert
    // into rows with room to spare, then pack them.
    const size_t row = size_t(w) * 3;
    const size_t wideRow = (row + 63) & ~size_t(63);
    std::vector<uint8_t> wide(wideRow * size_t(h) + 256);
    // Its readers may likewise look a little past a plane's last row: copy the planes into
    // padded rows too.
    const int cw = picture.chromaWidth(), ch = picture.chromaHeight();
    const size_t lumaStride = (size_t(w) + 63) & ~size_t(63);
    const size_t chromaStride = (size_t(cw) + 63) & ~size_t(63);
    const size_t lumaBytes = lumaStride * size_t(h), chromaBytes = chromaStride * size_t(ch);
    std::vector<uint8_t> planes(lumaBytes + 2 * chromaBytes + 256);
    for (int y = 0; y < h; ++y)
        std::memcpy(&planes[lumaStride * size_t(y)], picture.y() + size_t(w) * size_t(y),
                    size_t(w));
    for (int y = 0; y < ch; ++y) {
        std::memcpy(&planes[lumaBytes + chromaStride * size_t(y)],
                    picture.u() + size_t(cw) * size_t(y), size_t(cw));
        std::memcpy(&planes[lumaBytes + chromaBytes + chromaStride * size_t(y)],
                    picture.v() + size_t(cw) * size_t(y), size_t(cw));
    }
    const uint8_t* const source[4] = {planes.data(), planes.data() + lumaBytes,
                                      planes.data() + lumaBytes + chromaBytes, nullptr};
    const int sourceStride[4] = {int(lumaStride), int(chromaStride), int(chromaStride), 0};
    uint8_t* const target[4] = {wide.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(wideRow), 0, 0, 0};
    if (sws_scale(scaler.get(), source, sourceStride, 0, h, target, targetStride) != h)
        return std::nullopt;

    Rgb24Image image;
    image.width = w;
    image.height = h;
    image.bgrBottomUp = bgrBottomUp;
    image.data.resize(row * size_t(h));
    for (int y = 0; y < h; ++y) {
        const int from = bgrBottomUp ? h - 1 - y : y;
        std::memcpy(image.data.data() + row * size_t(y), wide.data() + wideRow * size_t(from), row);
    }
    return image;
}

bool SaveSnapshot(const QString& path, const Picture& picture) {
    const char* function = "CDispCtrlDlg::OnBnClickedCapture";
    const bool bmp = QFileInfo(path).suffix() == QLatin1String("bmp");
    const std::optional<Rgb24Image> image = PictureToRgb24(picture, bmp);
    if (!image) {
        Trace(function, __LINE__, "GetImage Failed.\n");
        return false;
    }
    std::vector<uint8_t> bytes;
    if (bmp) {
        bytes = EncodeBmp(*image);
    } else if (!EncodeJpeg(*image, bytes)) {
        Trace(function, __LINE__, "JPEG encoding failed.\n");
        return false;
    }
    // Written beside the target and renamed over it at the end, so a full disk or a crash
    // leaves no half picture (and an older file of that name stays whole).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Trace(function, __LINE__, "Image File Open Failed.\n");
        return false;
    }
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()) ||
        !file.commit()) {
        Trace(function, __LINE__, "Image File Write Failed. %s\n",
              file.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

QString CaptionText(const QString& recordingName, int64_t positionMs) {
    if (recordingName.size() < 15 || recordingName[8] != QLatin1Char('_'))
        return {};
    for (int i = 0; i < 15; ++i) {
        if (i != 8 &&
            !(recordingName[i] >= QLatin1Char('0') && recordingName[i] <= QLatin1Char('9')))
            return {};
    }
    const QDate date = QDate::fromString(recordingName.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(recordingName.mid(9, 6), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid())
        return {};
    // The camera's clock has no daylight-saving jumps: count on a plain calendar.
    const QDateTime start(date, time, Qt::UTC);
    return start.addSecs(std::max<int64_t>(positionMs, 0) / 1000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool PrintSnapshot(QPrinter& printer, const Picture& picture, const QString& caption) {
    const char* function = "CDispCtrlDlg::OnBnClickedPrint";
    const std::optional<Rgb24Image> rgb = PictureToRgb24(picture, false);
    if (!rgb) {
        Trace(function, __LINE__, "GetImage Failed.\n");
        return false;
    }
    const int w = rgb->width, h = rgb->height;
    const QImage image(rgb->data.data(), w, h, w * 3, QImage::Format_RGB888);

    printer.setDocName(QStringLiteral("TamsorinImage"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        Trace(function, __LINE__, "Print Start Failed.\n");
        return false;
    }
    // The picture's W x H units fitted into the printable area with one scale for both axes,
    // the picture's centre on the area's centre.
    const double pageWidth = printer.width(), pageHeight = printer.height();
    const double scale = std::min(pageWidth / w, pageHeight / h);
    painter.translate(pageWidth / 2, pageHeight / 2);
    painter.scale(scale, scale);
    painter.translate(-w / 2, -h / 2);

    // Raised a little above the centre, with the caption just over its top-left corner.
    const int top = h / 2 - h * 9 / 16;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, top - 10, w, h), image);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(18);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, top - 30, w, 20), Qt::AlignLeft | Qt::AlignTop, caption);

    if (!painter.end()) {
        printer.abort();
        Trace(function, __LINE__, "Print End Failed.\n");
        return false;
    }
    return true;
}
