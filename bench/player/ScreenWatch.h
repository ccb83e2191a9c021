#pragma once

#include <atomic>
#include <chrono>
#include <optional>

typedef struct _XDisplay Display;

// Tells when a stream's first picture reaches the X screen, the same way for every player: rows
// spread over the whole root window are read every few milliseconds and their strongly coloured
// pixels counted (the test pattern is almost all colour; the viewer's skin, a black video window
// and a loading animation are not). The picture is there once that count has grown by a twentieth
// of the pixels read since Baseline().
//
// One thread at a time: it keeps its own connection to the display.
class ScreenWatch {
public:
    using Clock = std::chrono::steady_clock;

    ScreenWatch() = default;
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Connects to $DISPLAY; false when there is none.
    bool Open();
    // Remembers what the screen shows now.
    void Baseline();
    // Polls until the picture is on screen: the time of the read that saw it; nullopt on timeout
    // or when stop is set.
    std::optional<Clock::time_point> WaitForPicture(std::chrono::milliseconds timeout,
                                                    const std::atomic<bool>* stop = nullptr);
    int polls() const { return polls_; }

private:
    int CountColoured();

    static constexpr int kRows = 16;
    Display* display_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int baseline_ = 0;
    int polls_ = 0;
};
