/*
 * Keeps one display connection and counts coloured pixels along sampled rows, then compares later
 * counts with a stored one. Open() has to succeed first, because the reads use the connection and
 * screen size it stores. Baseline() comes next; without it WaitForPicture() measures growth from
 * zero.
 */
#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

namespace {

// Between two reads of the screen: fine enough next to times of hundreds of milliseconds, and
// the reading stays a few per cent of one core.
constexpr auto kPollInterval = std::chrono::milliseconds(4);
// A pixel whose brightest and darkest channels are this far apart is coloured.
constexpr int kColourSpread = 64;

}  // namespace

ScreenWatch::~ScreenWatch() {
    if (display_)
        XCloseDisplay(display_);
}

bool ScreenWatch::Open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return false;
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    return width_ > 0 && height_ > 0;
}

int ScreenWatch::CountColoured() {
    const Window root = DefaultRootWindow(display_);
    int coloured = 0;
    for (int i = 0; i < kRows; ++i) {
        // Takes the middle of each of kRows equal bands: a height of 1080 gives rows 33, 101 and
        // so on down to 1046.
        const int y = (2 * i + 1) * height_ / (2 * kRows);
        XImage* row = XGetImage(display_, root, 0, y, unsigned(width_), 1, AllPlanes, ZPixmap);
        if (!row)
            continue;
        for (int x = 0; x < width_; ++x) {
            const unsigned long p = XGetPixel(row, x, 0);
            // Shifting by the mask's trailing zeros brings the channel down to bit 0: mask
            // 0xff0000 shifts by 16 and gives 0 to 255.
            const int r = int((p & row->red_mask) >> __builtin_ctzl(row->red_mask));
            const int g = int((p & row->green_mask) >> __builtin_ctzl(row->green_mask));
            const int b = int((p & row->blue_mask) >> __builtin_ctzl(row->blue_mask));
            if (std::max({r, g, b}) - std::min({r, g, b}) >= kColourSpread)
                ++coloured;
        }
        XDestroyImage(row);
    }
    ++polls_;
    return coloured;
}

void ScreenWatch::Baseline() {
    baseline_ = CountColoured();
}

std::optional<ScreenWatch::Clock::time_point> ScreenWatch::WaitForPicture(
    std::chrono::milliseconds timeout, const std::atomic<bool>* stop) {
    // A twentieth of the pixels read: 16 * 1920 / 20 = 1536 on a screen 1920 wide.
    const int needed = kRows * width_ / 20;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && !(stop && *stop)) {
        // Taken before the read, so the reported time leaves out how long the read itself lasts.
        const auto at = Clock::now();
        if (CountColoured() - baseline_ >= needed)
            return at;
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}
