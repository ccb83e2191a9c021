#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "player/present/Picture.h"

class QObject;
class SoundQueue;
class StreamSource;
struct AVFrame;
struct GpsPacket;

// Payload of every WM_PLAYMSG: the run that posted it, so a message of a stream that was already
// stopped never acts on the next one.
struct PlayRunTag {
    int run = 0;
};

// Where the read thread hands what it produced. Called on the read thread only.
class PlayerSink {
public:
    virtual ~PlayerSink() = default;
    // A decoded picture; the sink presents it without blocking for long.
    virtual void OnPicture(PicturePtr picture) = 0;
    // The stream's sound, known once it is open: the sound device may be opened for it.
    virtual void OnAudioFormat(int run, int sampleRate, int channels) = 0;
    // Recorded playback caught up with its reader (the window shows "WAIT") or went on again.
    virtual void OnWaiting(int run, bool waiting) {
        (void)run;
        (void)waiting;
    }
};

// What one run plays and whom it tells.
struct PlayerStart {
    std::string address;  // rtmps:// address of a camera's live stream
    bool live = true;
    QString cameraTag;         // the camera's serial number, handed back with "no GPS" notices
    int run = 0;               // tag of every WM_PLAYMSG of this run
    QObject* owner = nullptr;  // receives WM_PLAYMSG
    QObject* gpsReceiver = nullptr;  // receives WM_GPSDATA
};

// The player's read thread for a live stream: opens the source, decodes pictures into the sink
// as they arrive (no queue, for the lowest delay), converts sound into the sound queue when the
// queue has a device format, and posts GPS positions. The owner and the GPS receiver must
// outlive the run: Stop() joins the thread, and the window that owns the engine stops it before
// it or its siblings go.
//
// Thread rule: Start and Stop on the UI thread; everything else in the .cpp runs on the read
// thread; the interrupt flag is the only thing both touch.
class PlayerEngine {
public:
    PlayerEngine(PlayerSink& sink, SoundQueue& sound);
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    // Starts the read thread; false (traced) when it can't be created.
    bool Start(PlayerStart start);
    // Breaks off any open or read at once and joins the thread. Safe when idle.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

    // Read-thread statistics, for the window's tests and benchmarks.
    uint64_t picturesDecoded() const { return pictures_.load(); }

private:
    void Run();
    int Connect(StreamSource& source);
    void OnVideo(const struct AVPacket* packet);
    void OnAudio(const struct AVPacket* packet);
    void OnGps(const GpsPacket& gps);
    void PostPlayMsg(int code, int64_t value);

    static int InterruptCallback(void* opaque);

    PlayerSink& sink_;
    SoundQueue& sound_;
    PlayerStart start_;  // Written by Start before the thread exists; read by the thread.
    std::thread thread_;
    std::atomic<bool> running_{false};  // cleared by Stop: the read thread must end
    std::atomic<uint64_t> pictures_{0};

    struct State;  // Only touched by the read thread.
    std::unique_ptr<State> state_;
};
