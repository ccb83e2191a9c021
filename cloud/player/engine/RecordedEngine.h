#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "player/engine/PlayerEngine.h"

class QObject;
class SoundQueue;

// What one recorded run plays and whom it tells.
struct RecordedStart {
    // A path on disk, or the https:// address of a camera's or the cloud's copy of a recording.
    std::string address;
    // Local files: check the box structure first; a cut recording is repaired, then played.
    bool verify = false;
    // Off: only the first video stream is read and nothing is decoded for the sound queue, so a
    // recording without sound plays too (the G-sensor dialog's player).
    bool sound = true;
    int run = 0;               // tag of every WM_PLAYMSG of this run
    QObject* owner = nullptr;  // receives WM_PLAYMSG
    // Extra trusted CA bundle for https addresses (setup.ini [service] ca_file); empty = system.
    std::string caFile;
    // Where a downloaded recording is kept while it plays; removed when the run stops.
    std::filesystem::path tempDir;
};

// Playback of a recorded file. A reader thread indexes the file (position, size, time stamp and
// key flag of every packet; the data stays on disk) while a pacing thread shows the pictures by
// their time stamps and feeds the sound queue at normal speed. Pause, stepping both ways, seeking
// and the speed are commands the pacing thread carries out; the calls below wait for it, so when
// StepFrame or a paused SeekTo returns, the sink has the new picture and WM_PLAYMSG 2 is posted.
//
// WM_PLAYMSG (wParam, lParam), each with PlayRunTag{run}:
//   0, duration in ms        the first picture is ready
//   1, 0                     the last picture was shown: the engine paused itself
//   1, error (negative)      reading the file failed
//   2, position in ms        a picture was shown (playing, step, seek)
//   3, position in ms        how far the reader has indexed (at most ten times a second)
//   4, error (negative)      the file or address could not be opened; -1: it failed the box
//                            check
// Time stamps are milliseconds from the start of the recording, 64-bit inside the engine.
//
// Thread rule: every public call on the UI thread.
class RecordedEngine {
public:
    RecordedEngine(PlayerSink& sink, SoundQueue& sound);
    ~RecordedEngine();
    RecordedEngine(const RecordedEngine&) = delete;
    RecordedEngine& operator=(const RecordedEngine&) = delete;

    // Starts the reader and pacing threads; false (traced) when they can't be created.
    bool Start(RecordedStart start);
    // Breaks off any open, download or read, joins both threads, removes a downloaded copy.
    // Safe when idle.
    void Stop();
    bool IsRunning() const;

    void Pause(bool on);
    bool IsPaused() const;
    // One picture forward or back (pauses first). Back decodes from the key frame before it and
    // keeps the pictures of that group, so further steps back decode nothing.
    void StepFrame(bool backward);
    // The picture at ms (the last one that starts at or before it), decoded from the key frame
    // before it; playing resumes from there unless paused.
    void SeekTo(int64_t ms);
    // 0 half, 1 normal, 2 double, 3 four times; sound only at normal speed.
    void SetSpeed(int index);
    int speed() const;

    int64_t durationMs() const;
    int64_t positionMs() const;  // of the picture shown, -1 before the first
    // The reader reached the end of the file.
    bool indexComplete() const;
    // The whole recording as a file on disk, for saving a part of it: the local path, or the
    // downloaded copy once its download has ended without an error. Empty otherwise. The copy
    // is removed by Stop.
    std::string completeFile() const;
    // Statistics for tests and benchmarks.
    uint64_t picturesShown() const;
    uint64_t picturesDecoded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
