#pragma once

#include <QPointer>
#include <memory>
#include <mutex>

#include "CDraw.h"

struct SwsContext;

// Presenter without OpenGL: the drawing thread converts each picture to 32-bit RGB (BT.601,
// limited range) and the UI thread stretches it over a plain widget with a smooth transform.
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
    std::unique_ptr<SwsContext, SwsDeleter> scaler_;  // Guarded by scalerMutex_, as is its size.
    int scalerWidth_ = 0;
    int scalerHeight_ = 0;
};
