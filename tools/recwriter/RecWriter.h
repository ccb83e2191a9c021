#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "InputMp4.h"
#include "crypto/CameraKeys.h"

// Writes recordings as the camera does: ftyp, the vendor "free" box (cprt, vknm, sttm, the
// recovery description, the wrapped key and the seals), "mdat", then "moov".
struct WriterOptions {
    bool vkrc = false;                // frame index in vkme instead of records inside "mdat"
    uint32_t extraHeader = 0;         // bytes of extra header after each record (vkrh form)
    bool sealGsensor = true;          // write vkh3
    bool sealGps = true;              // write vkhg
    bool audio = true;                // keep the sound track when the input has one
    uint64_t startTime = 1700000000;  // sttm, seconds since 1970
    uint32_t tsBase = 5000;           // time stamp of the first frame record, ms
    uint32_t time1904 = 0;            // moov times; 0 = now
    std::string notice = "Copyright Orvantech";
    std::string cameraName = "TAMSORIN DC-1";
    CameraKeys keys;
    std::array<uint8_t, 32> recordingKeyIv{};  // the recording's own key and IV
};

bool WriteRecording(const std::filesystem::path& input, const InputMp4& in,
                    const std::filesystem::path& out, const std::filesystem::path& gps,
                    const std::filesystem::path& g3f, const WriterOptions& options,
                    std::string& error);

// Cuts a recording as a power loss leaves it: "moov" gone, the "mdat" size back to its
// provisional 8, frames from number `frame` on lost (counting every frame record). With
// keepLength the file keeps its (preallocated) length and reads as zeros from the first lost
// frame on; otherwise the file ends halfway through that frame, its record intact.
bool CutRecording(const std::filesystem::path& in, const std::filesystem::path& out, uint32_t frame,
                  bool keepLength, std::string& error);
