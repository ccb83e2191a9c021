/*
 * Demuxes an MP4 recording from front to back and keeps the position, size, times and key flag of
 * its packets instead of their data. Open picks the streams; each ReadNext then hands at most one
 * packet to Append, until the end of the file or MarkComplete marks the index complete. Append
 * keeps the video in two views: file order in video_ and keys_, and sorted show times in order_,
 * with orderIndex_ leading back to file order. The lookups search these tables under mutex_, so
 * they see an appended packet either whole or not at all.
 */
#include "RecordedIndex.h"

#include <algorithm>

#include "StreamSource.h"
#include "settings/Settings.h"

namespace {

constexpr const char* kTraceFunction = "CDispWnd::AvConnect";
// A packet larger than this is a damaged table, not a picture.
constexpr int kMaxPacketSize = 64 * 1024 * 1024;

bool HasScheme(const std::string& address) {
    return address.find("://") != std::string::npos;
}

}  // namespace

RecordedIndex::RecordedIndex() = default;

RecordedIndex::~RecordedIndex() {
    Close();
    // These are copies of the streams' parameters, so they outlive Close and go only with the
    // index itself.
    avcodec_parameters_free(&videoParams_);
    avcodec_parameters_free(&audioParams_);
}

// Both calls null their pointer, so a second Close does nothing. The tables stay filled and can
// still be queried, while ReadNext returns AVERROR(EINVAL) from here on.
void RecordedIndex::Close() {
    if (format_) {
        // A reader of our own (AVFMT_FLAG_CUSTOM_IO) stays with its owner.
        avformat_close_input(&format_);
    }
    av_packet_free(&packet_);
}

int64_t RecordedIndex::ToMs(int64_t ts, AVRational base) const {
    // Rounds to the nearest millisecond: 3003 ticks of 1/30000 s are 100.1 ms and give 100.
    return av_rescale_q(ts, base, AVRational{1, 1000});
}

int RecordedIndex::Open(const std::string& address, AVIOContext* io,
                        const AVIOInterruptCB& interrupt, bool sound) {
    masked_ = MaskSourceAddress(address);
    packet_ = av_packet_alloc();
    AVFormatContext* format = avformat_alloc_context();
    if (!format || !packet_) {
        // Either allocation may have failed. Freeing a null context is allowed, and packet_ is
        // left for Close.
        avformat_free_context(format);
        Trace(kTraceFunction, __LINE__, "avformat_open_input failed %s\n", masked_.c_str());
        return AVERROR(ENOMEM);
    }
    // Set before opening, so that it is already in force during the reads avformat_open_input
    // makes.
    format->interrupt_callback = interrupt;
    AVDictionary* options = nullptr;
    // Recordings are MP4: no other demuxer gets to guess at what the file holds.
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    std::string url = address;
    if (io) {
        // With a reader given, the url is just a name; the bytes come from io.
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        url = "download.mp4";
    } else {
        // A path is only ever a file, whatever characters it holds; nothing it refers to may
        // open another protocol.
        if (!HasScheme(address))
            url = "file:" + address;
        // The prefix keeps a path such as "a:b.mp4" from being read as protocol "a". An address
        // with a scheme of its own is passed on unchanged, and the whitelist then refuses all but
        // file.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
    }
    int r = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // avformat_open_input frees the context itself when it fails. format_ is therefore set only
    // after success, and Close never sees a dead pointer.
    if (r < 0) {
        Trace(kTraceFunction, __LINE__, "avformat_open_input failed %s\n", masked_.c_str());
        return r;
    }
    format_ = format;
    r = avformat_find_stream_info(format_, nullptr);
    // From here on a failure leaves format_ open; Close or the destructor releases it.
    if (r < 0) {
        Trace(kTraceFunction, __LINE__, "avformat_find_stream_info failed %s\n", masked_.c_str());
        return r;
    }
    // The first match of each type wins. Attached pictures are cover art stored as a video stream,
    // so they are passed over. With sound off audioIndex_ stays -1, which no packet's stream index
    // equals.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVMediaType type = format_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex_ < 0 &&
            !(format_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videoIndex_ = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO && audioIndex_ < 0 && sound)
            audioIndex_ = static_cast<int>(i);
    }
    if (videoIndex_ < 0) {
        Trace(kTraceFunction, __LINE__, "no video stream founded %s\n", masked_.c_str());
        return AVERROR_STREAM_NOT_FOUND;
    }
    // A recording without sound is refused, as a live stream is.
    if (audioIndex_ < 0 && sound) {
        Trace(kTraceFunction, __LINE__, "no audio stream founded %s\n", masked_.c_str());
        return AVERROR_STREAM_NOT_FOUND;
    }
    const AVStream* video = format_->streams[videoIndex_];
    videoParams_ = avcodec_parameters_alloc();
    if (!videoParams_ || avcodec_parameters_copy(videoParams_, video->codecpar) < 0)
        return AVERROR(ENOMEM);
    if (audioIndex_ >= 0) {
        audioParams_ = avcodec_parameters_alloc();
        if (!audioParams_ ||
            avcodec_parameters_copy(audioParams_, format_->streams[audioIndex_]->codecpar) < 0)
            return AVERROR(ENOMEM);
    }
    // The video stream's own length is preferred. The container's is in microseconds, so
    // 12,345,678 gives 12,345 ms. When neither is known the duration stays 0.
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        durationMs_ = ToMs(video->duration, video->time_base);
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        durationMs_ = format_->duration / (AV_TIME_BASE / 1000);
    // Without a start time originMs_ stays INT64_MIN, and Append takes the time of the first key
    // frame instead.
    if (video->start_time != AV_NOPTS_VALUE)
        originMs_ = ToMs(video->start_time, video->time_base);
    // Only the two streams are read.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (int(i) != videoIndex_ && int(i) != audioIndex_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    }
    return 0;
}

