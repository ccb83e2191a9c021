/*
 * Walks the 16-byte frame records of a broken recording, collects each accepted frame's time, size
 * and offset in per-track sample tables, and writes a new "moov" box behind the frames. RecoverMP4
 * drives it: CreateFixedSizeTrak allocates the tables, AddSampleToTrak fills them frame by frame,
 * FinishTrak closes what is still open, and BuildMoov serialises them through BoxWriter. That
 * order is fixed, because the last run and last chunk reach the tables only in FinishTrak. Until
 * the whole moov stands in memory the file is only read, so a failure before then leaves it
 * unchanged.
 */
#include "mp4/Mp4Recovery.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "mp4/BoxReader.h"
#include "settings/Settings.h"

namespace {

// Uses nothrow so that a lack of memory comes back as false, not as an exception. The product is
// formed in size_t: 90000 entries of 12 bytes take 1080000 bytes.
bool AllocTable(MP4MBOX_NODE& node, uint32_t capacity, uint32_t entrySize, const char* name) {
    node = MP4MBOX_NODE{};
    node.entrySize = entrySize;
    node.capacity = capacity;
    node.buf.reset(new (std::nothrow) uint8_t[size_t(capacity) * entrySize]);
    if (!node.buf) {
        Trace("CreateFixedSizeTrak", __LINE__, "MP4MBOX_NODE %s buf alloc failed. Size(%d)", name,
              int(capacity * entrySize));
        return false;
    }
    return true;
}

// None of the append helpers checks for room; AddSampleToTrak refuses a sample before a table
// could overflow. The words written must fill entrySize exactly, since next() steps by it.
void Append32(MP4MBOX_NODE& node, uint32_t a) {
    PutBe32(node.next(), a);
    ++node.count;
}

void Append(MP4MBOX_NODE& node, uint32_t a, uint32_t b) {
    uint8_t* p = node.next();
    PutBe32(p, a);
    PutBe32(p + 4, b);
    ++node.count;
}

void Append(MP4MBOX_NODE& node, uint32_t a, uint32_t b, uint32_t c) {
    uint8_t* p = node.next();
    PutBe32(p, a);
    PutBe32(p + 4, b);
    PutBe32(p + 8, c);
    ++node.count;
}

// Box writer over a growing buffer; boxes of unknown size are begun and patched on end().
class BoxWriter {
public:
    explicit BoxWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void fourcc(const char* t) { bytes(t, 4); }
    // Returns an offset, not a pointer, because later writes may reallocate the vector. The zero
    // is a placeholder for the size that end() fills in.
    size_t begin(const char* type) {
        const size_t at = out_.size();
        u32(0);
        fourcc(type);
        return at;
    }
    // The size covers the 8-byte header and everything written since begin(), so inner boxes must
    // be ended before outer ones. A box begun at 100 and ended at 161 bytes gets size 61.
    void end(size_t at) { PutBe32(out_.data() + at, uint32_t(out_.size() - at)); }
    // The version takes the top byte, so flags must fit in the lower 24 bits.
    void fullHead(uint8_t version, uint32_t flags) { u32(uint32_t(version) << 24 | flags); }
    void matrix() {
        const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m)
            u32(v);
    }
    size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

// Entries are already big-endian, so the used part of the buffer is copied as it stands.
void WriteTable(BoxWriter& w, const char* type, const MP4MBOX_NODE& node) {
    const size_t box = w.begin(type);
    w.fullHead(0, 0);
    w.u32(node.count);
    w.bytes(node.data(), size_t(node.count) * node.entrySize);
    w.end(box);
}

// Only a video track reads vkvi and only a sound track reads vkso, so the caller may pass null for
// the other one.
void WriteTrack(BoxWriter& w, const TrakTables& t, bool video, uint32_t time, uint16_t width,
                uint16_t height, const VkviRecord* vkvi, const VksoRecord* vkso) {
    const size_t trak = w.begin("trak");
    const size_t tkhd = w.begin("tkhd");
    w.fullHead(0, 1);
    w.u32(time);
    w.u32(time);
    // These fixed track IDs are why BuildMoov writes 3 as the next free ID.
    w.u32(video ? 1 : 2);
    w.u32(0);
    w.u32(t.duration);
    w.zeros(8);
    w.u16(0);
    w.u16(0);
    w.u16(video ? 0 : 0x0100);
    w.u16(0);
    w.matrix();
    // Sizes are 16.16 fixed point: a width of 1920 is stored as 0x07800000.
    w.u32(uint32_t(width) << 16);
    w.u32(uint32_t(height) << 16);
    w.end(tkhd);

    const size_t mdia = w.begin("mdia");
    const size_t mdhd = w.begin("mdhd");
    w.fullHead(0, 0);
    w.u32(time);
    w.u32(time);
    // With 1000 units per second, the millisecond durations and deltas of the tables go in
    // unconverted. The mvhd uses the same scale.
    w.u32(1000);
    w.u32(t.duration);
    w.u16(0x15C7);  // "eng"
    w.u16(0);
    w.end(mdhd);

    const size_t hdlr = w.begin("hdlr");
    w.fullHead(0, 0);
    w.u32(0);
    w.fourcc(video ? "vide" : "soun");
    w.zeros(12);
    // 29 characters, no terminating zero: the box is 61 bytes.
    w.bytes(video ? "Orvantech Video Media Handler" : "Orvantech Sound Media Handler", 29);
    w.end(hdlr);

    const size_t minf = w.begin("minf");
    if (video) {
        const size_t vmhd = w.begin("vmhd");
        w.fullHead(0, 1);
        w.zeros(8);
        w.end(vmhd);
    } else {
        const size_t smhd = w.begin("smhd");
        w.fullHead(0, 1);
        w.zeros(4);
        w.end(smhd);
    }
    const size_t dinf = w.begin("dinf");
    const size_t dref = w.begin("dref");
    w.fullHead(0, 0);
    w.u32(1);
    const size_t url = w.begin("url ");
    // Flag 1 says the media lies in this same file, so no URL string follows.
    w.fullHead(0, 1);
    w.end(url);
    w.end(dref);
    w.end(dinf);

    const size_t stbl = w.begin("stbl");
    const size_t stsd = w.begin("stsd");
    w.fullHead(0, 0);
    w.u32(1);
    if (video) {
        const size_t avc1 = w.begin("avc1");
        w.zeros(6);
        w.u16(1);
        w.zeros(16);
        w.u16(width);
        w.u16(height);
        w.u32(0x00480000);
        w.u32(0x00480000);
        w.u32(0);
        w.u16(1);
        w.zeros(32);
        w.u16(24);
        w.u16(0xFFFF);
        const size_t avcC = w.begin("avcC");
        const uint8_t head[6] = {0x01, 0x42, 0x80, 0x01, 0xFF, 0xE1};
        w.bytes(head, 6);
        const auto& sps = vkvi->config[0].szConfigStr;
        const auto& pps = vkvi->config[1].szConfigStr;
        w.u16(uint16_t(sps.size()));
        w.bytes(sps.data(), sps.size());
        w.u8(1);
        w.u16(uint16_t(pps.size()));
        w.bytes(pps.data(), pps.size());
        w.end(avcC);
        w.end(avc1);
    } else {
        const size_t mp4a = w.begin("mp4a");
        w.zeros(6);
        w.u16(1);
        w.zeros(8);
        w.u16(vkso->channelCount);
        w.u16(16);
        w.u16(0);
        w.u16(0);
        // Repeats the timescale of 1000 from mdhd; the real sampling rate goes into the audio
        // config below.
        w.u32(1000u << 16);
        const size_t esds = w.begin("esds");
        w.fullHead(0, 0);
        const uint8_t desc[9] = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15};
        w.bytes(desc, 9);
        w.zeros(11);  // buffer size (24 bits), maximum and average bit rate
        w.u8(0x05);
        w.u8(0x02);
        uint8_t asc[2];
        // Always two bytes, matching the length byte 0x02 written just before.
        BuildAudioSpecificConfig(vkso->sampleRate, vkso->channelCount, asc);
        w.bytes(asc, 2);
        const uint8_t sl[3] = {0x06, 0x01, 0x02};
        w.bytes(sl, 3);
        w.end(esds);
        w.end(mp4a);
    }
    w.end(stsd);
    WriteTable(w, "stts", t.stts);
    {
        // Not done by WriteTable, because stsz has an extra field before the count: a common
        // sample size, where 0 means that each sample has its own entry.
        const size_t stsz = w.begin("stsz");
        w.fullHead(0, 0);
        w.u32(0);
        w.u32(t.stsz.count);
        w.bytes(t.stsz.data(), size_t(t.stsz.count) * 4);
        w.end(stsz);
    }
    WriteTable(w, "stco", t.stco);
    WriteTable(w, "stsc", t.stsc);
    // A track without stss counts every sample as a sync sample, which is what sound needs.
    if (video)
        WriteTable(w, "stss", t.stss);
    w.end(stbl);
    w.end(minf);
    w.end(mdia);
    w.end(trak);
}

}  // namespace

