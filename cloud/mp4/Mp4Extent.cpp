#include "mp4/Mp4Extent.h"

#include <algorithm>

#include "mp4/BoxReader.h"

namespace {

uint64_t BoxEnd(const BoxRef& b) {
    return b.found() ? uint64_t(b.position) - 8 + b.size : 0;
}

uint64_t AddCapped(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The entries of one table, read in order through a buffer of its own: a table of any length
// costs the same memory, and the three tables of a track are read side by side.
class TableCursor {
public:
    TableCursor(Mp4File& file, uint64_t first, uint32_t count, uint32_t entrySize)
        : file_(file), next_(first), left_(count), entrySize_(entrySize) {}

    // False at the end of the table or when a read fails (then failed() is true).
    bool next(const uint8_t*& entry) {
        if (at_ == filled_) {
            if (left_ == 0 || failed_)
                return false;
            const uint32_t n = std::min<uint32_t>(left_, kBufferBytes / entrySize_);
            const size_t bytes = size_t(n) * entrySize_;
            if (buffer_.size() < bytes && !TryResize(buffer_, bytes)) {
                failed_ = true;
                return false;
            }
            if (!file_.seek(next_) || !file_.read(buffer_.data(), bytes)) {
                failed_ = true;
                return false;
            }
            next_ += bytes;
            left_ -= n;
            at_ = 0;
            filled_ = bytes;
        }
        entry = buffer_.data() + at_;
        at_ += entrySize_;
        return true;
    }
    bool failed() const { return failed_; }

private:
    static constexpr size_t kBufferBytes = 64 * 1024;
    Mp4File& file_;
    std::vector<uint8_t> buffer_;
    uint64_t next_;
    uint32_t left_;
    uint32_t entrySize_;
    size_t at_ = 0;
    size_t filled_ = 0;
    bool failed_ = false;
};

struct TableBox {
    uint64_t payload = 0;  // first byte after the 8-byte header
    uint64_t payloadSize = 0;
    bool found = false;
};

// Where the entries of a table start and how many there are; false when the box is too small
// for the count it declares.
bool TableEntries(Mp4File& file, const TableBox& box, uint64_t headBytes, uint32_t entrySize,
                  uint32_t& count, uint64_t& first, uint8_t* head = nullptr) {
    if (box.payloadSize < headBytes)
        return false;
    uint8_t h[12];
    if (!file.seek(box.payload) || !file.read(h, size_t(headBytes)))
        return false;
    if (head)
        std::copy(h, h + headBytes, head);
    count = Be32(h + headBytes - 4);
    first = box.payload + headBytes;
    return uint64_t(count) * entrySize <= box.payloadSize - headBytes;
}

TrackExtent::Tables ReadTrack(Mp4File& file, uint64_t length, const BoxRef& stbl, uint64_t& end) {
    TableBox stsc, stsz, stz2, stco, co64;
    const uint64_t stblStart = uint64_t(stbl.position) - 8;
    const uint64_t stblEnd = stblStart + stbl.size;
    for (uint64_t at = stbl.position; at + 8 <= stblEnd;) {
        if (at + 8 > length)
            return TrackExtent::Tables::Cut;
        uint8_t h[8];
        if (!file.seek(at) || !file.read(h, 8))
            return TrackExtent::Tables::Damaged;
        const uint32_t size = Be32(h);
        if (size < 8 || size > stblEnd - at)
            break;
        TableBox* t = nullptr;
        switch (Be32(h + 4)) {
            case FourCC("stsc"):
                t = &stsc;
                break;
            case FourCC("stsz"):
                t = &stsz;
                break;
            case FourCC("stz2"):
                t = &stz2;
                break;
            case FourCC("stco"):
                t = &stco;
                break;
            case FourCC("co64"):
                t = &co64;
                break;
        }
        if (t && !t->found)
            *t = TableBox{at + 8, size - 8u, true};
        at += size;
    }
    const bool wide = !stco.found && co64.found;
    const TableBox& offsets = wide ? co64 : stco;
    // Sample sizes come in full (stsz) or, from some writers, compact (stz2: 4, 8 or 16 bits).
    const bool compact = !stsz.found && stz2.found;
    const TableBox& sizes = compact ? stz2 : stsz;
    if (!stsc.found || !sizes.found || !offsets.found)
        return TrackExtent::Tables::Missing;
    for (const TableBox* t : std::initializer_list<const TableBox*>{&stsc, &sizes, &offsets})
        if (t->payload + t->payloadSize > length)
            return TrackExtent::Tables::Cut;

    uint32_t chunks = 0, runs = 0, samples = 0;
    uint64_t chunkFirst = 0, runFirst = 0, sizeFirst = 0;
    uint8_t sizesHead[12];
    if (!TableEntries(file, offsets, 8, wide ? 8 : 4, chunks, chunkFirst) ||
        !TableEntries(file, stsc, 8, 12, runs, runFirst) ||
        !TableEntries(file, sizes, 12, 0, samples, sizeFirst, sizesHead))
        return TrackExtent::Tables::Damaged;
    // stsz: a sample size of 0 means one 32-bit size per sample follows; otherwise all are that
    // size. stz2: always one size per sample, of the field size in its head's last byte.
    const uint32_t sampleSize = compact ? 0 : Be32(sizesHead + 4);
    const uint32_t fieldBits = compact ? sizesHead[7] : 32;
    if (compact && fieldBits != 4 && fieldBits != 8 && fieldBits != 16)
        return TrackExtent::Tables::Damaged;
    if (sampleSize == 0 && (uint64_t(samples) * fieldBits + 7) / 8 > sizes.payloadSize - 12)
        return TrackExtent::Tables::Damaged;

    TableCursor chunkCursor(file, chunkFirst, chunks, wide ? 8 : 4);
    TableCursor runCursor(file, runFirst, runs, 12);
    // Entries of at least a byte each; 4-bit sizes go two to a byte, the first in the high half.
    const uint32_t entryBytes = fieldBits == 4 ? 1 : fieldBits / 8;
    const uint32_t entries =
        sampleSize != 0 ? 0 : (fieldBits == 4 ? uint32_t((uint64_t(samples) + 1) / 2) : samples);
    TableCursor sizeCursor(file, sizeFirst, entries, entryBytes);
    const uint8_t* pair = nullptr;  // the byte of two 4-bit sizes in use
    bool lowHalf = false;
    auto nextSize = [&](uint32_t& size) {
        if (fieldBits == 4) {
            if (!lowHalf && !sizeCursor.next(pair))
                return false;
            size = lowHalf ? (*pair & 0x0F) : (*pair >> 4);
            lowHalf = !lowHalf;
            return true;
        }
        const uint8_t* v = nullptr;
        if (!sizeCursor.next(v))
            return false;
        size = fieldBits == 8 ? *v : fieldBits == 16 ? (uint32_t(v[0]) << 8 | v[1]) : Be32(v);
        return true;
    };
    const uint8_t* e = nullptr;
    // The next sample-to-chunk run, read ahead to know when it takes over.
    bool haveRun = false;
    uint32_t runFirstChunk = 0, runPerChunk = 0;
    auto readRun = [&] {
        haveRun = runCursor.next(e);
        if (haveRun) {
            runFirstChunk = Be32(e);
            runPerChunk = Be32(e + 4);
        }
        return !runCursor.failed();
    };
    if (!readRun())
        return TrackExtent::Tables::Damaged;
    uint32_t perChunk = 0;  // chunks before the first run hold nothing
    uint32_t samplesLeft = samples;
    end = 0;
    for (uint32_t chunk = 1; chunk <= chunks && samplesLeft; ++chunk) {
        if (!chunkCursor.next(e))
            return TrackExtent::Tables::Damaged;
        const uint64_t offset = wide ? Be64(e) : Be32(e);
        while (haveRun && runFirstChunk <= chunk) {
            perChunk = runPerChunk;
            if (!readRun())
                return TrackExtent::Tables::Damaged;
        }
        const uint32_t n = std::min(perChunk, samplesLeft);
        uint64_t bytes = 0;
        if (sampleSize != 0) {
            bytes = uint64_t(n) * sampleSize;
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t size = 0;
                if (!nextSize(size))
                    return TrackExtent::Tables::Damaged;
                bytes += size;
            }
        }
        samplesLeft -= n;
        if (n)
            end = std::max(end, AddCapped(offset, bytes));
    }
    return TrackExtent::Tables::Read;
}

}  // namespace

MediaExtent ReadMediaExtent(Mp4File& file, uint64_t length, const Mp4Info& info) {
    MediaExtent out;
    out.moovEnd = BoxEnd(info.moov);
    out.mdatEnd = BoxEnd(info.mdat);
    for (int slot = 0; slot < kMaxTracks; ++slot) {
        const auto& t = info.tracks[size_t(slot)];
        if (!t)
            continue;
        TrackExtent x;
        x.slot = slot;
        const BoxRef& stbl = t->mdia.minf.stbl.box;
        x.tables = stbl.found() && stbl.size >= 8 ? ReadTrack(file, length, stbl, x.end)
                                                  : TrackExtent::Tables::Missing;
        out.tracks.push_back(x);
    }
    return out;
}
