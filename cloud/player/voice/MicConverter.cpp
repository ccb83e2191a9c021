/*
 * Converts raw device bytes to 8 kHz mono 16-bit sound and cuts it into MicBuffers. Push first
 * completes a frame left over from the last call, then runs the whole frames through
 * libswresample, or skips that step when the format already fits, and Cut fills the buffers. Two
 * remainders live between calls: partIn_ holds device bytes before conversion, part_ holds
 * finished sound after it. Setup must have succeeded before Push, and it discards both, so each
 * capture starts afresh.
 */
#include "MicConverter.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "settings/Settings.h"

void MicConverter::Deleter::operator()(SwrContext* s) const {
    swr_free(&s);
}

MicConverter::MicConverter() = default;
MicConverter::~MicConverter() = default;

bool MicConverter::Setup(int rate, int channels, Sample sample) {
    swr_.reset();
    partIn_.clear();
    partSize_ = 0;
    direct_ = false;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    switch (sample) {
        case Sample::UInt8:
            format = AV_SAMPLE_FMT_U8;
            break;
        case Sample::Int16:
            format = AV_SAMPLE_FMT_S16;
            break;
        case Sample::Int32:
            format = AV_SAMPLE_FMT_S32;
            break;
        case Sample::Float:
            format = AV_SAMPLE_FMT_FLT;
            break;
    }
    if (rate <= 0 || channels < 1 || channels > 64 || format == AV_SAMPLE_FMT_NONE) {
        Trace("MicConverter::Setup", __LINE__, "Mic. unusable device format (%d Hz, %d ch)\n", rate,
              channels);
        return false;
    }
    // The samples of all channels are interleaved, so stereo float has frames of 4 * 2 = 8 bytes.
    frameBytes_ = av_get_bytes_per_sample(format) * channels;
    if (rate == kMicSampleRate && channels == 1 && format == AV_SAMPLE_FMT_S16) {
        direct_ = true;
        return true;
    }
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, 1);
    SwrContext* made = nullptr;
    const int r = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_S16, kMicSampleRate, &in, format,
                                      rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (r < 0 || !made || swr_init(made) < 0) {
        // made may be null here, which swr_free accepts, so one branch serves all three failures.
        // swr_ takes ownership only of a converter that is ready for use.
        swr_free(&made);
        Trace("MicConverter::Setup", __LINE__, "Mic. no converter from %d Hz, %d ch\n", rate,
              channels);
        return false;
    }
    swr_.reset(made);
    return true;
}

bool MicConverter::Push(const uint8_t* data, size_t size, std::vector<MicBuffer>& out) {
    if (frameBytes_ <= 0)
        return false;
    // Whole device frames only: a frame split between two reads waits for its rest.
    std::vector<uint8_t> joined;
    if (!partIn_.empty()) {
        // joined is declared outside this block because data points into it until Push returns.
        joined = std::move(partIn_);
        joined.insert(joined.end(), data, data + size);
        data = joined.data();
        size = joined.size();
    }
    // With frames of 8 bytes, 3 bytes waiting and 18 new ones make 21: 16 are used now and 5 wait
    // in partIn_.
    const size_t whole = size - size % size_t(frameBytes_);
    partIn_.assign(data + whole, data + size);
    if (direct_)
        return Cut(data, whole, out);
    const int inFrames = int(whole / size_t(frameBytes_));
    if (inFrames == 0)
        return true;  // a null input would flush the converter
    // An upper limit that includes sound the converter still holds from earlier calls. The real
    // count is what swr_convert returns, and it may be 0.
    const int room = swr_get_out_samples(swr_.get(), inFrames);
    if (room < 0)
        return false;
    // Two bytes per mono sample; the extra two keep the vector from being empty when room is 0.
    converted_.resize(size_t(room) * 2 + 2);
    uint8_t* dst = converted_.data();
    const uint8_t* src = data;
    const int got = swr_convert(swr_.get(), &dst, room, &src, inFrames);
    if (got < 0) {
        Trace("MicConverter::Push", __LINE__, "Mic. conversion failed (%d)\n", got);
        return false;
    }
    return Cut(converted_.data(), size_t(got) * 2, out);
}

bool MicConverter::Cut(const uint8_t* data, size_t size, std::vector<MicBuffer>& out) {
    // One call may finish several buffers or none. With 1,000 bytes already in part_, 100 more
    // complete it with 24, and the other 76 begin the next one. push_back copies part_, so it can
    // be refilled at once.
    while (size > 0) {
        const size_t take = std::min(size, part_.size() - partSize_);
        std::memcpy(part_.data() + partSize_, data, take);
        partSize_ += take;
        data += take;
        size -= take;
        if (partSize_ == part_.size()) {
            out.push_back(part_);
            partSize_ = 0;
        }
    }
    return true;
}