// Resets the set first, so nothing of an earlier use survives. On false some tables may lack a
// buffer, so the set must not be filled.
bool CreateFixedSizeTrak(TrakTables& set, uint32_t capacity, bool withSync) {
    set = TrakTables{};
    set.hasSync = withSync;
    set.video = withSync;
    if (!AllocTable(set.stts, capacity, 8, "STTS") || !AllocTable(set.stsz, capacity, 4, "STSZ") ||
        !AllocTable(set.stsc, capacity, 12, "STSC") || !AllocTable(set.stco, capacity, 4, "STCO"))
        return false;
    if (withSync && !AllocTable(set.stss, capacity, 4, "STSS"))
        return false;
    return true;
}

// Equal time steps are merged into runs and adjoining frames into chunks, each written out only
// when the next one starts. Frames at times 0, 33 and 66 close the run (1, 0) and leave (2, 33)
// open for FinishTrak. Times must not fall within a track, or the unsigned delta would wrap;
// RecoverMP4 stops at a falling timestamp.
bool AddSampleToTrak(TrakTables& t, uint32_t timeMs, uint32_t size, uint64_t offset,
                     bool keyFrame) {
    // Every table grows by at most one entry per sample, so the sample count bounds them all.
    if (t.sampleCount >= t.stsz.capacity || offset > UINT32_MAX)
        return false;
    const uint32_t delta = t.sampleCount == 0 ? timeMs : timeMs - t.lastTime;
    if (t.sampleCount == 0) {
        t.runCount = 1;
        t.runDelta = delta;
    } else if (delta == t.runDelta) {
        ++t.runCount;
    } else {
        Append(t.stts, t.runCount, t.runDelta);
        ++t.closedRuns;
        t.runCount = 1;
        t.runDelta = delta;
    }
    t.lastTime = timeMs;
    Append32(t.stsz, size);
    // A frame that doesn't start where the previous one ended opens a new chunk. With 200 bytes at
    // 1000 and 100 at 1200, chunk 1 holds two samples; a frame at 1500 then adds 1500 to stco and
    // closes chunk 1 as (1, 2, 1) in stsc.
    if (t.sampleCount == 0 || offset != t.nextOffset) {
        Append32(t.stco, uint32_t(offset));
        if (t.chunkNumber > 0)
            Append(t.stsc, t.chunkNumber, t.chunkSamples, 1);
        ++t.chunkNumber;
        t.chunkSamples = 1;
    } else {
        ++t.chunkSamples;
    }
    t.nextOffset = offset + size;
    // Counted before the stss entry is added, because sync sample numbers start at 1.
    ++t.sampleCount;
    if (keyFrame && t.hasSync)
        Append32(t.stss, t.sampleCount);
    t.duration = timeMs;
    return true;
}

