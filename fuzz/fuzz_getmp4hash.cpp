// The tamper check's own walk, layout check and hashing.
#include "FuzzCommon.h"
#include "MemoryFile.h"
#include "crypto/CameraKeys.h"
#include "mp4/Mp4Hash.h"

// Runs the tamper check over an in-memory copy of the input and traps if the verdict is not
// verified, invalid or failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the keys are built once per process and not per input.
    static const CameraKeys keys = DefaultCameraKeys();
    MemoryMp4File file(std::vector<uint8_t>(data, data + size));
    Mp4HashResult result;
    const int verdict = GetMP4Hash(file, keys, result);
    if (verdict != kVerified && verdict != kInvalid && verdict != kFailure)
        __builtin_trap();
    return 0;
}
