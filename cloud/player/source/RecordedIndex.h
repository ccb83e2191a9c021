#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// Where one compressed packet of a recording lies in its file, and when it is shown. The data
// itself stays on disk and is read at pos when the packet is decoded.
struct PacketEntry {
    int64_t pos = -1;
    int32_t size = 0;
    int64_t ptsMs = 0;  // milliseconds from the start of the recording
    int64_t dtsMs = 0;
    bool key = false;
};

// The recording's demuxer and its packet tables: the first video and the first audio stream,
// every packet of both in file order, and a presentation-order view of the video packets (with
// B-frames the decoding and the showing order differ).
//
// Thread rule: Open, ReadNext and Close on the reader thread; the tables (everything below
// "Any thread") are guarded by their own mutex and may be read from any thread while the reader
// appends. The codec parameters are fixed once Open has returned 0 and live until destruction.
class RecordedIndex {
public:
    RecordedIndex();
    ~RecordedIndex();
    RecordedIndex(const RecordedIndex&) = delete;
    RecordedIndex& operator=(const RecordedIndex&) = delete;

    // Opens the recording (a path, or any name with io set to the reader of a download), reads
    // its stream information and picks the streams. 0, or a negative AVERROR; each failure is
    // traced with the masked address. A recording without sound is refused, unless sound is off:
    // then the sound stream is not even read and audioParams() is null.
    int Open(const std::string& address, AVIOContext* io, const AVIOInterruptCB& interrupt,
             bool sound = true);
    // Indexes the next packet: 0, AVERROR_EOF at the end (the index is then complete), another
    // negative AVERROR when reading failed (AVERROR_EXIT when interrupted).
    int ReadNext();
    // The reader stops here (an error it gave up on): what is indexed is all there will be.
    void MarkComplete();
    void Close();

    const AVCodecParameters* videoParams() const { return videoParams_; }
    const AVCodecParameters* audioParams() const { return audioParams_; }
    int64_t durationMs() const { return durationMs_; }

    // Any thread.
    size_t videoCount() const;
    size_t audioCount() const;
    // Entry i of a table (decoding order); false when it is not there (yet).
    bool Video(size_t i, PacketEntry& out) const;
    bool Audio(size_t i, PacketEntry& out) const;
    // The video packet shown at ptsMs, by its decoding-order index; -1 when there is none.
    int64_t VideoAt(int64_t ptsMs) const;
    // The key frame at or before decoding-order index i (-1 none).
    int64_t KeyAtOrBefore(int64_t i) const;
    // Time stamps in presentation order: the first after ms, the last before ms, the last at or
    // before ms (the first one when ms is before it). false when there is none.
    bool PtsAfter(int64_t ms, int64_t& out) const;
    bool PtsBefore(int64_t ms, int64_t& out) const;
    bool PtsAtOrBefore(int64_t ms, int64_t& out) const;
    // Pictures up to this time stamp are final in presentation order: no packet indexed later
    // can come before them (everything when the index is complete). -1 before the first key.
    int64_t finalPtsMs() const;
    // How many key frames are indexed.
    size_t keyCount() const;
    // The first audio packet at or after ms (its index; audioCount() when none yet).
    size_t AudioFrom(int64_t ms) const;
    // The time stamp of the newest video packet indexed (reading progress), -1 none.
    int64_t readPtsMs() const;
    bool complete() const;

private:
    int64_t ToMs(int64_t ts, AVRational base) const;
    void Append(const AVPacket* packet, bool video);

    AVFormatContext* format_ = nullptr;  // Only touched by the reader thread.
    AVPacket* packet_ = nullptr;         // Only touched by the reader thread.
    int videoIndex_ = -1, audioIndex_ = -1;
    AVCodecParameters* videoParams_ = nullptr;
    AVCodecParameters* audioParams_ = nullptr;
    int64_t durationMs_ = 0;
    int64_t originMs_ = INT64_MIN;  // the video start: time stamps count from here
    std::string masked_;

    mutable std::mutex mutex_;
    std::vector<PacketEntry> video_;  // Guarded by mutex_.
    std::vector<PacketEntry> audio_;  // Guarded by mutex_.
    std::vector<int64_t> order_;      // Guarded by mutex_: video time stamps, sorted
    std::vector<size_t> orderIndex_;  // Guarded by mutex_: the packet of each order_ entry
    std::vector<size_t> keys_;        // Guarded by mutex_: decoding-order indexes of key frames
    int64_t lastKeyPts_ = -1;         // Guarded by mutex_.
    int64_t readPts_ = -1;            // Guarded by mutex_.
    bool complete_ = false;           // Guarded by mutex_.
};