// Clears both open counts after writing them, so a second call adds nothing. The table space
// suffices, since a track has at most as many runs and chunks as samples.
void FinishTrak(TrakTables& t) {
    if (t.runCount) {
        // One run alone says nothing about the frame rate (a single frame, or every frame at the
        // start time): use the camera's nominal frame time instead.
        if (t.closedRuns == 0 && (t.sampleCount == 1 || t.runDelta == 0))
            t.runDelta = t.video ? 33 : 128;
        Append(t.stts, t.runCount, t.runDelta);
        t.runCount = 0;
    }
    if (t.chunkSamples) {
        Append(t.stsc, t.chunkNumber, t.chunkSamples, 1);
        t.chunkSamples = 0;
    }
}

void BuildAudioSpecificConfig(uint32_t sampleRate, uint16_t channels, uint8_t out[2]) {
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t index = 15;
    for (uint32_t i = 0; i < 13; ++i)
        if (kRates[i] == sampleRate)
            index = i;
    // Packs 5 bits of object type (2, AAC LC), 4 of rate index and 4 of channel count above three
    // zero bits. For 44100 Hz stereo the index is 4, giving 0x1210 and so the bytes 0x12 0x10.
    const uint16_t bits = uint16_t(2u << 11 | index << 7 | (channels & 15u) << 3);
    out[0] = uint8_t(bits >> 8);
    out[1] = uint8_t(bits);
}

