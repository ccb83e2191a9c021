#pragma once

#include <memory>

#include "SoundQueue.h"

class QAudioSink;
class QIODevice;

// The sound device: a Qt Multimedia sink in pull mode reading from a SoundQueue. UI thread only
// (the sink needs an event loop); the queue is what crosses threads. The sink is fed only real
// sound: when the queue runs dry it stops asking, and the queue's refill hook wakes it again.
class AudioOutput {
public:
    explicit AudioOutput(SoundQueue& queue);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device at the format nearest to the stream's (16-bit; the
    // device's own rate and channel count when it can't take the stream's) and publishes it in the
    // queue. false with one trace line when there is no device; pictures go on regardless.
    // Already open for the same stream: true at once; for another stream it reopens.
    bool Open(int sampleRate, int channels);
    void Close();  // stops the sink, clears the queue and its format; safe when closed
    bool IsOpen() const;

private:
    SoundQueue& queue_;
    SoundFormat requested_;  // what Open was asked for while open
    std::unique_ptr<QIODevice> reader_;
    std::unique_ptr<QAudioSink> sink_;
};
