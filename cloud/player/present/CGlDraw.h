#pragma once

#include <QPointer>
#include <memory>

#include "CDraw.h"

// Presenter on OpenGL 2+ / OpenGL ES 2+: the Y, U and V planes go up as three one-channel
// textures, a fragment shader converts BT.601 limited-range YUV to RGB and the GPU scales.
// Zoom window and flips are texture coordinates.
class CGlDraw : public CDraw {
public:
    CGlDraw();
    ~CGlDraw() override;
    CGlDraw(const CGlDraw&) = delete;
    CGlDraw& operator=(const CGlDraw&) = delete;

    int Create(QWidget* window, int width, int height) override;
    QWidget* Widget() override;
    int Resize(int width, int height) override;
    int Draw(PicturePtr picture, const QRect& crop, int flipFlags) override;
    int Clear() override;
    int UpdateTarget() override;
    int Present() override;

    // Whether the current OpenGL context can build the presenter's shaders (the display probe
    // asks this of a throw-away context).
    static bool ShadersBuild();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;  // Also held by the widget.
    QPointer<QWidget> widget_;        // UI thread.
};
