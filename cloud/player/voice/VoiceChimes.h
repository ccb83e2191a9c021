#pragma once

#include <array>
#include <cstdint>

// One capture buffer of the voice: 512 signed 16-bit little-endian samples, 8 kHz mono (64 ms).
constexpr int kMicSampleRate = 8000;
constexpr int kMicBufferBytes = 1024;
using MicBuffer = std::array<uint8_t, kMicBufferBytes>;
using Chime = std::array<MicBuffer, 3>;

// The two chimes the car hears around a talk: three buffers each, made once on first use.
const Chime& StartChime();
const Chime& StopChime();

// Which buffers of a talk the microphone is heard in. A talk begins with ten buffers of silence
// and the start chime, and a stop request is followed by ten buffers of silence and the stop
// chime before the talk may close. Slots are used from 10 down to 1.
class VoiceSequence {
public:
    enum class Step { Send, Close };

    // Slots 5, 4 and 3 the start chime, the others silence.
    void Start();
    // Slots 8, 7 and 6 the stop chime, the others silence; the talk closes after them.
    void Stop();
    // What to do with a filled capture buffer: Send (buffer may have been replaced by a chime or
    // silence), or Close (the stop sequence is over; the buffer is not sent).
    Step Next(MicBuffer& buffer);

    int countdown() const { return countdown_; }
    bool stopping() const { return stopping_; }

private:
    std::array<const MicBuffer*, 11> slots_{};  // [1..10]; null is silence
    int countdown_ = 0;
    bool stopping_ = false;
};
