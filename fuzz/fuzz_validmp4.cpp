// The box walk, the playability rule and, for files it refuses, the recovery: what ValidMP4
// does, on a file in memory.
#include "FuzzCommon.h"
#include "MemoryFile.h"
#include "mp4/Mp4Info.h"
#include "mp4/Mp4Recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 8)
        return 0;
    MemoryMp4File file(std::vector<uint8_t>(data, data + size));
    Mp4Info info;
    WalkMP4(file, size, info);
    if (!IsPlayable(info))
        RecoverMP4(file, size, info, 3000000000u);
    FreeMp4Info(info);
    return 0;
}