// A return of 0 means a packet was read, not that the tables grew: Append may have dropped it.
// Errors other than the end of the file leave the index incomplete, so the caller can decide
// between another try and MarkComplete.
int RecordedIndex::ReadNext() {
    if (!format_)
        return AVERROR(EINVAL);
    const int r = av_read_frame(format_, packet_);
    if (r < 0) {
        if (r == AVERROR_EOF)
            MarkComplete();
        return r;
    }
    if (packet_->stream_index == videoIndex_)
        Append(packet_, true);
    else if (packet_->stream_index == audioIndex_)
        Append(packet_, false);
    // The same packet is used for each read, so its data must be released first. The entry in the
    // table holds no reference to it.
    av_packet_unref(packet_);
    return 0;
}

void RecordedIndex::Append(const AVPacket* packet, bool video) {
    // The data is read again from the file at its position, so a packet without one (or with a
    // size no table holds) can't be kept.
    if (packet->pos < 0 || packet->size <= 0 || packet->size > kMaxPacketSize)
        return;
    const AVStream* stream = format_->streams[packet->stream_index];
    // A packet with only one of its two time stamps uses that one for both; a packet with neither
    // is dropped.
    int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
    if (pts == AV_NOPTS_VALUE)
        return;
    PacketEntry e;
    e.pos = packet->pos;
    e.size = packet->size;
    // Each audio packet is marked as a key, since the flag is only examined for video.
    e.key = video ? (packet->flags & AV_PKT_FLAG_KEY) != 0 : true;

    std::lock_guard<std::mutex> lock(mutex_);
    // This makes entry 0 of video_ a key frame, so KeyAtOrBefore finds one for any index as soon
    // as a picture is stored.
    if (video && video_.empty() && !e.key)
        return;  // nothing can be shown before the first key frame
    if (originMs_ == INT64_MIN) {
        if (!video)
            return;  // sound before the first picture has no time to be played at
        originMs_ = ToMs(pts, stream->time_base);
    }
    // Times may be negative, for example for sound that begins before the video's start time: with
    // an origin of 1000 ms, a packet at 980 ms gets -20.
    e.ptsMs = ToMs(pts, stream->time_base) - originMs_;
    e.dtsMs = ToMs(dts, stream->time_base) - originMs_;
    if (!video) {
        audio_.push_back(e);
        return;
    }
    // Taken before the push_back below, so it is the place this packet is about to get.
    const size_t index = video_.size();
    // A picture shown at the same time as another one is decoded but never shown by itself.
    const auto at = std::lower_bound(order_.begin(), order_.end(), e.ptsMs);
    const bool duplicate = at != order_.end() && *at == e.ptsMs;
    if (!duplicate) {
        // Both vectors must be changed at the same place to stay parallel. orderIndex_ goes first
        // because inserting into order_ invalidates at. Pictures decoded with times 0, 120, 40, 80
        // give order_ 0, 40, 80, 120 and orderIndex_ 0, 2, 3, 1.
        orderIndex_.insert(orderIndex_.begin() + (at - order_.begin()), index);
        order_.insert(at, e.ptsMs);
    }
    video_.push_back(e);
    if (e.key) {
        keys_.push_back(index);
        lastKeyPts_ = e.ptsMs;
    }
    // With B-frames the times go back and forth, so the highest one is kept: after 0, 120, 40 it
    // is still 120.
    readPts_ = std::max(readPts_, e.ptsMs);
}

