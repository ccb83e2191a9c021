/*
 * Synthetic 440 Hz frames go through an AudioResampler, and the S16 bytes that come out are judged
 * by length, pitch and level. SineFrame builds a frame, ConvertSine cuts a stretch of tone into
 * such frames and gathers the output, and ExpectTone measures it channel by channel. The sample
 * position is carried from frame to frame so the sine stays unbroken. Nothing drains the converter
 * at the end, so the length checks allow for the samples it still holds. The failure tests read
 * the trace file instead, through the application-wide trace path.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "ToneAnalysis.h"
#include "player/audio/AudioResampler.h"
#include "settings/Settings.h"

// Readable parameter names in test listings.
void PrintTo(const SoundFormat& f, std::ostream* os) {
    *os << f.sampleRate << "x" << f.channels;
}

namespace {

constexpr double kToneHz = 440;

// av_frame_free wants the address of a pointer and clears it; here that is the deleter's own copy.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The name becomes part of the generated test name, so it may hold only letters, digits and
// underscores.
struct InputFormat {
    const char* name;
    AVSampleFormat format;
    int rate;
    int channels;
    bool unspecifiedLayout;  // only a channel count, as some decoders leave it
};

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stay beside the type.
void PrintTo(const InputFormat& in, std::ostream* os) {
    *os << in.name;
}

// A decoded frame holding a sine on every channel, continuing from sample `start`.
FramePtr SineFrame(const InputFormat& in, int samples, long start) {
    FramePtr f(av_frame_alloc());
    // Format, sample count and channel layout must be set before av_frame_get_buffer, which works
    // out the plane sizes from them.
    f->format = in.format;
    f->sample_rate = in.rate;
    f->nb_samples = samples;
    if (in.unspecifiedLayout) {
        // The order and count are written by hand, since av_channel_layout_default would pick a
        // real layout such as stereo.
        f->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        f->ch_layout.nb_channels = in.channels;
    } else {
        av_channel_layout_default(&f->ch_layout, in.channels);
    }
    if (av_frame_get_buffer(f.get(), 0) < 0) {
        // A function that returns a value cannot use ASSERT, so the failure is recorded and a
        // frame without sample memory goes back.
        ADD_FAILURE() << "av_frame_get_buffer";
        return f;
    }
    const bool planar = av_sample_fmt_is_planar(in.format);
    for (int i = 0; i < samples; ++i) {
        const double v =
            0.5 * std::sin(2 * std::numbers::pi * kToneHz * double(start + i) / in.rate);
        for (int c = 0; c < in.channels; ++c) {
            switch (in.format) {
                case AV_SAMPLE_FMT_FLTP:
                    reinterpret_cast<float*>(f->extended_data[c])[i] = float(v);
                    break;
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P: {
                    // Planar audio has one plane per channel, packed audio interleaves all
                    // channels in plane 0. For stereo, frame 3 of channel 1 is index 3 of plane 1
                    // when planar and index 3 * 2 + 1 = 7 of plane 0 when packed.
                    auto* plane = reinterpret_cast<int16_t*>(f->extended_data[planar ? c : 0]);
                    plane[planar ? i : i * in.channels + c] = int16_t(std::lround(v * 32767));
                    break;
                }
                default:
                    ADD_FAILURE() << "no filler for this sample format";
                    return f;
            }
        }
    }
    return f;
}

// Converts `seconds` of the sine in frames of `frameSamples`, appending to out.
void ConvertSine(AudioResampler& resampler, const InputFormat& in, const SoundFormat& target,
                 double seconds, int frameSamples, std::vector<uint8_t>& out) {
    const long total = std::lround(seconds * in.rate);
    std::vector<uint8_t> block;
    for (long done = 0; done < total;) {
        // The last frame takes what is left: one second at 44100 Hz in frames of 1024 is 43 full
        // frames and one of 68 samples.
        const int n = int(std::min<long>(frameSamples, total - done));
        // Passing done as the start keeps the phase going; restarting the sine in each frame would
        // put jumps into the tone and blur its pitch.
        const FramePtr frame = SineFrame(in, n, done);
        const int bytes = resampler.Convert(frame.get(), target, block);
        // Zero is accepted, because a short frame may stay wholly inside the filter. A fatal
        // failure leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_GE(bytes, 0);
        ASSERT_EQ(size_t(bytes), block.size());
        out.insert(out.end(), block.begin(), block.end());
        done += n;
    }
}

// libswresample keeps back about half its filter (32 taps) at the input rate, plus rounding.
long HeldBack(int inRate, int outRate) {
    // In output frames: 44100 to 48000 rounds the ratio up to 2 and gives 36, 8000 to 48000 gives
    // 6 * 17 + 2 = 104, and 48000 to 44100 gives 19.
    return 17L * long(std::ceil(double(outRate) / inRate)) + 2;
}

// Checks a converted stretch: whole frames, about `expectFrames` of them, and every channel the
// tone, not silence.
void ExpectTone(const std::vector<uint8_t>& out, const SoundFormat& target, long expectFrames,
                long heldBack) {
    const size_t frameBytes = size_t(target.channels) * 2;
    ASSERT_EQ(out.size() % frameBytes, 0u);
    const long frames = long(out.size() / frameBytes);
    // One frame over is allowed for rounding; falling short is allowed by what the converter keeps
    // back.
    EXPECT_LE(frames, expectFrames + 1);
    EXPECT_GE(frames, expectFrames - heldBack);
    for (int c = 0; c < target.channels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // The erase below is clamped to the sample count, so a very short output fails the pitch
        // check instead of running past the end.
        auto samples = tone::Channel(out.data(), out.size(), target.channels, c);
        // Past the converter's start-up.
        samples.erase(samples.begin(), samples.begin() + std::min<size_t>(samples.size(), 512));
        // At 48000 Hz a bin of 8192 samples is about 5.9 Hz and the refined step about 0.6 Hz,
        // well inside the tolerance of 2.
        EXPECT_NEAR(tone::DominantFrequency(samples, target.sampleRate), kToneHz, 2.0);
        // A 0.5 sine has an RMS of about 0.35; the lower bound leaves room for level changes when
        // channels are mixed.
        EXPECT_GT(tone::Rms(samples), 0.1);
    }
}

const InputFormat kFltpStereo44k{"FltpStereo44100", AV_SAMPLE_FMT_FLTP, 44100, 2, false};
const InputFormat kS16Mono8k{"S16Mono8000", AV_SAMPLE_FMT_S16, 8000, 1, false};
const InputFormat kFltp51_48k{"Fltp51_48000", AV_SAMPLE_FMT_FLTP, 48000, 6, false};
const InputFormat kUnspecified{"FltpStereo44100NoLayout", AV_SAMPLE_FMT_FLTP, 44100, 2, true};
const InputFormat kS16pUnspecified{"S16pStereo22050NoLayout", AV_SAMPLE_FMT_S16P, 22050, 2, true};

class ResamplerFormats : public ::testing::TestWithParam<std::tuple<InputFormat, SoundFormat>> {};

// One second goes in, so the expected frame count equals the target rate.
TEST_P(ResamplerFormats, KeepsLengthAndPitch) {
    const auto& [in, target] = GetParam();
    AudioResampler resampler;
    std::vector<uint8_t> out;
    ASSERT_NO_FATAL_FAILURE(ConvertSine(resampler, in, target, 1.0, 1024, out));
    ExpectTone(out, target, target.sampleRate, HeldBack(in.rate, target.sampleRate));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResamplerFormats,
    ::testing::Combine(
        ::testing::Values(kFltpStereo44k, kS16Mono8k, kFltp51_48k, kUnspecified, kS16pUnspecified),
        ::testing::Values(SoundFormat{44100, 2}, SoundFormat{48000, 2}, SoundFormat{44100, 1})),
    [](const ::testing::TestParamInfo<std::tuple<InputFormat, SoundFormat>>& info) {
        // Gives names such as S16Mono8000_to_48000x2.
        const InputFormat& in = std::get<0>(info.param);
        const SoundFormat& target = std::get<1>(info.param);
        return std::string(in.name) + "_to_" + std::to_string(target.sampleRate) + "x" +
               std::to_string(target.channels);
    });

// Frame lengths change within a stream; each must get room for all of its output.
TEST(AudioResampler, LongFrameAfterShortOneConvertsWhole) {
    // The same converter serves all four frames, so room sized for the first one would be too
    // small for the second.
    AudioResampler resampler;
    const SoundFormat target{48000, 2};
    std::vector<uint8_t> all, block;
    long start = 0;
    for (int samples : {64, 8192, 64, 16384}) {
        SCOPED_TRACE("frame of " + std::to_string(samples));
        const FramePtr frame = SineFrame(kFltpStereo44k, samples, start);
        start += samples;
        const int bytes = resampler.Convert(frame.get(), target, block);
        ASSERT_EQ(size_t(bytes), block.size());
        const long frames = long(block.size() / 4);
        const long expect = std::lround(samples * 48000.0 / 44100);
        // The tolerance runs both ways: a frame can leave samples in the filter or bring out those
        // of the frame before. For 64 samples, 70 frames are expected and 34 to 106 accepted.
        EXPECT_LE(frames, expect + HeldBack(44100, 48000));
        EXPECT_GE(frames, expect - HeldBack(44100, 48000));
        all.insert(all.end(), block.begin(), block.end());
    }
    // Over the whole run the delay counts once: 24704 samples in should give about 26889 frames,
    // less at most 36.
    ExpectTone(all, target, std::lround(start * 48000.0 / 44100), HeldBack(44100, 48000));
}

// The stream's sound format or the device's format changes between frames: what follows the
// change must come out at the new format's length and pitch.
struct ChangeCase {
    const char* name;
    InputFormat firstIn;
    SoundFormat firstTarget;
    InputFormat secondIn;
    SoundFormat secondTarget;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResamplerChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ResamplerChanges, RebuildsOnChange) {
    const ChangeCase& c = GetParam();
    AudioResampler resampler;
    std::vector<uint8_t> first, second;
    ASSERT_NO_FATAL_FAILURE(ConvertSine(resampler, c.firstIn, c.firstTarget, 0.5, 1024, first));
    ASSERT_NO_FATAL_FAILURE(ConvertSine(resampler, c.secondIn, c.secondTarget, 0.5, 1024, second));
    // The first stretch only has to convert. In TargetRateOnly, a converter left at the old target
    // would give about 24000 frames here instead of 22050.
    ExpectTone(second, c.secondTarget, c.secondTarget.sampleRate / 2,
               HeldBack(c.secondIn.rate, c.secondTarget.sampleRate));
}

// InputLayoutOnly keeps the sample format, rate and channel count and changes just the layout, so
// comparing those three would miss the change.
INSTANTIATE_TEST_SUITE_P(
    Table, ResamplerChanges,
    ::testing::Values(
        ChangeCase{"InputRateAndLayout", kFltpStereo44k, {48000, 2}, kS16Mono8k, {48000, 2}},
        ChangeCase{"InputLayoutOnly", kFltpStereo44k, {44100, 2}, kUnspecified, {44100, 2}},
        ChangeCase{"TargetRateAndChannels", kFltpStereo44k, {44100, 2}, kFltpStereo44k, {48000, 1}},
        ChangeCase{"TargetRateOnly", kFltp51_48k, {48000, 2}, kFltp51_48k, {44100, 2}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// GoogleTest makes a new fixture for each test, so each gets its own folder and its trace starts
// without lines.
class ResamplerFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        App().tracePath = dir_.filePath(QStringLiteral("trace.txt"));
    }
    QStringList TraceLines() const {
        QFile f(App().tracePath);
        // A file that cannot be opened counts as no lines, which is also the state before anything
        // is traced.
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir dir_;
};

TEST_F(ResamplerFailures, RefusesUnusableInput) {
    AudioResampler resampler;
    // Filled beforehand, so the check for empty shows that a refusal clears old output.
    std::vector<uint8_t> out{1, 2, 3};
    const FramePtr good = SineFrame(kFltpStereo44k, 1024, 0);
    EXPECT_EQ(resampler.Convert(nullptr, {44100, 2}, out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(resampler.Convert(good.get(), {}, out), -1) << "no device format";
    EXPECT_EQ(resampler.Convert(good.get(), {44100, 0}, out), -1);
    FramePtr noChannels = SineFrame(kFltpStereo44k, 1024, 0);
    // The sample memory stays; the layout alone is reset to no channels.
    av_channel_layout_uninit(&noChannels->ch_layout);
    EXPECT_EQ(resampler.Convert(noChannels.get(), {44100, 2}, out), -1);
    EXPECT_GT(resampler.Convert(good.get(), {44100, 2}, out), 0) << "still usable afterwards";
}

TEST_F(ResamplerFailures, ConverterThatCannotBeMadeIsTracedOncePerFormat) {
    AudioResampler resampler;
    std::vector<uint8_t> out;
    // Dividing by a rate of 0 gives NaN samples, which a float plane can store; an S16 format
    // would pass them to lround.
    const FramePtr broken = SineFrame({"NoRate", AV_SAMPLE_FMT_FLTP, 0, 2, false}, 1024, 0);
    // The same input and target three times over must leave a single line.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(resampler.Convert(broken.get(), {44100, 2}, out), -1);
        EXPECT_TRUE(out.empty());
    }
    const QStringList lines = TraceLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[AudioResampler::Convert(")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("swr_alloc_set_opts failed")));

    // Another broken format is a new line; good frames in between convert.
    const FramePtr good = SineFrame(kFltpStereo44k, 1024, 0);
    EXPECT_GT(resampler.Convert(good.get(), {44100, 2}, out), 0);
    // The same broken frame with another target counts as a new format pair, hence the second
    // line.
    EXPECT_EQ(resampler.Convert(broken.get(), {48000, 2}, out), -1);
    EXPECT_EQ(TraceLines().size(), 2);
}

}  // namespace
