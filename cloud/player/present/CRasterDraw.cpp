#include "CRasterDraw.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <atomic>

#include "FrameMailbox.h"
#include "PresenterWidget.h"
#include "RepaintLink.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// A converted picture and how to show it. A null image is black (Clear). The drawing thread
// already cut the crop out and scaled it to the widget's size, so painting is a plain copy.
struct RasterFrame {
    QImage image;
    int flipFlags = 0;
};

}  // namespace

struct CRasterDraw::Shared {
    OneSlotMailbox<RasterFrame> mailbox;
    RepaintLink link;
    // The widget's size in device pixels, written by the UI thread on every resize.
    std::atomic<int> targetWidth{0};
    std::atomic<int> targetHeight{0};
};

namespace {

class RasterView : public QWidget {
public:
    RasterView(QWidget* window, std::shared_ptr<CRasterDraw::Shared> shared)
        : QWidget(window), shared_(std::move(shared)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        shared_->link.Attach(this);
    }
    void resizeEvent(QResizeEvent*) override {
        const qreal dpr = devicePixelRatioF();
        shared_->targetWidth = qRound(width() * dpr);
        shared_->targetHeight = qRound(height() * dpr);
    }
    ~RasterView() override { shared_->link.Detach(this); }

protected:
    bool event(QEvent* event) override {
        if (event->type() == RepaintLink::EventType()) {
            update();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        if (std::optional<RasterFrame> frame = shared_->mailbox.Take())
            shown_ = std::move(*frame);
        QPainter painter(this);
        if (shown_.image.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // A frame made before the last resize is stretched until the next one comes.
        if (shown_.image.size() != size() * devicePixelRatioF())
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (shown_.flipFlags & kFlipLeftRight) {
            painter.translate(width(), 0);
            painter.scale(-1, 1);
        }
        if (shown_.flipFlags & kFlipUpDown) {
            painter.translate(0, height());
            painter.scale(1, -1);
        }
        painter.drawImage(QRectF(rect()), shown_.image);
    }

private:
    std::shared_ptr<CRasterDraw::Shared> shared_;
    RasterFrame shown_;  // UI thread: kept for repaints until the next frame.
};

}  // namespace

void CRasterDraw::SwsDeleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

CRasterDraw::CRasterDraw() : shared_(std::make_shared<Shared>()) {}

CRasterDraw::~CRasterDraw() {
    delete widget_.data();
}

int CRasterDraw::Create(QWidget* window, int width, int height) {
    if (!window)
        return 0;
    delete widget_.data();
    auto* view = new RasterView(window, shared_);
    PlaceInWindow(view);
    widget_ = view;
    return kFormatRgb32;
}

QWidget* CRasterDraw::Widget() {
    return widget_.data();
}

int CRasterDraw::Resize(int width, int height) {
    // Each picture carries its own size; the scaler follows it at the next Draw.
    return width > 0 && height > 0 ? 1 : 0;
}

int CRasterDraw::Draw(PicturePtr picture, const QRect& crop, int flipFlags) {
    if (!picture || !picture->valid() || !shared_->link.Attached())
        return 0;
    // The shown part, on even coordinates so the chroma planes line up with it.
    QRect part = ShownPart(crop, picture->width, picture->height);
    part.setLeft(part.left() & ~1);
    part.setTop(part.top() & ~1);
    const int srcWidth = part.width();
    const int srcHeight = part.height();
    // Converted and scaled in one pass straight to the widget's size: the UI thread then only
    // copies, and no full-size RGB picture is made when the window is smaller.
    int dstWidth = shared_->targetWidth;
    int dstHeight = shared_->targetHeight;
    if (dstWidth <= 0 || dstHeight <= 0) {
        dstWidth = srcWidth;
        dstHeight = srcHeight;
    }
    QImage image(dstWidth, dstHeight, QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    {
        std::lock_guard lock(scalerMutex_);
        if (!scaler_ || scalerKey_ != QRect(srcWidth, srcHeight, dstWidth, dstHeight)) {
            scaler_.reset(sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_YUV420P, dstWidth,
                                         dstHeight, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr));
            if (!scaler_)
                return 0;
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            // Limited-range YUV in, full-range RGB out.
            sws_setColorspaceDetails(scaler_.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
            scalerKey_ = QRect(srcWidth, srcHeight, dstWidth, dstHeight);
        }
        const int cw = picture->chromaWidth();
        const size_t chromaOffset = size_t(part.top() / 2) * cw + size_t(part.left() / 2);
        const uint8_t* const source[4] = {
            picture->y() + size_t(part.top()) * picture->width + size_t(part.left()),
            picture->u() + chromaOffset, picture->v() + chromaOffset, nullptr};
        const int sourceStride[4] = {picture->width, cw, cw, 0};
        uint8_t* const target[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int targetStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(scaler_.get(), source, sourceStride, 0, srcHeight, target, targetStride) !=
            dstHeight)
            return 0;
    }
    if (shared_->mailbox.Put(RasterFrame{std::move(image), flipFlags}))
        shared_->link.Request();
    return 1;
}

int CRasterDraw::Clear() {
    if (shared_->mailbox.Put(RasterFrame{}))
        shared_->link.Request();
    return 1;
}

int CRasterDraw::UpdateTarget() {
    if (!widget_)
        return 0;
    widget_->setGeometry(widget_->parentWidget()->rect());
    return 1;
}

int CRasterDraw::Present() {
    if (widget_)
        widget_->update();
    return 1;
}
