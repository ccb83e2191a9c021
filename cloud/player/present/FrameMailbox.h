#pragma once

#include <mutex>
#include <optional>

#include "Picture.h"

// One slot between the thread that decodes and the UI thread that draws: a newer picture
// replaces one that was not drawn yet, so a slow screen skips pictures instead of queueing them.
class FrameMailbox {
public:
    // Any thread. Returns true when the slot was empty (a repaint must be scheduled).
    bool Put(PicturePtr picture) {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = !pending_;
        pending_ = std::move(picture);
        return wasEmpty;
    }
    // Any thread: the newest unread picture, or null.
    PicturePtr Take() {
        std::lock_guard lock(mutex_);
        return std::move(pending_);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        pending_.reset();
    }

private:
    std::mutex mutex_;
    PicturePtr pending_;  // Guarded by mutex_.
};

// The same one slot for whatever a presenter hands over with its picture (zoom window, flips, a
// converted image), so the picture and how to show it always travel together.
template <typename Frame>
class OneSlotMailbox {
public:
    // Any thread. Returns true when the slot was empty (a repaint must be scheduled).
    bool Put(Frame frame) {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = !pending_.has_value();
        pending_ = std::move(frame);
        return wasEmpty;
    }
    // Any thread: the newest unread frame, if any.
    std::optional<Frame> Take() {
        std::lock_guard lock(mutex_);
        std::optional<Frame> frame = std::move(pending_);
        pending_.reset();
        return frame;
    }

private:
    std::mutex mutex_;
    std::optional<Frame> pending_;  // Guarded by mutex_.
};
