// The parts of two-way voice that need no network or sound server: which buffers carry the
// chimes, and turning a device's own format into 8 kHz mono 16-bit buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "../audio/ToneAnalysis.h"
#include "player/voice/MicConverter.h"
#include "player/voice/VoiceChimes.h"

namespace {

using namespace tone;

// Tests use 0x55 for microphone data because it is neither silence nor a chime sample run, so a
// passed-through buffer is easy to tell apart.
MicBuffer Filled(uint8_t v) {
    MicBuffer b;
    b.fill(v);
    return b;
}

// The empty braces zero the bytes, and zero is silence in signed 16-bit samples.
const MicBuffer kSilence{};

// What ten buffers of a steady microphone become after Start or Stop.
std::vector<MicBuffer> Feed(VoiceSequence& s, int count, std::vector<bool>* closed = nullptr) {
    std::vector<MicBuffer> out;
    for (int i = 0; i < count; ++i) {
        // A fresh 0x55 buffer is needed in every round because Next rewrites it in place. Whatever
        // comes out different was put there by the sequence.
        MicBuffer b = Filled(0x55);
        const bool close = s.Next(b) == VoiceSequence::Step::Close;
        if (closed)
            closed->push_back(close);
        // The buffer is kept even when the step is Close, so the result has count entries and
        // callers must leave out the closing one themselves.
        out.push_back(b);
    }
    return out;
}

TEST(VoiceSequence, ATalkOpensAndClosesWithTenBuffersOfChimeAndSilence) {
    const Chime& start = StartChime();
    const Chime& stop = StopChime();
    VoiceSequence s;
    s.Start();
    // Twelve calls cover the ten opening buffers and two more, which must reach the far side with
    // the microphone's bytes unchanged.
    const std::vector<MicBuffer> opening = Feed(s, 12);
    const std::vector<MicBuffer> expectOpen = {kSilence, kSilence, kSilence,     kSilence,
                                               kSilence, start[0], start[1],     start[2],
                                               kSilence, kSilence, Filled(0x55), Filled(0x55)};
    EXPECT_TRUE(opening == expectOpen);
    EXPECT_FALSE(s.stopping());

    s.Stop();
    std::vector<bool> closed;
    // The eleventh call is the one that returns Close. Its buffer is not meant for sending, so the
    // comparison below stops after ten.
    const std::vector<MicBuffer> closing = Feed(s, 11, &closed);
    const std::vector<MicBuffer> expectClose = {kSilence, kSilence, stop[0],  stop[1],  stop[2],
                                                kSilence, kSilence, kSilence, kSilence, kSilence};
    EXPECT_TRUE(std::vector<MicBuffer>(closing.begin(), closing.begin() + 10) == expectClose);
    // Together with closed.back() this pins Close to call eleven: one Close in total, and it is
    // the last entry.
    EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 1);
    EXPECT_TRUE(closed.back()) << "exactly ten buffers go out after the stop";
    EXPECT_FALSE(s.stopping());

    // A stop while the start chime plays replaces it: the microphone is never heard.
    s.Start();
    // Four buffers are still within the five silent ones that open a talk, so the stop arrives
    // before start[0] has gone out.
    Feed(s, 4);
    s.Stop();
    closed.clear();
    const std::vector<MicBuffer> cut = Feed(s, 11, &closed);
    // The full closing sequence is expected again, so Stop has to count from its own beginning and
    // not carry on from buffer four.
    EXPECT_TRUE(std::vector<MicBuffer>(cut.begin(), cut.begin() + 10) == expectClose);
    EXPECT_TRUE(closed.back());
}

TEST(VoiceChimes, StartRisesAndStopFallsAroundOnePointThreeKilohertz) {
    for (const auto& [name, chime, rising] :
         {std::tuple{"start", &StartChime(), true}, std::tuple{"stop", &StopChime(), false}}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> pcm;
        for (const MicBuffer& b : *chime)
            pcm.insert(pcm.end(), b.begin(), b.end());
        const auto samples = Channel(pcm.data(), pcm.size(), 1, 0);
        // The chime is two notes, split here at sample 768, which is 96 ms at 8 kHz. Measuring the
        // halves separately shows the direction of the pitch.
        const std::vector<double> first(samples.begin(), samples.begin() + 768);
        const std::vector<double> second(samples.begin() + 768, samples.end());
        const double a = DominantFrequency(first, kMicSampleRate);
        const double b = DominantFrequency(second, kMicSampleRate);
        // A silent chime would have no meaningful dominant frequency, so loudness is checked as
        // well.
        EXPECT_GT(Rms(samples), 0.1);
        EXPECT_EQ(a < b, rising) << a << " then " << b;
        EXPECT_GT(std::min(a, b), 900);
        EXPECT_LT(std::max(a, b), 1500);
        // No click at either end.
        EXPECT_LT(std::abs(samples.front()), 0.01);
        EXPECT_LT(std::abs(samples.back()), 0.05);
    }
}