// Two config entries are required because WriteTrack reads config[0] and config[1] unchecked.
bool BuildMoov(const TrakTables& video, const VkviRecord& vkvi, const TrakTables* sound,
               const VksoRecord* vkso, uint32_t time1904, std::vector<uint8_t>& out) {
    if (vkvi.config.size() < 2 || (sound && !vkso))
        return false;
    try {
        out.clear();
        // Only an estimate to save reallocations; the vector still grows past it if needed. 1000
        // video samples without sound reserve 32096 bytes.
        out.reserve(4096 + size_t(video.sampleCount) * 28 +
                    (sound ? size_t(sound->sampleCount) * 24 : 0));
        BoxWriter w(out);
        const size_t moov = w.begin("moov");
        const size_t mvhd = w.begin("mvhd");
        w.fullHead(0, 0);
        w.u32(time1904);
        w.u32(time1904);
        w.u32(1000);
        w.u32(std::max(video.duration, sound ? sound->duration : 0u));
        w.u32(0x00010000);
        w.u16(0x0100);
        w.zeros(10);
        w.matrix();
        w.zeros(24);
        w.u32(3);
        w.end(mvhd);
        WriteTrack(w, video, true, time1904, vkvi.width, vkvi.height, &vkvi, nullptr);
        if (sound)
            WriteTrack(w, *sound, false, time1904, 0, 0, nullptr, vkso);
        w.end(moov);
        return true;
    } catch (const std::bad_alloc&) {
        Trace("RecoverMP4", __LINE__, "moov alloc failed.\n");
        return false;
    }
}

uint32_t Now1904() {
    // 2082844800 is the number of seconds from 1904 to 1970: 66 years with 17 leap days, or 24107
    // days.
    return uint32_t(uint64_t(std::time(nullptr)) + 2082844800ull);
}

int RecoverMP4(Mp4File& file, uint64_t length, const Mp4Info& info) {
    return RecoverMP4(file, length, info, Now1904());
}