void RecordedIndex::MarkComplete() {
    std::lock_guard<std::mutex> lock(mutex_);
    complete_ = true;
}

size_t RecordedIndex::videoCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_.size();
}

size_t RecordedIndex::audioCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_.size();
}

// The entry is copied out under the lock, because a later push_back may move the whole table.
// Entries are never removed, so an index that was valid once stays valid.
bool RecordedIndex::Video(size_t i, PacketEntry& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i >= video_.size())
        return false;
    out = video_[i];
    return true;
}

bool RecordedIndex::Audio(size_t i, PacketEntry& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i >= audio_.size())
        return false;
    out = audio_[i];
    return true;
}

// Only an exact time matches. Of several packets with the same time, the one indexed first is
// found.
int64_t RecordedIndex::VideoAt(int64_t ptsMs) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::lower_bound(order_.begin(), order_.end(), ptsMs);
    if (at == order_.end() || *at != ptsMs)
        return -1;
    return int64_t(orderIndex_[size_t(at - order_.begin())]);
}

// A negative index is treated as 0. With key frames at 0, 30 and 60, index 45 gives 30 and index
// 60 gives 60.
int64_t RecordedIndex::KeyAtOrBefore(int64_t i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::upper_bound(keys_.begin(), keys_.end(), size_t(std::max<int64_t>(i, 0)));
    if (at == keys_.begin())
        return -1;
    return int64_t(*(at - 1));
}

// The search is strict, so a picture shown exactly at ms is skipped: with times 0, 40 and 80, 40
// gives 80. A false return leaves out untouched.
bool RecordedIndex::PtsAfter(int64_t ms, int64_t& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::upper_bound(order_.begin(), order_.end(), ms);
    if (at == order_.end())
        return false;
    out = *at;
    return true;
}

// lower_bound makes this strict as well: with times 0, 40 and 80, 40 gives 0, and 0 gives false.
bool RecordedIndex::PtsBefore(int64_t ms, int64_t& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::lower_bound(order_.begin(), order_.end(), ms);
    if (at == order_.begin())
        return false;
    out = *(at - 1);
    return true;
}

// With times 0, 40 and 80, 50 gives 40, and -5 falls back to 0. Only an empty table gives false.
bool RecordedIndex::PtsAtOrBefore(int64_t ms, int64_t& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (order_.empty())
        return false;
    const auto at = std::upper_bound(order_.begin(), order_.end(), ms);
    out = at == order_.begin() ? order_.front() : *(at - 1);
    return true;
}

// While reading goes on, the answer is the last time before the newest key frame. With key frames
// at 0 and 1000 and pictures at 960, 1000 and 1040 it is 960. It stays -1 until a second key frame
// is indexed.
int64_t RecordedIndex::finalPtsMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (complete_)
        return order_.empty() ? -1 : order_.back();
    // Later packets belong to the newest group, whose pictures all come at or after its key
    // frame; the key frame itself may still wait for its successors to be decoded.
    if (lastKeyPts_ < 0 || keys_.size() < 2)
        return -1;
    const auto at = std::lower_bound(order_.begin(), order_.end(), lastKeyPts_);
    return at == order_.begin() ? -1 : *(at - 1);
}

size_t RecordedIndex::keyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.size();
}

// The binary search relies on the audio times rising in file order, since Append does not sort
// them.
size_t RecordedIndex::AudioFrom(int64_t ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::lower_bound(audio_.begin(), audio_.end(), ms,
                                     [](const PacketEntry& e, int64_t v) { return e.ptsMs < v; });
    return size_t(at - audio_.begin());
}

int64_t RecordedIndex::readPtsMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPts_;
}

bool RecordedIndex::complete() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return complete_;
}
