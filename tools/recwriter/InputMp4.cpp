/*
 * Reads an MP4 with H.264 video, and mp4a sound if it has any, into one list of samples with
 * times, sizes, file offsets and key flags. ReadInputMp4 walks the boxes, picks at most one track
 * of each kind and has ReadTrack expand its tables, loaded through ReadTable, into per-sample
 * entries. Both tracks append to out.samples, which is sorted by time at the end. A failure gives
 * false with a text in error, and out may then be partly filled.
 */
#include "InputMp4.h"

#include <algorithm>

#include "mp4/Mp4Info.h"

namespace {

bool ReadTable(StdioMp4File& f, const BoxRef& box, uint32_t headBytes, uint32_t entryBytes,
               uint32_t count, std::vector<uint8_t>& out) {
    // A 64-bit product, because count comes from the file and count * 12 can overflow 32 bits. The
    // size test then refuses a count the box can't hold before memory is taken for it.
    const uint64_t bytes = uint64_t(count) * entryBytes;
    if (box.size < 8 + headBytes + bytes)
        return false;
    out.resize(size_t(bytes));
    return f.seek(uint64_t(box.position) + headBytes) && (bytes == 0 || f.read(out.data(), bytes));
}

// True when the sample table holds a composition offset box (B-frames), which a camera never
// writes and the recording can't express.
bool HasCtts(StdioMp4File& f, const BoxRef& stbl) {
    uint64_t pos = stbl.position, end = uint64_t(stbl.position) + stbl.size - 8;
    while (pos + 8 <= end) {
        uint8_t h[8];
        if (!f.seek(pos) || !f.read(h, 8))
            return false;
        if (Be32(h + 4) == FourCC("ctts"))
            return true;
        // A box size below 8 wouldn't get past its own header, and 0 would loop forever.
        if (Be32(h) < 8)
            return false;
        pos += Be32(h);
    }
    return false;
}

bool ReadTrack(StdioMp4File& f, const TRAKBOX& t, bool video, std::vector<InputSample>& out,
               std::string& error) {
    const StblBox& s = t.mdia.minf.stbl;
    const uint32_t timescale = t.mdia.mdhd.timescale;
    if (!timescale) {
        error = "track without timescale";
        return false;
    }
    std::vector<uint8_t> stts, stsz, stsc, stco, stss;
    const uint32_t n = s.stsz.sampleCount;
    if (!ReadTable(f, s.stts.box, 8, 8, s.stts.entryCount, stts) ||
        !ReadTable(f, s.stsc.box, 8, 12, s.stsc.entryCount, stsc) ||
        !ReadTable(f, s.stco.box, 8, 4, s.stco.entryCount, stco) ||
        (s.stsz.sampleSize == 0 && !ReadTable(f, s.stsz.box, 12, 4, n, stsz)) ||
        (s.stss.box.found() && !ReadTable(f, s.stss.box, 8, 4, s.stss.entryCount, stss))) {
        error = "sample tables unreadable";
        return false;
    }
    if (s.stco.box.found() == false) {
        error = "no stco (64-bit offsets are not supported)";
        return false;
    }
    std::vector<InputSample> samples(n);
    // Times
    uint64_t dts = 0;
    uint32_t i = 0;
    for (uint32_t e = 0; e < s.stts.entryCount && i < n; ++e) {
        const uint32_t count = Be32(&stts[e * 8]), delta = Be32(&stts[e * 8 + 4]);
        for (uint32_t k = 0; k < count && i < n; ++k, ++i) {
            // Scaled from the running total, so rounding doesn't add up: with timescale 30000 and
            // delta 1001 the samples start at 0, 33, 66 and 100 ms.
            samples[i].timeMs = uint32_t(dts * 1000 / timescale);
            dts += delta;
        }
    }
    // Sizes and key frames
    for (i = 0; i < n; ++i) {
        samples[i].video = video;
        samples[i].size = s.stsz.sampleSize ? s.stsz.sampleSize : Be32(&stsz[i * 4]);
        // Without an stss box every sample is a key frame; with one, only the video samples listed
        // in it. Sound samples are key in either case.
        samples[i].key = !video || !s.stss.box.found();
    }
    for (uint32_t e = 0; e < s.stss.entryCount; ++e) {
        const uint32_t k = Be32(&stss[e * 4]);
        if (k >= 1 && k <= n)
            samples[k - 1].key = true;
    }
    // Offsets: chunks through sample-to-chunk
    i = 0;
    for (uint32_t e = 0; e < s.stsc.entryCount; ++e) {
        const uint32_t first = Be32(&stsc[e * 12]);
        const uint32_t perChunk = Be32(&stsc[e * 12 + 4]);
        // An entry holds until the chunk before the next entry's first, the last one until the end
        // of stco. Entries (first 1, 3 per chunk) and (first 3, 2 per chunk) with 4 chunks place 3
        // + 3 + 2 + 2 = 10 samples.
        const uint32_t last =
            e + 1 < s.stsc.entryCount ? Be32(&stsc[(e + 1) * 12]) - 1 : s.stco.entryCount;
        // The test against stco's count keeps the index in range even when the next entry's first
        // is 0 and last wraps.
        for (uint32_t c = first; c <= last && c >= 1 && c <= s.stco.entryCount; ++c) {
            uint64_t off = Be32(&stco[(c - 1) * 4]);
            for (uint32_t k = 0; k < perChunk && i < n; ++k, ++i) {
                samples[i].offset = off;
                off += samples[i].size;
            }
        }
    }
    // Surplus room in the chunks is ignored by i < n above; only too little ends here, as the
    // remaining samples would have no offset.
    if (i != n) {
        error = "sample-to-chunk table does not cover every sample";
        return false;
    }
    out.insert(out.end(), samples.begin(), samples.end());
    return true;
}

}  // namespace

