/*
 * Reads an MP4 recording as a tree of size-and-type boxes, fills an Mp4Info with box positions and
 * small header fields, and decides from that record whether the recording can be played. WalkMP4
 * goes through the top level and hands moov and free boxes to nested parsers, which descend
 * through WalkChildren and read fields through a BoxReader limited to one box. A parser sets a
 * small record's BoxRef after its fields are read, so found() is what the later playability test
 * relies on. ValidMP4 runs the walk, then the test, and on a negative verdict has a repaired copy
 * made from the same record and renamed over the recording.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mp4/BoxReader.h"
#include "mp4/Mp4Info.h"
#include "mp4/Mp4Recovery.h"
#include "settings/Settings.h"

namespace {

// A box header as read from the file. The size includes the 8 header bytes, so a box at 100 with
// size 24 has its payload at 108 and ends at 124.
struct BoxHead {
    uint32_t size = 0;
    uint32_t type = 0;
    uint64_t start = 0;  // offset of the header
    uint64_t payload() const { return start + 8; }
    uint64_t end() const { return start + size; }
    // The cast loses nothing for heads made by the two walks, because both stop before start + 8
    // passes UINT32_MAX.
    BoxRef ref() const { return BoxRef{size, uint32_t(start + 8)}; }
};

// What a child handler tells WalkChildren: Next goes on to the following sibling, Stop ends the
// walk with true, Fail makes it return false. Whether a false result costs the parent its record
// is up to the caller.
enum class Step { Next, Stop, Fail };

// Walks the children of a container whose payload is [start, end). A child size below 8 ends
// the walk (not a failure); onChild may stop it or fail it.
template <class F>
bool WalkChildren(Mp4File& file, uint64_t start, uint64_t end, F&& onChild) {
    uint64_t offset = start;
    // Fewer than 8 bytes left can't hold a header and end the walk without failure. With a payload
    // of [8, 30) and a first child of 16 bytes, the offset becomes 24, and 32 > 30 ends the loop.
    while (offset + 8 <= end) {
        // Box positions are 32-bit in the record.
        if (offset + 8 > UINT32_MAX)
            return true;
        uint8_t h[8];
        // The handlers read through the same file and leave its position wherever they finished,
        // so each round has to seek to its own header.
        if (!file.seek(offset) || !file.read(h, 8))
            return false;
        BoxHead head{Be32(h), Be32(h + 4), offset};
        // A size of 0 would keep the loop on the same offset for good. The standard's special
        // sizes 0 (to the end of the file) and 1 (64-bit size follows) also end the walk here.
        if (head.size < 8)
            return true;
        const Step s = onChild(head);
        if (s == Step::Fail)
            return false;
        if (s == Step::Stop)
            return true;
        // The step is the declared size, not what the handler consumed, so handlers may leave
        // trailing or unknown bytes unread.
        offset += head.size;
    }
    return true;
}

// Reads the four bytes that start a full box. Nothing is checked here; the caller tests r.ok()
// once after its further reads.
void ReadFullHead(BoxReader& r, FullBoxHead& h) {
    h.version = r.u8();
    r.bytes(h.flags, 3);
}

// Reads the edit list. A false result passes up through ParseTRAK and costs the whole track, not
// just the list.
bool ParseELST(Mp4File& file, const BoxHead& head, ElstBox& elst) {
    BoxReader r(file, head.payload(), head.end());
    ReadFullHead(r, elst.head);
    elst.entryCount = r.u32();
    if (!r.ok())
        return false;
    // Version 1 has 64-bit duration and time, 8 + 8 + 2 + 2 = 20 bytes; other versions are read as
    // 4 + 4 + 2 + 2 = 12.
    const uint64_t entryBytes = elst.head.version == 1 ? 20 : 12;
    // The declared count is held against the bytes left before memory is asked for, so a false
    // count can't cause a huge allocation. The product is 64-bit because a 32-bit one could wrap
    // and pass.
    if (uint64_t(elst.entryCount) * entryBytes > r.remaining())
        return false;
    if (!TryResize(elst.entries, elst.entryCount)) {
        Trace("ParseELST", __LINE__, "ELSTEntry alloc failed. Count(%d)\n", int(elst.entryCount));
        return false;
    }
    for (auto& e : elst.entries) {
        if (elst.head.version == 1) {
            e.segmentDuration = r.u64();
            e.mediaTime = int64_t(r.u64());
        } else {
            e.segmentDuration = r.u32();
            // Going through int32_t keeps the sign: 0xFFFFFFFF becomes -1, the standard's mark for
            // an empty edit, rather than 4294967295.
            e.mediaTime = int32_t(r.u32());
        }
        e.mediaRateInteger = r.u16();
        e.mediaRateFraction = r.u16();
    }
    elst.box = head.ref();
    return r.ok();
}

// Reads count parameter sets, each a 16-bit length followed by that many bytes. The sequence flag
// only chooses the trace text. On failure the sets read so far stay in the vector, and the caller
// has to discard them.
bool ReadParamSets(BoxReader& r, std::vector<ParamSet>& sets, unsigned count, bool sequence) {
    if (!TryResize(sets, count)) {
        if (sequence)
            Trace("ParserAVCConfigurationBox", __LINE__, "pSeqParamSet alloc failed. Count(%d)\n",
                  int(count));
        else
            Trace("ParserAVCConfigurationBox", __LINE__, "pPicParamSet alloc failed. Count(%d)\n",
                  int(count));
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t len = r.u16();
        if (!r.ok() || len > r.remaining())
            return false;
        if (!TryResize(sets[i].bytes, len)) {
            if (sequence)
                Trace("ParserAVCConfigurationBox", __LINE__,
                      "pSequenceParameterSetNALUnit alloc failed. Index(%d) Size(%d)\n", int(i),
                      int(len));
            else
                Trace("ParserAVCConfigurationBox", __LINE__,
                      "pPictureParameterSetNALUnit alloc failed. Index(%d) Size(%d)\n", int(i),
                      int(len));
            return false;
        }
        if (!r.bytes(sets[i].bytes.data(), len))
            return false;
    }
    return true;
}

// The two lists must be read in this order, since the picture set count comes right after the last
// sequence set. The box reference is set last, so found() means both lists are complete.
bool ParserAVCConfigurationBox(Mp4File& file, const BoxHead& head, AvcCBox& avcC) {
    BoxReader r(file, head.payload(), head.end());
    avcC.configurationVersion = r.u8();
    avcC.profile = r.u8();
    avcC.profileCompatibility = r.u8();
    avcC.level = r.u8();
    // Only the low two bits hold the length size: 0xFF gives 3, meaning four-byte NAL lengths.
    avcC.nalLengthSizeMinusOne = r.u8() & 3;
    // The upper three bits are reserved and must be masked off: 0xE1 means one sequence set, not
    // 225.
    const unsigned spsCount = r.u8() & 31;
    if (!r.ok() || !ReadParamSets(r, avcC.pSeqParamSet, spsCount, true))
        return false;
    const unsigned ppsCount = r.u8();
    if (!r.ok() || !ReadParamSets(r, avcC.pPicParamSet, ppsCount, false))
        return false;
    avcC.box = head.ref();
    return true;
}

// MPEG-4 expandable size: 7 bits a byte, high bit on every byte but the last (at most four).
bool ReadDescriptorLength(BoxReader& r, uint32_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = r.u8();
        if (!r.ok())
            return false;
        // Each byte adds seven bits below the earlier ones: 0x81 0x10 gives 1, then 1 << 7 | 16 =
        // 144.
        length = length << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    // The fourth byte still announced another one, so the length is refused.
    return false;
}

// Reads three nested descriptors, with tags 3, 4 and 5 expected in that order; another tag fails
// the box. The lengths of the first two are read only to get past them, and len finally holds the
// size of the decoder data.
bool ParserESDBox(Mp4File& file, const BoxHead& head, EsdsBox& esds) {
    BoxReader r(file, head.payload(), head.end());
    ReadFullHead(r, esds.head);
    uint32_t len = 0;
    esds.esTag = r.u8();
    if (!r.ok() || esds.esTag != 3 || !ReadDescriptorLength(r, len))
        return false;
    esds.esId = r.u16();
    const uint8_t flags = r.u8();
    // One byte holds three flags and a 5-bit priority. 0x9F gives dependence 1, URL 0, OCR 0 and
    // priority 31. The flags decide which optional fields follow, so a misread flag would shift
    // everything after it.
    esds.streamDependenceFlag = flags >> 7;
    esds.urlFlag = (flags >> 6) & 1;
    esds.ocrStreamFlag = (flags >> 5) & 1;
    esds.streamPriority = flags & 31;
    if (esds.streamDependenceFlag)
        esds.dependsOnEsId = r.u16();
    // The URL is a length byte and that many characters. It isn't kept but has to be passed over,
    // or the next tag would be read from inside it.
    if (esds.urlFlag)
        r.skip(r.u8());
    if (esds.ocrStreamFlag)
        esds.ocrEsId = r.u16();

    esds.decoderConfigTag = r.u8();
    if (!r.ok() || esds.decoderConfigTag != 4 || !ReadDescriptorLength(r, len))
        return false;
    esds.objectTypeIndication = r.u8();
    const uint8_t st = r.u8();
    // The upper six bits are the stream type and the next one is the direction: 0x15 gives type 5
    // and upStream 0.
    esds.streamType = st >> 2;
    esds.upStream = (st >> 1) & 1;
    esds.bufferSizeDb = r.u24();
    esds.maxBitrate = r.u32();
    esds.avgBitrate = r.u32();

    esds.decSpecificInfoTag = r.u8();
    if (!r.ok() || esds.decSpecificInfoTag != 5 || !ReadDescriptorLength(r, len))
        return false;
    // Four length bytes can declare up to 268435455, so the value is held against the bytes left
    // before the allocation.
    if (len > r.remaining())
        return false;
    if (!TryResize(esds.pDecSpecificInfo, len)) {
        Trace("ParserESDBox", __LINE__, "pDecSpecificInfo alloc failed. Size(%d)\n", int(len));
        return false;
    }
    esds.decSpecificInfoLength = len;
    if (!r.bytes(esds.pDecSpecificInfo.data(), len))
        return false;
    esds.box = head.ref();
    return true;
}

// These are the entry types whose fixed video fields ParseSampleEntry knows how to read, and
// TrackPlayable uses the same list.
bool IsVideoEntry(uint32_t t) {
    return t == FourCC("avc1") || t == FourCC("mp4v") || t == FourCC("s263");
}

bool IsAudioEntry(uint32_t t) {
    for (const char* a : {"mp4a", "samr", "sawb", "secb", "secw", "sevc", "sqcp", "ssmv", "ulaw"})
        if (t == Be32(reinterpret_cast<const uint8_t*>(a)))
            return true;
    return false;
}

// Parses one sample entry whose header begins at start; e.size and e.type must already be set. The
// reader starts at the header, so the first 16 bytes are the header, six reserved bytes and the
// data reference index. A type that is neither video nor sound succeeds with no further fields.
bool ParseSampleEntry(Mp4File& file, uint64_t start, PSampleEntry& e) {
    BoxReader r(file, start, start + e.size);
    uint8_t head[16];
    if (!r.bytes(head, 16))
        return false;
    if (IsVideoEntry(e.type)) {
        uint8_t v[70];
        if (!r.bytes(v, 70))
            return false;
        // v begins 16 bytes into the entry, so width is at byte 32 and height at byte 34.
        e.width = Be16(v + 16);
        e.height = Be16(v + 18);
        // The fixed part of a video entry is 78 bytes after the header, 8 read with head and 70
        // with v, so its child boxes begin at byte 86.
        return WalkChildren(file, start + 8 + 78, start + e.size, [&](const BoxHead& c) {
            if (e.type == FourCC("avc1") && c.type == FourCC("avcC"))
                return ParserAVCConfigurationBox(file, c, e.avcC) ? Step::Next : Step::Fail;
            if (e.type == FourCC("avc1") && c.type == FourCC("btrt")) {
                BoxReader b(file, c.payload(), c.end());
                e.btrt.bufferSize = b.u32();
                e.btrt.maxBitrate = b.u32();
                e.btrt.avgBitrate = b.u32();
                if (!b.ok())
                    return Step::Fail;
                e.btrt.box = c.ref();
            }
            if (e.type == FourCC("mp4v") && c.type == FourCC("esds"))
                return ParserESDBox(file, c, e.esds) ? Step::Next : Step::Fail;
            return Step::Next;
        });
    }
    if (IsAudioEntry(e.type)) {
        uint8_t a[20];
        if (!r.bytes(a, 20))
            return false;
        e.channelCount = Be16(a + 8);
        e.sampleSize = Be16(a + 10);
        // The rate is 16.16 fixed point and only the whole part is kept: 44100 Hz is stored as
        // AC44 0000 and read as 0xAC44.
        e.sampleRate = Be16(a + 16);
        // The fixed part of a sound entry is 28 bytes after the header, 8 read with head and 20
        // with a, so its child boxes begin at byte 36.
        return WalkChildren(file, start + 8 + 28, start + e.size, [&](const BoxHead& c) {
            if (e.type == FourCC("mp4a") && c.type == FourCC("esds"))
                return ParserESDBox(file, c, e.esds) ? Step::Next : Step::Fail;
            BoxReader b(file, c.payload(), c.end());
            if (e.type == FourCC("samr") && c.type == FourCC("damr")) {
                e.damr.vendor = b.u32();
                e.damr.decoderVersion = b.u8();
                e.damr.modeSet = b.u16();
                e.damr.modeChangePeriod = b.u8();
                e.damr.framesPerSample = b.u8();
                if (!b.ok())
                    return Step::Fail;
                e.damr.box = c.ref();
            }
            // Stays null unless the child belongs to this entry type, so a devc inside an sqcp
            // entry, for instance, is passed over.
            DecoderSpecificBox* d = nullptr;
            if (e.type == FourCC("sevc") && c.type == FourCC("devc"))
                d = &e.devc;
            if (e.type == FourCC("sqcp") && c.type == FourCC("dqcp"))
                d = &e.dqcp;
            if (d) {
                d->vendor = b.u32();
                d->decoderVersion = b.u8();
                d->framesPerSample = b.u8();
                if (!b.ok())
                    return Step::Fail;
                d->box = c.ref();
            }
            return Step::Next;
        });
    }
    return true;
}

// Reads the sample descriptions, exactly as many as declared. One broken entry fails the whole
// box, and ParseSTBL then throws away the entries already read.
bool ParseSTSD(Mp4File& file, const BoxHead& head, StsdBox& stsd) {
    BoxReader r(file, head.payload(), head.end());
    ReadFullHead(r, stsd.head);
    stsd.entryCount = r.u32();
    if (!r.ok() || stsd.entryCount == 0)
        return false;
    // Every entry has at least its 8-byte header; a larger count can't be true.
    if (uint64_t(stsd.entryCount) * 8 > r.remaining())
        return false;
    if (!TryResize(stsd.entries, stsd.entryCount)) {
        Trace("ParseSTSD", __LINE__, "PSampleEntry alloc failed. Count(%d)\n",
              int(stsd.entryCount));
        return false;
    }
    // The position is tracked apart from r because ParseSampleEntry moves the file with readers of
    // its own.
    uint64_t offset = r.position();
    for (auto& e : stsd.entries) {
        uint8_t h[8];
        if (!file.seek(offset) || !file.read(h, 8))
            return false;
        e.size = Be32(h);
        e.type = Be32(h + 4);
        e.position = uint32_t(offset + 8);
        // An entry must hold its own header and end inside stsd; otherwise the next offset would
        // land in foreign data.
        if (e.size < 8 || offset + e.size > head.end())
            return false;
        uint8_t rest[8];
        if (e.size >= 16) {
            // Continues right behind the header just read, so no seek is needed. Six reserved
            // bytes come first, hence the index at rest + 6.
            if (!file.read(rest, 8))
                return false;
            e.dataReferenceIndex = Be16(rest + 6);
        }
        if (!ParseSampleEntry(file, offset, e))
            return false;
        offset += e.size;
    }
    stsd.box = head.ref();
    return true;
}

// Reads only the version, flags and entry count; the table itself stays in the file. A count of 0
// is accepted here, and the caller decides whether it is an error.
bool ParseTableHead(Mp4File& file, const BoxHead& head, TableBoxHead& t) {
    BoxReader r(file, head.payload(), head.end());
    ReadFullHead(r, t.head);
    t.entryCount = r.u32();
    if (!r.ok())
        return false;
    t.box = head.ref();
    return true;
}

// Collects the sample table heads. It returns nothing: a broken child is reset to not found and
// ends the walk, while the boxes before it stay and the ones after it are not read. TrackPlayable
// then sees which are absent.
void ParseSTBL(Mp4File& file, const BoxHead& head, StblBox& stbl) {
    stbl.box = head.ref();
    WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        switch (c.type) {
            case FourCC("stsd"):
                if (!ParseSTSD(file, c, stbl.stsd)) {
                    // Without the reset, half-read entries would stay in the record.
                    stbl.stsd = StsdBox{};
                    return Step::Fail;
                }
                break;
            case FourCC("stts"):
            case FourCC("stsc"): {
                TableBoxHead& t = c.type == FourCC("stts") ? stbl.stts : stbl.stsc;
                // An empty stts or stsc counts as broken, unlike an empty stco or stss below.
                if (!ParseTableHead(file, c, t) || t.entryCount == 0) {
                    t = TableBoxHead{};
                    return Step::Fail;
                }
                break;
            }
            case FourCC("stsz"): {
                BoxReader r(file, c.payload(), c.end());
                ReadFullHead(r, stbl.stsz.head);
                // The fields are written in place before the check, which is why a failure resets
                // the whole head. By the standard, a nonzero sampleSize applies to all samples and
                // no size table follows.
                stbl.stsz.sampleSize = r.u32();
                stbl.stsz.sampleCount = r.u32();
                if (!r.ok()) {
                    stbl.stsz = StszBoxHead{};
                    return Step::Fail;
                }
                stbl.stsz.box = c.ref();
                break;
            }
            case FourCC("stco"):
            case FourCC("stss"): {
                TableBoxHead& t = c.type == FourCC("stco") ? stbl.stco : stbl.stss;
                if (!ParseTableHead(file, c, t)) {
                    t = TableBoxHead{};
                    return Step::Fail;
                }
                break;
            }
        }
        return Step::Next;
    });
}

bool ParseMINF(Mp4File& file, const BoxHead& head, MinfBox& minf) {
    minf.box = head.ref();
    return WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        switch (c.type) {
            case FourCC("vmhd"):
            case FourCC("smhd"):
            case FourCC("hmhd"):
            case FourCC("nmhd"):
                minf.mediaHeaderType = c.type;
                break;
            case FourCC("dinf"):
                minf.dinf = c.ref();
                break;
            case FourCC("stbl"):
                // A broken sample table ends its own walk; the track is kept.
                ParseSTBL(file, c, minf.stbl);
                break;
        }
        return Step::Next;
    });
}

// Fills the media header, handler and media information. A failed child makes ParseMOOV drop the
// track, so partly written fields don't outlive it.
bool ParseMDIA(Mp4File& file, const BoxHead& head, MdiaBox& mdia) {
    mdia.box = head.ref();
    return WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        if (c.type == FourCC("mdhd")) {
            BoxReader r(file, c.payload(), c.end());
            MdhdBox& m = mdia.mdhd;
            ReadFullHead(r, m.head);
            // Version 1 has 64-bit times and duration, but the timescale is 32 bits in both forms.
            // The wrong form would shift each field after the first.
            if (m.head.version == 1) {
                m.creationTime = r.u64();
                m.modificationTime = r.u64();
                m.timescale = r.u32();
                m.duration = r.u64();
            } else {
                m.creationTime = r.u32();
                m.modificationTime = r.u32();
                m.timescale = r.u32();
                m.duration = r.u32();
            }
            m.language = r.u16();
            if (!r.ok())
                return Step::Fail;
            m.box = c.ref();
        } else if (c.type == FourCC("hdlr")) {
            BoxReader r(file, c.payload(), c.end());
            ReadFullHead(r, mdia.hdlr.head);
            r.u32();  // pre-defined
            // TrackPlayable compares this with soun and vide to decide which sample entries count.
            mdia.hdlr.handlerType = r.u32();
            if (!r.ok())
                return Step::Fail;
            mdia.hdlr.box = c.ref();
        } else if (c.type == FourCC("minf")) {
            if (!ParseMINF(file, c, mdia.minf))
                return Step::Fail;
        }
        return Step::Next;
    });
}

// Gathers one track. A false result, from a short tkhd or elst for example, makes the caller
// release the whole track.
bool ParseTRAK(Mp4File& file, const BoxHead& head, TRAKBOX& trak) {
    trak.box = head.ref();
    return WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        switch (c.type) {
            case FourCC("tkhd"): {
                BoxReader r(file, c.payload(), c.end());
                TkhdBox& t = trak.tkhd;
                ReadFullHead(r, t.head);
                if (t.head.version == 1) {
                    t.creationTime = r.u64();
                    t.modificationTime = r.u64();
                    t.trackId = r.u32();
                    r.u32();
                    t.duration = r.u64();
                } else {
                    t.creationTime = r.u32();
                    t.modificationTime = r.u32();
                    t.trackId = r.u32();
                    r.u32();
                    t.duration = r.u32();
                }
                // Passes over reserved bytes, layer, alternate group, volume, reserved bytes and
                // the 36-byte matrix, 52 bytes in all, to reach the width.
                r.skip(8 + 2 + 2 + 2 + 2 + 36);
                // Width and height are 16.16 fixed point: 0x07800000 >> 16 is 1920, and the
                // fraction is dropped.
                t.width = uint16_t(r.u32() >> 16);
                t.height = uint16_t(r.u32() >> 16);
                if (!r.ok())
                    return Step::Fail;
                t.box = c.ref();
                break;
            }
            case FourCC("edts"):
                trak.edts = c.ref();
                if (!WalkChildren(file, c.payload(), c.end(), [&](const BoxHead& e) {
                        if (e.type == FourCC("elst") && !ParseELST(file, e, trak.elst))
                            return Step::Fail;
                        return Step::Next;
                    }))
                    return Step::Fail;
                break;
            case FourCC("mdia"):
                if (!ParseMDIA(file, c, trak.mdia))
                    return Step::Fail;
                break;
            case FourCC("tref"):
                trak.tref = c.ref();
                break;
        }
        return Step::Next;
    });
}

// The position is recorded before the children are read, so moov counts as found even when this
// returns false.
bool ParseMOOV(Mp4File& file, const BoxHead& head, Mp4Info& info) {
    info.moov = head.ref();
    return WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        if (c.type == FourCC("mvhd")) {
            BoxReader r(file, c.payload(), c.end());
            MvhdBox& m = info.mvhd;
            ReadFullHead(r, m.head);
            if (m.head.version == 1) {
                m.creationTime = r.u64();
                m.modificationTime = r.u64();
                m.timescale = r.u32();
                m.duration = r.u64();
            } else {
                m.creationTime = r.u32();
                m.modificationTime = r.u32();
                m.timescale = r.u32();
                m.duration = r.u32();
            }
            // Passes over rate, volume, reserved bytes, matrix and pre-defined fields, 76 bytes in
            // all, to reach the next track ID.
            r.skip(4 + 2 + 10 + 36 + 24);
            m.nextTrackId = r.u32();
            if (!r.ok()) {
                m.box.clear();
                return Step::Fail;
            }
            m.box = c.ref();
        } else if (c.type == FourCC("trak")) {
            int slot = 0;
            // Takes the first free slot, and a dropped track frees its slot again. If the first
            // trak is broken and the second is good, the good one ends up in tracks[0], which
            // IsPlayable examines first.
            while (slot < kMaxTracks && info.tracks[slot])
                ++slot;
            // With all 16 slots taken, one more track fails moov, and that also ends the top-level
            // walk. The tracks already stored stay.
            if (slot == kMaxTracks)
                return Step::Fail;
            info.tracks[slot].reset(new (std::nothrow) TRAKBOX());
            if (!info.tracks[slot]) {
                Trace("ParseMOOV", __LINE__, "TRAKBOX alloc failed. count(%d)\n", slot);
                return Step::Fail;
            }
            // A broken track is dropped alone; its siblings are still read.
            if (!ParseTRAK(file, c, *info.tracks[slot]))
                info.tracks[slot].reset();
        }
        return Step::Next;
    });
}

// Reads count strings, each a 16-bit length and its bytes; a count of 0 gives an empty list. After
// a failure config may be partly filled, and ParseRecoveryBox then discards the whole record.
bool ReadConfigStrings(BoxReader& r, uint16_t count, std::vector<ConfigParam>& config,
                       const char* who) {
    // The camera writes one or two strings; a record that declares more is not one of its own.
    if (count > 2)
        return false;
    if (!TryResize(config, count)) {
        Trace(who, __LINE__, "ConfigParam alloc failed. index(%d)\n", 0);
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t len = r.u16();
        if (!r.ok() || len > r.remaining())
            return false;
        if (!TryResize(config[i].szConfigStr, len)) {
            Trace(who, __LINE__, "szConfigStr alloc failed. Size(%d)\n", int(len));
            return false;
        }
        if (!r.bytes(config[i].szConfigStr.data(), len))
            return false;
    }
    return true;
}

// Starts from an empty record, so a second vkvi in the same parent replaces the first. The fixed
// fields take 12 bytes and the configuration strings follow. The box reference is set last, so
// found() means the strings were read too.
bool ParseVKVI(Mp4File& file, const BoxHead& head, VkviRecord& v) {
    v = VkviRecord{};
    BoxReader r(file, head.payload(), head.end());
    v.streamId = r.u16();
    v.codecFourCC = r.u32();
    v.width = r.u16();
    v.height = r.u16();
    v.configCount = r.u16();
    if (!r.ok())
        return false;
    switch (v.codecFourCC) {
        case FourCC("avc1"):
            v.codec = 3;
            break;
        case FourCC("mp4v"):
            v.codec = 1;
            break;
        case FourCC("s263"):
            v.codec = 2;
            break;
        default:
            v.codec = 0;
    }
    if (!ReadConfigStrings(r, v.configCount, v.config, "ParseVKVI"))
        return false;
    v.box = head.ref();
    return true;
}

// Follows the same order as ParseVKVI, with 16 bytes of fixed fields. The sample rate is a full
// 32-bit number here, unlike the 16 bits kept for a sample entry.
bool ParseVKSO(Mp4File& file, const BoxHead& head, VksoRecord& s) {
    s = VksoRecord{};
    BoxReader r(file, head.payload(), head.end());
    s.streamId = r.u16();
    s.codecFourCC = r.u32();
    s.channelCount = r.u16();
    s.bitsPerSample = r.u16();
    s.sampleRate = r.u32();
    s.configCount = r.u16();
    if (!r.ok())
        return false;
    switch (s.codecFourCC) {
        case FourCC("mp4a"):
            s.codec = 101;
            break;
        case FourCC("samr"):
            s.codec = 102;
            break;
        case FourCC("sevc"):
            s.codec = 104;
            break;
        case FourCC("sqcp"):
            s.codec = 105;
            break;
        case FourCC("ulaw"):
            s.codec = 118;
            break;
        // The types sawb, secb, secw and ssmv, which IsAudioEntry accepts, also end up here with
        // codec 0.
        default:
            s.codec = 0;
    }
    if (!ReadConfigStrings(r, s.configCount, s.config, "ParseVKSO"))
        return false;
    s.box = head.ref();
    return true;
}

// Reads the stream descriptions inside vkrc or vkrh. A broken one is emptied and the walk goes on,
// so a bad video record doesn't cost the sound record. A null vkme means the parent's vkme child
// is ignored.
void ParseRecoveryBox(Mp4File& file, const BoxHead& head, VkviRecord& vkvi, VksoRecord& vkso,
                      BoxRef* vkme) {
    WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        if (c.type == FourCC("vkvi")) {
            if (!ParseVKVI(file, c, vkvi))
                vkvi = VkviRecord{};
        } else if (c.type == FourCC("vkso")) {
            if (!ParseVKSO(file, c, vkso))
                vkso = VksoRecord{};
        } else if (vkme && c.type == FourCC("vkme")) {
            *vkme = c.ref();
        }
        return Step::Next;
    });
}

// Treats free as a container for the camera's own boxes. Padding of zeros ends the walk at once,
// because its first child size is 0. WalkMP4 ignores the result, so a failure only skips the
// remaining children of this box.
bool ParseFREE(Mp4File& file, const BoxHead& head, Mp4Info& info) {
    return WalkChildren(file, head.payload(), head.end(), [&](const BoxHead& c) {
        BoxReader r(file, c.payload(), c.end());
        switch (c.type) {
            case FourCC("cprt"):
                std::memset(info.cprtText, 0, sizeof info.cprtText);
                // At most 255 bytes are taken, so the cleared 256-byte buffer keeps a closing
                // zero. A longer text isn't read: cprt is still marked found, with an empty text.
                // The subtraction can't wrap, since WalkChildren passes on no size below 8.
                if (c.size - 8 <= 255 && !r.bytes(info.cprtText, c.size - 8)) {
                    std::memset(info.cprtText, 0, sizeof info.cprtText);
                    info.cprt.clear();
                    return Step::Fail;
                }
                info.cprt = c.ref();
                break;
            case FourCC("vknm"):
                std::memset(info.vknmName, 0, sizeof info.vknmName);
                info.vknmVersion = r.u8();
                r.skip(3);
                if (!r.ok()) {
                    info.vknm.clear();
                    return Step::Fail;
                }
                // The 12 bytes are the header, the version and three skipped bytes, so a box of
                // size 20 has an 8-byte name. At most 63 bytes are read to keep the closing zero;
                // a longer name leaves the text empty but the box found.
                if (c.size - 12 <= 63 && !r.bytes(info.vknmName, c.size - 12)) {
                    info.vknm.clear();
                    return Step::Fail;
                }
                info.vknm = c.ref();
                break;
            case FourCC("sttm"):
                info.startTime = r.u64();
                if (!r.ok()) {
                    info.sttm.clear();
                    return Step::Fail;
                }
                info.sttm = c.ref();
                break;
            case FourCC("vkrc"):
                info.vkrc = c.ref();
                // Keeps the vkme of an earlier vkrc from being taken for part of this one.
                info.vkme.clear();
                ParseRecoveryBox(file, c, info.vkrcVkvi, info.vkrcVkso, &info.vkme);
                break;
            case FourCC("vkrh"):
                info.vkrh = c.ref();
                ParseRecoveryBox(file, c, info.vkrhVkvi, info.vkrhVkso, nullptr);
                break;
        }
        return Step::Next;
    });
}

// Requires the boxes needed to find and time samples, plus one entry that fits the handler. stss
// isn't required. A missing hdlr leaves handlerType 0, which matches neither kind, so the track
// fails.
bool TrackPlayable(const TRAKBOX& t) {
    const StblBox& s = t.mdia.minf.stbl;
    if (!t.mdia.box.found() || !t.mdia.minf.box.found() || !s.box.found() || !s.stsd.box.found() ||
        !s.stts.box.found() || !s.stsc.box.found() || !s.stsz.box.found() || !s.stco.box.found())
        return false;
    const uint32_t handler = t.mdia.hdlr.handlerType;
    for (const auto& e : s.stsd.entries) {
        // ulaw is parsed as sound but doesn't make a track playable.
        if (handler == FourCC("soun") && IsAudioEntry(e.type) && e.type != FourCC("ulaw"))
            return true;
        if (handler == FourCC("vide") && IsVideoEntry(e.type))
            return true;
    }
    return false;
}

}  // namespace

// Assigning a fresh record destroys the old tracks and vectors through their owners, so nothing is
// released by hand.
void FreeMp4Info(Mp4Info& info) {
    info = Mp4Info{};
}

// Adds to info without clearing it, and ParseMOOV fills only empty track slots, so a record used
// before needs FreeMp4Info first. Whatever was found before the walk ends is kept, and that is
// also what the recovery gets.
void WalkMP4(Mp4File& file, uint64_t length, Mp4Info& info) {
    uint64_t offset = 0;
    // Something must follow the header: in a file of 100 bytes, a header at 92 isn't read. The
    // second test keeps payload positions within the record's 32 bits.
    while (offset + 8 < length && offset + 8 <= UINT32_MAX) {
        uint8_t h[8];
        if (!file.seek(offset) || !file.read(h, 8))
            break;
        const BoxHead head{Be32(h), Be32(h + 4), offset};
        if (head.size < 8)
            break;
        bool stop = false;
        switch (head.type) {
            case FourCC("ftyp"): {
                BoxReader r(file, head.payload(), head.end());
                info.majorBrand = r.u32();
                info.minorVersion = r.u32();
                if (r.ok())
                    info.ftyp = head.ref();
                else
                    stop = true;
                break;
            }
            case FourCC("moov"):
                // A failed moov ends the walk, so an mdat behind it isn't recorded, while one
                // before it already is.
                stop = !ParseMOOV(file, head, info);
                break;
            case FourCC("mdat"):
                info.mdat = head.ref();
                break;
            case FourCC("free"):
                ParseFREE(file, head, info);
                break;
        }
        if (stop)
            break;
        offset += head.size;
    }
}

// The first slot must hold a track with a valid tkhd, but the playable track may be any of them.
bool IsPlayable(const Mp4Info& info) {
    if (!info.moov.found() || !info.mdat.found())
        return false;
    if (!info.tracks[0] || !info.tracks[0]->tkhd.box.found())
        return false;
    for (const auto& t : info.tracks)
        if (t && TrackPlayable(*t))
            return true;
    return false;
}

namespace {

// An empty file beside path, under a name no one else uses (only this user may read it); empty
// when none can be made.
std::filesystem::path CreateRepairFile(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // The copy lies in the recording's own folder because rename can't cross file systems. mkstemp
    // needs the six X at the end and replaces them in place, so name holds the real file name
    // afterwards.
    std::string name = (folder / ("." + path.filename().string() + ".repair-XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

// Down to the disk, so the rename never publishes a file whose bytes are still in the cache.
bool SyncFile(const std::filesystem::path& path) {
    // The writer has closed its file by now, so a new descriptor is opened; fsync acts on the
    // file, not on the descriptor that wrote it.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The recording is the user's only copy: mend a copy beside it and put that in its place only
// when the repair went through. A crash, a full disk or a failed repair leaves the original as
// it was and no copy behind.
int RepairCopy(const std::filesystem::path& path, uint64_t length, const Mp4Info& info) {
    namespace fs = std::filesystem;
    const fs::path copy = CreateRepairFile(path);
    if (copy.empty()) {
        Trace("ValidMP4", __LINE__, "Recovery copy of %s not created\n", path.c_str());
        return 0;
    }
    std::error_code error;
    // mkstemp has already created the target, so without overwrite_existing the copy would fail.
    // On success the copy gets the recording's permissions in place of mkstemp's owner-only ones.
    bool ok = fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
    if (ok)
        fs::permissions(copy, fs::status(path, error).permissions(), error);
    if (!ok) {
        Trace("ValidMP4", __LINE__, "Recovery copy of %s failed: %s\n", path.c_str(),
              error.message().c_str());
    } else {
        StdioMp4File file;
        // Each step runs only if the one before it succeeded, so flush is reached only after a
        // completed recovery.
        ok = file.open(copy, StdioMp4File::Mode::ReadWrite) && RecoverMP4(file, length, info) &&
             file.flush();
        // Closed on every outcome, before the copy is synced and renamed or removed.
        file.close();
        ok = ok && SyncFile(copy);
        if (ok) {
            // Within one file system the rename swaps the file in a single step, so a reader of
            // path gets either the old recording or the whole repaired one.
            fs::rename(copy, path, error);
            ok = !error;
            if (!ok)
                Trace("ValidMP4", __LINE__, "Recovered %s not put in place: %s\n", path.c_str(),
                      error.message().c_str());
        }
    }
    // Covers a failed copy, repair, sync or rename alike. The traces have already used error, so
    // reusing it here loses no message.
    if (!ok)
        fs::remove(copy, error);
    return ok ? 1 : 0;
}

}  // namespace

// Returns 0 when the file can't be opened or measured, is shorter than one header, or can't be
// repaired. After a repair, info still describes the recording as it was before; a caller that
// needs the new layout has to walk the file again into a fresh record.
int ValidMP4(Mp4Info& info, const std::filesystem::path& path) {
    uint64_t length = 0;
    {
        // The reader's scope ends before RepairCopy puts another file under the same name.
        StdioMp4File file;
        if (!file.open(path, StdioMp4File::Mode::Read) || !file.size(length))
            return 0;
        if (length < 8)
            return 0;
        WalkMP4(file, length, info);
    }
    if (IsPlayable(info))
        return 1;

    Trace("ValidMP4", __LINE__, "Invalid %s Recovery\n", path.c_str());
    return RepairCopy(path, length, info);
}
