#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The samples of an H.264 + AAC MP4 as the ffmpeg command line writes it.
struct InputSample {
    bool video = true;
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t timeMs = 0;  // decoding time from the track's start
    bool key = false;
};

struct InputMp4 {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> sps, pps;
    bool hasAudio = false;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    std::vector<uint8_t> audioConfig;  // AudioSpecificConfig
    std::vector<InputSample> samples;  // in time order, video first on equal times
};

// False with a reason in error when the file is not one we can turn into a recording.
bool ReadInputMp4(const std::filesystem::path& path, InputMp4& out, std::string& error);
