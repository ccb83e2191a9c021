#pragma once

// Tone makers and checks shared by the audio tests: sines in, dominant frequency and level out.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace tone {

// Interleaved signed 16-bit sine, the same on every channel, continuing from frame `start`.
inline std::vector<uint8_t> SineS16(int rate, int channels, double hz, int frames, long start = 0,
                                    double amplitude = 0.5) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels * 2);
    auto* out = reinterpret_cast<int16_t*>(bytes.data());
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(start + i) / rate);
        for (int c = 0; c < channels; ++c) {
            *out++ = static_cast<int16_t>(std::lround(v * 32767));
        }
    }
    return bytes;
}

// One channel of interleaved S16 bytes as doubles in -1..1.
inline std::vector<double> Channel(const uint8_t* bytes, size_t size, int channels, int channel) {
    const size_t frames = size / (2 * static_cast<size_t>(channels));
    std::vector<double> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        int16_t s;
        std::memcpy(&s, bytes + (i * channels + channel) * 2, 2);
        samples[i] = s / 32768.0;
    }
    return samples;
}

inline double Rms(const std::vector<double>& samples) {
    double sum = 0;
    for (double s : samples) {
        sum += s * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Power of one frequency in samples (Goertzel).
inline double PowerAt(const std::vector<double>& samples, int rate, double hz) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (double sample : samples) {
        const double s0 = sample + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The strongest frequency of at most the first 8192 samples: the best DFT bin, then refined to a
// tenth of a bin around it.
inline double DominantFrequency(std::vector<double> samples, int rate) {
    samples.resize(std::min<size_t>(samples.size(), 8192));
    const size_t n = samples.size();
    if (n < 64) {
        return 0;
    }
    // Hann window: keeps a strong tone from leaking into the bins around it.
    for (size_t i = 0; i < n; ++i) {
        samples[i] *= 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
    }
    const double bin = double(rate) / double(n);
    size_t best = 1;
    double bestPower = -1;
    for (size_t k = 1; k < n / 2; ++k) {
        const double p = PowerAt(samples, rate, k * bin);
        if (p > bestPower) {
            bestPower = p;
            best = k;
        }
    }
    double bestHz = best * bin;
    for (double f = (best - 1.0) * bin; f <= (best + 1.0) * bin; f += bin / 10) {
        const double p = PowerAt(samples, rate, f);
        if (p > bestPower) {
            bestPower = p;
            bestHz = f;
        }
    }
    return bestHz;
}

}  // namespace tone
