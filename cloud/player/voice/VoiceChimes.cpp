/*
 * Synthesises the two chimes and decides, buffer by buffer, what a talk sends. Start and Stop lay
 * out a sequence in slots_ and set the countdown; Next is then called once per captured buffer and
 * replaces it with a chime part or silence until the countdown is over. After that the microphone
 * passes through unchanged, or, following Stop, the talk is told to close.
 */
#include "VoiceChimes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Two notes of 96 ms each, with short ramps so that neither note clicks.
Chime MakeChime(double firstHz, double secondHz) {
    // 1,536 samples, so each note has 768 and the second begins in the middle of the second
    // buffer.
    constexpr int kSamples = 3 * kMicBufferBytes / 2;
    constexpr int kNote = kSamples / 2;
    constexpr int kRamp = 64;  // 8 ms
    Chime chime{};
    for (int i = 0; i < kSamples; ++i) {
        const int n = i % kNote;
        const double hz = i < kNote ? firstHz : secondHz;
        // Rises from 0 at n = 0 through 0.5 at n = 32 to 1 at n = 64, and falls back to 0 at n =
        // 767.
        const double ramp = std::min({1.0, n / double(kRamp), (kNote - 1 - n) / double(kRamp)});
        const double v = 0.35 * ramp * std::sin(2 * std::numbers::pi * hz * n / kMicSampleRate);
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        // Sample 600 goes to buffer 1, at byte (600 - 512) * 2 = 176.
        MicBuffer& b = chime[size_t(i) / (kMicBufferBytes / 2)];
        const size_t at = size_t(i % (kMicBufferBytes / 2)) * 2;
        b[at] = uint8_t(uint16_t(s) & 0xFF);
        b[at + 1] = uint8_t(uint16_t(s) >> 8);
    }
    return chime;
}

}  // namespace

const Chime& StartChime() {
    static const Chime chime = MakeChime(1046.5, 1318.5);  // rising: the car is listening
    return chime;
}

const Chime& StopChime() {
    static const Chime chime = MakeChime(1318.5, 1046.5);  // falling: the talk is over
    return chime;
}

void VoiceSequence::Start() {
    stopping_ = false;
    slots_.fill(nullptr);
    // The chime is a function static, so the pointers kept in slots_ stay valid after this
    // returns.
    const Chime& c = StartChime();
    slots_[5] = &c[0];
    slots_[4] = &c[1];
    slots_[3] = &c[2];
    // Next sends five silent buffers (10 to 6), the chime (5 to 3), then two silent ones.
    countdown_ = 10;
}

void VoiceSequence::Stop() {
    // Stop may come during the start sequence; what is left of that is dropped.
    slots_.fill(nullptr);
    const Chime& c = StopChime();
    slots_[8] = &c[0];
    slots_[7] = &c[1];
    slots_[6] = &c[2];
    stopping_ = true;
    countdown_ = 10;
}

VoiceSequence::Step VoiceSequence::Next(MicBuffer& buffer) {
    if (countdown_ > 0) {
        const MicBuffer* slot = slots_[size_t(countdown_)];
        --countdown_;
        if (slot)
            buffer = *slot;
        else
            buffer.fill(0);
        return Step::Send;
    }
    if (stopping_) {
        // Cleared so that Close is returned once, on the eleventh call after Stop.
        stopping_ = false;
        return Step::Close;
    }
    return Step::Send;
}
