#pragma once

#include <memory>

#include "CDraw.h"

class QWidget;

// Owns the presenter of one player window and chooses its kind once per process: OpenGL when the
// display probe finds a usable context, raster otherwise or when setup.ini [player] presenter is
// "raster" ("opengl" skips the probe, "auto" or empty is the default).
class CDrawDisp {
public:
    CDrawDisp();
    ~CDrawDisp();
    CDrawDisp(const CDrawDisp&) = delete;
    CDrawDisp& operator=(const CDrawDisp&) = delete;

    // UI thread. Probe bits: kProbeOpenGl when an OpenGL 2 / GLES 2 context can be made current.
    static constexpr int kProbeOpenGl = 1;
    static int ProbeDisplay();

    // UI thread: creates the presenter for window; its format code, 0 = failed.
    int Create(QWidget* window, int width, int height);
    CDraw* draw() const { return draw_.get(); }
    // "opengl" or "raster" after Create; empty before.
    const char* kind() const;

private:
    std::unique_ptr<CDraw> draw_;
    bool gl_ = false;
};
