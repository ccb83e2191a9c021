// The recovery on a copy of the input, whatever the playability verdict; the result is walked
// again, and a recovered file must keep every byte before the frames' end... at least its head.
#include <cstdlib>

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
    if (RecoverMP4(file, size, info, 3000000000u) == 1) {
        // Nothing before "mdat"'s payload changes except the vknm version byte.
        const auto& out = file.data();
        const size_t head = info.mdat.position >= 8 ? info.mdat.position - 8 : 0;
        for (size_t i = 0; i < head && i < size; ++i)
            if (out[i] != data[i] && i != info.vknm.position)
                std::abort();
        if (out.size() < size)
            std::abort();
        Mp4Info again;
        WalkMP4(file, out.size(), again);
    }
    return 0;
}
