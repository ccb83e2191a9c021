#include "AudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "settings/Settings.h"

namespace {

// Decoders may leave the layout unspecified (only a channel count). Such a frame is mixed, and
// keyed, as the usual layout for its count, so it mixes like its neighbours that carry one and
// does not rebuild the converter when a stream switches between the two.
AVChannelLayout InputLayout(const AVChannelLayout& layout) {
    AVChannelLayout result{};
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && av_channel_layout_check(&layout)) {
        av_channel_layout_copy(&result, &layout);
    } else {
        av_channel_layout_default(&result, layout.nb_channels);
    }
    return result;
}

uint64_t LayoutMask(const AVChannelLayout& layout) {
    return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

}  // namespace

void AudioResampler::Deleter::operator()(SwrContext* s) const {
    swr_free(&s);
}

AudioResampler::AudioResampler() = default;
AudioResampler::~AudioResampler() = default;

void AudioResampler::Reset() {
    swr_.reset();
    key_ = {};
}

bool AudioResampler::Rebuild(const Key& key) {
    swr_.reset();
    key_ = {};
    if (hasFailed_ && key == failedKey_) {
        return false;  // already traced for this format
    }
    AVChannelLayout inLayout{};
    if (key.inLayoutMask != 0) {
        av_channel_layout_from_mask(&inLayout, key.inLayoutMask);
    } else {
        av_channel_layout_default(&inLayout, key.inChannels);
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, key.target.channels);

    SwrContext* made = nullptr;
    int result =
        swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_S16, key.target.sampleRate, &inLayout,
                            static_cast<AVSampleFormat>(key.inFormat), key.inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    std::unique_ptr<SwrContext, Deleter> swr(made);
    if (result >= 0 && swr) {
        result = swr_init(swr.get());
    }
    if (result < 0 || !swr) {
        hasFailed_ = true;
        failedKey_ = key;
        Trace("AudioResampler::Convert", __LINE__, "swr_alloc_set_opts failed\n");
        return false;
    }
    swr_ = std::move(swr);
    key_ = key;
    convertFailTraced_ = false;
    return true;
}

int AudioResampler::Convert(const AVFrame* frame, const SoundFormat& target,
                            std::vector<uint8_t>& out) {
    out.clear();
    if (!frame || !target.valid() || frame->nb_samples < 0 || frame->ch_layout.nb_channels <= 0 ||
        !frame->extended_data) {
        return -1;
    }
    Key key;
    key.inRate = frame->sample_rate;
    key.inFormat = frame->format;
    key.inChannels = frame->ch_layout.nb_channels;
    AVChannelLayout layout = InputLayout(frame->ch_layout);
    key.inLayoutMask = LayoutMask(layout);
    av_channel_layout_uninit(&layout);
    key.target = target;
    if (!swr_ || !(key == key_)) {
        if (!Rebuild(key)) {
            return -1;
        }
    }
    if (frame->nb_samples == 0) {
        return 0;
    }

    // Sized for this frame and what the converter still holds from earlier ones: frames of one
    // stream need not all be the same length.
    const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
    const size_t frameBytes = static_cast<size_t>(target.channels) * 2;
    int converted = -1;
    if (capacity >= 0) {
        out.resize(static_cast<size_t>(capacity) * frameBytes);
        uint8_t* dst = out.data();
        converted =
            swr_convert(swr_.get(), &dst, capacity,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }
    if (converted < 0) {
        out.clear();
        if (!convertFailTraced_) {
            convertFailTraced_ = true;
            Trace("AudioResampler::Convert", __LINE__, "swr_convert failed\n");
        }
        return -1;
    }
    out.resize(static_cast<size_t>(converted) * frameBytes);
    return static_cast<int>(out.size());
}