// out should come in new: samples are appended, and a hasAudio already set would keep the sound
// from being read.
bool ReadInputMp4(const std::filesystem::path& path, InputMp4& out, std::string& error) {
    Mp4Info info;
    StdioMp4File f;
    uint64_t length = 0;
    if (!f.open(path, StdioMp4File::Mode::Read) || !f.size(length)) {
        error = "cannot open " + path.string();
        return false;
    }
    WalkMP4(f, length, info);
    if (!IsPlayable(info)) {
        error = "not a playable MP4";
        return false;
    }
    bool haveVideo = false;
    for (const auto& t : info.tracks) {
        if (!t || t->mdia.minf.stbl.stsd.entries.empty())
            continue;
        const PSampleEntry& e = t->mdia.minf.stbl.stsd.entries[0];
        if (!haveVideo && e.type == FourCC("avc1")) {
            if (HasCtts(f, t->mdia.minf.stbl.box)) {
                error = "video has B-frames (ctts); encode with -bf 0 or -profile:v baseline";
                return false;
            }
            // The field holds the length minus one, so 3 means 4-byte NAL lengths.
            if (e.avcC.pSeqParamSet.empty() || e.avcC.pPicParamSet.empty() ||
                e.avcC.nalLengthSizeMinusOne != 3) {
                error = "avcC without parameter sets or with NAL length size other than 4";
                return false;
            }
            out.width = e.width;
            out.height = e.height;
            out.sps = e.avcC.pSeqParamSet[0].bytes;
            out.pps = e.avcC.pPicParamSet[0].bytes;
            if (!ReadTrack(f, *t, true, out.samples, error))
                return false;
            haveVideo = true;
        } else if (!out.hasAudio && e.type == FourCC("mp4a") && e.esds.box.found()) {
            out.hasAudio = true;
            out.channels = e.channelCount;
            out.audioConfig = e.esds.pDecSpecificInfo;
            out.sampleRate = e.sampleRate;
            if (!ReadTrack(f, *t, false, out.samples, error))
                return false;
        }
    }
    if (!haveVideo) {
        error = "no H.264 video track";
        return false;
    }
    // The stable sort keeps samples of one track in table order when they fall in the same
    // millisecond; between tracks the video goes first.
    std::stable_sort(out.samples.begin(), out.samples.end(),
                     [](const InputSample& a, const InputSample& b) {
                         if (a.timeMs != b.timeMs)
                             return a.timeMs < b.timeMs;
                         return a.video && !b.video;
                     });
    return true;
}
