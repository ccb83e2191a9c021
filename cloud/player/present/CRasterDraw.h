#pragma once

#include <QPointer>
#include <memory>
#include <mutex>

#include "CDraw.h"

struct SwsContext;

// Presenter without OpenGL: the drawing thread converts the shown part of each picture to 32-bit
// RGB (BT.601, limited range) at the widget's size in one pass; the UI thread copies it.
class CRasterDraw : public CDraw {
public:
    CRasterDraw();
    ~CRasterDraw() override;
    CRasterDraw(const CRasterDraw&) = delete;
    CRasterDraw& operator=(const CRasterDraw&) = delete;

    int Create(QWidget* window, int width, int height) override;
    QWidget* Widget() override;
    int Resize(int width, int height) override;
    int Draw(PicturePtr picture, const QRect& crop, int flipFlags) override;
    int Clear() override;
    int UpdateTarget() override;
    int Present() override;

    struct Shared;

private:
    struct SwsDeleter {
        void operator()(SwsContext* context) const;
    };

    std::shared_ptr<Shared> shared_;  // Also held by the widget.
    QPointer<QWidget> widget_;        // UI thread.
    std::mutex scalerMutex_;
    std::unique_ptr<SwsContext, SwsDeleter> scaler_;  // Guarded by scalerMutex_, as is its key.
    QRect scalerKey_;  // source size as the position, target size as the size
};