// A second of a 600 Hz sine in a device format, handed over in reads that split frames.
std::vector<uint8_t> DeviceSine(int rate, int channels, MicConverter::Sample sample) {
    std::vector<uint8_t> out;
    for (int i = 0; i < rate; ++i) {
        // The amplitude is half of full scale, which gives the RMS of 0.5 / sqrt(2), about 0.354,
        // that the converter test expects.
        const double v = 0.5 * std::sin(2 * std::numbers::pi * 600 * i / rate);
        // Every channel gets the same value, so a mono result keeps the amplitude whether channels
        // are averaged or one is picked.
        for (int c = 0; c < channels; ++c) {
            switch (sample) {
                case MicConverter::Sample::UInt8:
                    // Unsigned 8-bit audio is centred on 128: a value of 0.5 gives 191.5, rounded
                    // to 192, and -0.5 gives 65.
                    out.push_back(uint8_t(std::lround(128 + v * 127)));
                    break;
                case MicConverter::Sample::Int16: {
                    const auto s = int16_t(std::lround(v * 32767));
                    // Low byte first: 0.5 becomes 16384, or 0x4000, and is stored as 00 40.
                    out.push_back(uint8_t(s & 0xFF));
                    out.push_back(uint8_t((s >> 8) & 0xFF));
                    break;
                }
                case MicConverter::Sample::Int32: {
                    const auto s = int32_t(std::lround(v * 2147483647.0));
                    for (int k = 0; k < 4; ++k)
                        out.push_back(uint8_t((uint32_t(s) >> (8 * k)) & 0xFF));
                    break;
                }
                case MicConverter::Sample::Float: {
                    const float f = float(v);
                    uint8_t raw[4];
                    std::memcpy(raw, &f, 4);
                    out.insert(out.end(), raw, raw + 4);
                    break;
                }
            }
        }
    }
    return out;
}

TEST(MicConverter, AnyDeviceFormatBecomesEightKilohertzMonoBuffers) {
    // The direct flag is expected for the one row that already has the target format. 8 kHz stereo
    // has the right rate but still needs its channels merged.
    struct Case {
        int rate, channels;
        MicConverter::Sample sample;
        bool direct;
    } cases[] = {
        {8000, 1, MicConverter::Sample::Int16, true},
        {48000, 2, MicConverter::Sample::Float, false},
        {44100, 1, MicConverter::Sample::Int16, false},
        {16000, 2, MicConverter::Sample::Int32, false},
        {22050, 1, MicConverter::Sample::UInt8, false},
        {8000, 2, MicConverter::Sample::Int16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " ch, sample " << int(c.sample));
        MicConverter conv;
        ASSERT_TRUE(conv.Setup(c.rate, c.channels, c.sample));
        EXPECT_EQ(conv.direct(), c.direct);
        const std::vector<uint8_t> in = DeviceSine(c.rate, c.channels, c.sample);
        std::vector<MicBuffer> out;
        // 1001 is 125 * 8 + 1, so with 8-byte frames each read starts one byte further into a
        // frame. Push has to keep the leftover bytes for the next call.
        for (size_t at = 0; at < in.size(); at += 1001)  // odd reads split frames and samples
            ASSERT_TRUE(conv.Push(in.data() + at, std::min<size_t>(1001, in.size() - at), out));
        // One second is 16,000 bytes: 15 whole buffers, give or take the converter's delay.
        EXPECT_GE(out.size(), 14u);
        EXPECT_LE(out.size(), 16u);
        std::vector<uint8_t> pcm;
        for (const MicBuffer& b : out)
            pcm.insert(pcm.end(), b.begin(), b.end());
        const auto samples = Channel(pcm.data(), pcm.size(), 1, 0);
        // A wrong rate shows up as a wrong pitch: 44100 Hz input taken for 48000 Hz would come out
        // near 653 Hz.
        EXPECT_NEAR(DominantFrequency(samples, kMicSampleRate), 600, 5);
        // The first 400 samples, 50 ms, are skipped so that the converter's start-up does not
        // lower the level.
        EXPECT_NEAR(Rms(std::vector<double>(samples.begin() + 400, samples.end())), 0.5 / M_SQRT2,
                    0.05);
        if (c.direct) {
            // The comparison runs over pcm.size() bytes because out holds whole buffers, and the
            // unfinished last one is not in it.
            EXPECT_EQ(0, std::memcmp(pcm.data(), in.data(), pcm.size())) << "passed on untouched";
        }
    }
}

TEST(MicConverter, UnusableFormatsAreRefused) {
    MicConverter conv;
    EXPECT_FALSE(conv.Setup(0, 1, MicConverter::Sample::Int16));
    EXPECT_FALSE(conv.Setup(8000, 0, MicConverter::Sample::Int16));
    std::vector<MicBuffer> out;
    const uint8_t bytes[4] = {};
    // After a refused Setup, Push must report failure and add no buffers.
    EXPECT_FALSE(conv.Push(bytes, sizeof bytes, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