int RecoverMP4(Mp4File& file, uint64_t length, const Mp4Info& info, uint32_t time1904) {
    if (!info.mdat.found() || !info.sttm.found())
        return 0;
    // Where vkrc is present, the records come from the index in vkme; otherwise they are read from
    // mdat, where each one precedes its frame.
    const bool useVkrc = info.vkrc.found();
    if (!useVkrc && !info.vkrh.found())
        return 0;
    const VkviRecord& vkvi = useVkrc ? info.vkrcVkvi : info.vkrhVkvi;
    const VksoRecord& vkso = useVkrc ? info.vkrcVkso : info.vkrhVkso;
    if (!vkvi.box.found() || vkvi.codec != kVideoCodecAvc1 || vkvi.configCount != 2 ||
        vkvi.config.size() != 2)
        return 0;
    // Size and position must be both zero, meaning no sound, or both set; a half-filled record is
    // refused.
    if ((vkso.box.size == 0) != (vkso.box.position == 0))
        return 0;
    const bool hasAudio = vkso.box.found();
    if (hasAudio && vkso.codec != kAudioCodecMp4a)
        return 0;
    if (useVkrc && !info.vkme.found())
        return 0;

    const uint16_t videoId = vkvi.streamId;
    const uint16_t audioId = hasAudio ? vkso.streamId : 0;
    TrakTables video, sound;
    if (!CreateFixedSizeTrak(video, kVideoTableCapacity, true))
        return 0;
    if (hasAudio && !CreateFixedSizeTrak(sound, kSoundTableCapacity, false))
        return 0;

    const uint64_t mdatPayload = info.mdat.position;
    uint64_t pos = useVkrc ? info.vkme.position : mdatPayload;
    // The index is what the camera wrote into vkme; what follows it is not part of it.
    const uint64_t indexEnd = useVkrc ? uint64_t(info.vkme.position) + info.vkme.size - 8 : length;
    bool haveBase = false, haveVideo = false, haveAudio = false;
    uint32_t base = 0, lastVideoTs = 0, lastAudioTs = 0;
    uint64_t dataLength = 0, dataEnd = mdatPayload;
    for (;;) {
        uint8_t rec[16];
        if (pos + 16 > indexEnd || !file.seek(pos) || !file.read(rec, 16))
            break;
        const uint16_t id = Be16(rec);
        const uint16_t type = Be16(rec + 2);
        const uint32_t ts = Be32(rec + 4);
        const uint32_t size = Be32(rec + 8);
        const uint32_t field = Be32(rec + 12);
        // A record that fails this or one of the next plausibility checks ends the walk, but the
        // frames gathered so far are kept.
        if ((id != 1 && id != 2) || size == 0 || type > 1)
            break;
        // In the index the last field is the frame's place in the file; inside mdat it is the gap
        // between record and frame. A record at 1000 with field 4 and size 500 puts the frame at
        // 1020 and the next record at 1520.
        const uint64_t offset = useVkrc ? field : pos + 16 + field;
        if (offset == 0)
            break;
        const bool isVideo = id == videoId;
        const bool isAudio = hasAudio && id == audioId && !isVideo;
        if (isVideo && haveVideo && ts < lastVideoTs)
            break;
        if (isAudio && haveAudio && ts < lastAudioTs)
            break;
        if (offset + size > length)
            break;
        // Unlike the checks above, this gives up the whole recovery: an ID of 1 or 2 that belongs
        // to neither track contradicts the stream records.
        if (!isVideo && !isAudio) {
            Trace("RecoverMP4", __LINE__, "unknown stream ID %u\n", unsigned(id));
            return 0;
        }
        if (useVkrc && id == 1)
            Trace("RecoverMP4", __LINE__,
                  "[SL_RecoverMP4_ThreadFunc] ID:%u, FrameType:%u, TS:%u, Size:%u, Offset:%u",
                  unsigned(id), unsigned(type), ts, size, field);
        // Both tracks count from the first accepted frame, whichever stream it belongs to, which
        // keeps them in step.
        if (!haveBase) {
            base = ts;
            haveBase = true;
        }
        // A sound frame stamped before the first frame starts with it.
        const uint32_t time = ts >= base ? ts - base : 0;
        if (!AddSampleToTrak(isVideo ? video : sound, time, size, offset, type == 1))
            break;  // table full: keep what fits
        if (isVideo) {
            lastVideoTs = ts;
            haveVideo = true;
        } else {
            lastAudioTs = ts;
            haveAudio = true;
        }
        dataLength += useVkrc ? size : 16ull + field + size;
        dataEnd = std::max(dataEnd, offset + size);
        pos = useVkrc ? pos + 16 : offset + size;
    }
    if (video.sampleCount == 0 && sound.sampleCount == 0)
        return 0;

    FinishTrak(video);
    if (hasAudio && sound.sampleCount)
        FinishTrak(sound);
    const bool writeSound = hasAudio && sound.sampleCount;
    std::vector<uint8_t> moov;
    if (!BuildMoov(video, vkvi, writeSound ? &sound : nullptr, writeSound ? &vkso : nullptr,
                   time1904, moov))
        return 0;

    // The new moov goes right after the last good frame, so no frame is overwritten even when
    // the frames do not fill "mdat" from its start.
    const uint64_t moovStart = std::max(dataEnd, mdatPayload + dataLength);
    uint64_t moovEnd = moovStart + moov.size();
    if (moovEnd < length && length - moovEnd < 8) {
        // Too little room for a "free" header: the moov takes the few bytes.
        moov.resize(moov.size() + size_t(length - moovEnd), 0);
        // The size field must follow the padding. With 5 bytes left over, the moov grows by 5 and
        // ends exactly at the file's end.
        PutBe32(moov.data(), uint32_t(moov.size()));
        moovEnd = length;
    }
    // The last check before the first write, so a refusal here still leaves the file untouched.
    if (moovEnd > UINT32_MAX)
        return 0;
    if (!file.seek(moovStart) || !file.write(moov.data(), moov.size()) || !file.flush())
        return 0;

    uint8_t size[4];
    // Measured from the mdat header, so that the box ends exactly where the moov begins. With the
    // payload at 48 and the moov at 1048 the size is 1008.
    PutBe32(size, uint32_t(moovStart - (mdatPayload - 8)));
    if (!file.seek(mdatPayload - 8) || !file.write(size, 4))
        return 0;
    // The rest of the old file becomes one "free" box, so a reader stepping from box to box skips
    // the stale bytes.
    if (moovEnd < length) {
        uint8_t freeHead[8];
        PutBe32(freeHead, uint32_t(length - moovEnd));
        std::memcpy(freeHead + 4, "free", 4);
        if (!file.seek(moovEnd) || !file.write(freeHead, 8))
            return 0;
    }
    // A smaller vknm is left alone and the recovery still counts as a success.
    if (info.vknm.size >= 13) {
        const uint8_t version = 2;
        if (!file.seek(info.vknm.position) || !file.write(&version, 1))
            return 0;
    }
    return file.flush() ? 1 : 0;
}
