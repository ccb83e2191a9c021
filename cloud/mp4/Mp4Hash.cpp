/*
 * Checks a recording and its two companion files against the seals stored in the recording's
 * "free" box. The walk notes where each box lies and decrypts the AES key and IV, then the layout
 * is checked, and only then is the file fed to MD5, with seals and some size fields replaced by
 * fill bytes. The digest, encrypted with that key and IV, must equal the stored seal. The
 * companions are hashed whole and sealed with the same key and IV, so they can be checked only
 * after the recording has passed. kInvalid covers files that can't be read or don't match,
 * kFailure a cipher, digest or allocation that failed.
 */
#include "mp4/Mp4Hash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "crypto/AesCbc.h"
#include "crypto/CredentialCipher.h"
#include "crypto/Digest.h"
#include "mp4/BoxReader.h"
#include "settings/Settings.h"

namespace {

struct Span {
    uint64_t start = 0;  // box start (its header)
    uint64_t size = 0;
    bool found() const { return size != 0; }
    uint64_t end() const { return start + size; }
};

// Each box lies inside the one before it; WalkTrack fills them from the outside in.
struct TrackSpans {
    Span trak, mdia, minf, stbl;
};

// One more "trak" than this stops the walk of "moov" and makes the recording invalid.
constexpr int kMaxHashTracks = 10;
constexpr uint64_t kMaxHeadOffset = 1000;

// Filled by WalkRecording and WalkFree. A seal's data stays zero unless its box has the expected
// size, so the sizes are checked in LayoutHolds before the data is used.
struct Layout {
    std::vector<std::pair<uint32_t, Span>> top;  // in file order
    Span ftyp, free, mdat, moov;
    std::vector<TrackSpans> tracks;
    Span vknm, vkhk, vkhm, vkh3, vkhg;
    uint8_t vknmVersion = 0;
    uint8_t vkhkData[32] = {};
    uint8_t vkhmData[16] = {};
    uint8_t vkh3Data[16] = {};
    uint8_t vkhgData[16] = {};
};

// Walks children in [start, end); every child must have a size of at least 8 and lie inside.
template <class F>
bool WalkStrict(Mp4File& file, uint64_t start, uint64_t end, F&& onChild) {
    uint64_t offset = start;
    while (offset < end) {
        uint8_t h[8];
        // One to seven bytes left over can't hold a header and fail the walk; an empty range
        // passes.
        if (end - offset < 8 || !file.seek(offset) || !file.read(h, 8))
            return false;
        const uint32_t size = Be32(h);
        // Sizes 0 and 1, which in MP4 mean "up to the end" and "a 64-bit size follows", fail here
        // too.
        if (size < 8 || size > end - offset)
            return false;
        if (!onChild(Be32(h + 4), Span{offset, size}))
            return false;
        offset += size;
    }
    return true;
}

bool ReadAt(Mp4File& file, uint64_t pos, void* out, size_t n) {
    return file.seek(pos) && file.read(out, n);
}

bool WalkTrack(Mp4File& file, const Span& trak, TrackSpans& t) {
    t.trak = trak;
    auto findChild = [&](const Span& parent, uint32_t type, Span& out) {
        return WalkStrict(file, parent.start + 8, parent.end(), [&](uint32_t childType, Span c) {
            // The first match is kept, but the walk goes on, so a malformed sibling after it still
            // fails the track.
            if (childType == type && !out.found())
                out = c;
            return true;
        });
    };
    if (!findChild(t.trak, FourCC("mdia"), t.mdia) || !t.mdia.found())
        return false;
    if (!findChild(t.mdia, FourCC("minf"), t.minf) || !t.minf.found())
        return false;
    if (!findChild(t.minf, FourCC("stbl"), t.stbl) || !t.stbl.found())
        return false;
    return true;
}

bool WalkFree(Mp4File& file, Layout& l) {
    return WalkStrict(file, l.free.start + 8, l.free.end(), [&](uint32_t type, Span c) {
        const uint64_t payload = c.start + 8;
        switch (type) {
            case FourCC("vknm"):
                l.vknm = c;
                // Nine bytes are the 8-byte header and the version byte that is read here.
                return c.size >= 9 && ReadAt(file, payload, &l.vknmVersion, 1);
            case FourCC("vkhk"):
                l.vkhk = c;
                // 40 is the header plus 32 bytes of key data; the seals below are 24, header plus
                // 16. Another size isn't refused here but by the later checks, and it leaves the
                // data unread.
                return c.size != 40 || ReadAt(file, payload, l.vkhkData, 32);
            case FourCC("vkhm"):
                l.vkhm = c;
                return c.size != 24 || ReadAt(file, payload, l.vkhmData, 16);
            case FourCC("vkh3"):
                l.vkh3 = c;
                return c.size != 24 || ReadAt(file, payload, l.vkh3Data, 16);
            case FourCC("vkhg"):
                l.vkhg = c;
                return c.size != 24 || ReadAt(file, payload, l.vkhgData, 16);
        }
        return true;
    });
}

// Step 1 of the check; returns the verdict when the walk alone decides it.
std::optional<int> WalkRecording(Mp4File& file, uint64_t length, const CameraKeys& keys, Layout& l,
                                 Mp4HashResult& result) {
    uint64_t offset = 0;
    // Up to 8 bytes at the end go unwalked; LayoutHolds refuses them, because "moov" must end
    // exactly at the file's length.
    while (length - offset >= 9) {
        uint8_t h[8];
        if (!ReadAt(file, offset, h, 8))
            return kInvalid;
        const uint32_t size = Be32(h);
        const uint32_t type = Be32(h + 4);
        if (size < 8 || size > length - offset)
            return kInvalid;
        const Span box{offset, size};
        l.top.emplace_back(type, box);
        switch (type) {
            case FourCC("ftyp"):
                l.ftyp = box;
                break;
            case FourCC("mdat"):
                l.mdat = box;
                break;
            case FourCC("moov"):
                l.moov = box;
                if (!WalkStrict(file, box.start + 8, box.end(), [&](uint32_t t, Span c) {
                        if (t != FourCC("trak"))
                            return true;
                        if (l.tracks.size() == kMaxHashTracks)
                            return false;
                        TrackSpans spans;
                        if (!WalkTrack(file, c, spans))
                            return false;
                        l.tracks.push_back(spans);
                        return true;
                    }))
                    return kInvalid;
                break;
            case FourCC("free"):
                l.free = box;
                if (!WalkFree(file, l))
                    return kInvalid;
                // The version box may be absent, but if it is there it must say 1.
                if (l.vknm.found() && l.vknmVersion != 1)
                    return kInvalid;
                // Without a full key box there is nothing to seal the digest with. A file that has
                // no "free" box at all never gets here and is refused by GetMP4Hash.
                if (!l.vkhk.found() || l.vkhk.size != 40)
                    return kInvalid;
                {
                    uint8_t plain[32];
                    AesCbcContext ctx;
                    if (!SetupCameraCipher(ctx, keys, AesDirection::Decrypt) ||
                        ctx.process(l.vkhkData, plain, 32) != 0)
                        return kFailure;
                    // The first 16 decrypted bytes are the AES key, the last 16 the IV. They stay
                    // in result for the companions.
                    std::copy(plain, plain + 16, result.key.begin());
                    std::copy(plain + 16, plain + 32, result.iv.begin());
                }
                break;
        }
        offset += size;
    }
    return std::nullopt;
}

bool LayoutHolds(const Layout& l, uint64_t length) {
    // Exactly these four boxes in this order: an extra, repeated or unknown top-level box makes
    // the recording invalid.
    if (l.top.size() != 4 || l.top[0].first != FourCC("ftyp") || l.top[1].first != FourCC("free") ||
        l.top[2].first != FourCC("mdat") || l.top[3].first != FourCC("moov"))
        return false;
    if (l.ftyp.start != 0 || l.ftyp.size > 50)
        return false;
    if (l.free.start != l.ftyp.end() || l.free.size > 1000)
        return false;
    if (l.mdat.start != l.free.end() || l.mdat.start > kMaxHeadOffset)
        return false;
    if (l.moov.start != l.mdat.end() || l.moov.end() != length)
        return false;
    // This seal is required, while the two companion seals below may be absent but must be well
    // formed when present.
    if (!l.vkhm.found() || l.vkhm.size != 24 || l.vkhm.start > kMaxHeadOffset)
        return false;
    for (const Span* s : {&l.vkh3, &l.vkhg})
        if (s->found() && (s->size != 24 || s->start > kMaxHeadOffset))
            return false;
    // Header boxes, then the tracks back to back up to the end of "moov": every byte of it is
    // sealed.
    if (l.tracks.empty())
        return false;
    for (size_t i = 1; i < l.tracks.size(); ++i)
        if (l.tracks[i].trak.start != l.tracks[i - 1].trak.end())
            return false;
    if (l.tracks.back().trak.end() != l.moov.end())
        return false;
    return true;
}

// A stretch of the file fed to the digest with some bytes replaced: fill stands in for the
// stored bytes, which are kept in saved when asked.
struct Patch {
    // A default Patch has length 0, overlaps no piece and so changes nothing; it stands for a seal
    // that is absent.
    uint64_t at = 0;
    size_t length = 0;
    const uint8_t* fill = nullptr;
    uint8_t* saved = nullptr;
};

// Feeds [start, start + size) through buffer in pieces of at most maxPiece bytes. A patch may
// fall across two pieces, so each piece takes the part of every patch that lies in it.
bool FeedPatched(Mp4File& file, Md5& md5, std::vector<uint8_t>& buffer, uint64_t start,
                 uint64_t size, std::initializer_list<Patch> patches, size_t maxPiece) {
    while (size) {
        const size_t piece = size_t(std::min<uint64_t>({size, buffer.size(), maxPiece}));
        if (!ReadAt(file, start, buffer.data(), piece))
            return false;
        for (const Patch& p : patches) {
            // The part of the patch inside this piece. With a patch of 16 bytes at 1000 and a
            // piece ending at 1008, this round takes 1000 to 1008; the next piece starts at 1008
            // and takes the other 8, from offset 8 of fill and saved.
            const uint64_t lo = std::max(p.at, start);
            const uint64_t hi = std::min(p.at + p.length, start + piece);
            if (lo >= hi)
                continue;
            uint8_t* here = buffer.data() + (lo - start);
            // Saving has to come before the fill overwrites the stored bytes in the buffer.
            if (p.saved)
                std::memcpy(p.saved + (lo - p.at), here, size_t(hi - lo));
            std::memcpy(here, p.fill + (lo - p.at), size_t(hi - lo));
        }
        md5.update(buffer.data(), piece);
        start += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

// The order of the updates is part of the result: "ftyp", "free", "mdat", the head of "moov", each
// track followed by its saved sizes, then the "mdat" and "moov" sizes and last the companion
// seals. Moving any of them changes the digest, and the recording no longer matches its seal.
// Piece size has no effect on the digest.
int GetMP4Hash(Mp4File& file, const CameraKeys& keys, Mp4HashResult& result, size_t pieceSize) {
    result = Mp4HashResult{};
    uint64_t length = 0;
    if (!file.size(length) || length == 0)
        return kInvalid;
    Layout l;
    if (auto verdict = WalkRecording(file, length, keys, l, result))
        return *verdict;
    if (!l.free.found() || !LayoutHolds(l, length))
        return kInvalid;

    // The one buffer every byte goes through: however large a box, it is read piece by piece.
    const size_t bufferSize = std::max<size_t>(pieceSize, 1);
    // The size is at least 1, since pieces of zero bytes would keep the feeding loop from ever
    // ending.
    std::vector<uint8_t> buffer;
    if (!TryResize(buffer, bufferSize)) {
        Trace("GetMP4Hash", __LINE__, "DATA_BUF alloc failed. Size(%d)\n", int(bufferSize));
        return kFailure;
    }

    Md5 md5;
    const uint8_t* fillA = keys.fillA.data();
    // The 4-byte fill repeated four times, so that one array serves both the 16-byte seals and the
    // 4-byte size fields.
    uint8_t fillB16[16];
    for (int i = 0; i < 4; ++i)
        std::memcpy(fillB16 + 4 * i, keys.fillB.data(), 4);
    const uint8_t* fillB = fillB16;
    constexpr size_t kAnyPiece = SIZE_MAX;

    if (!FeedPatched(file, md5, buffer, l.ftyp.start, l.ftyp.size, {}, kAnyPiece))
        return kInvalid;

    // The seals stand in as fill: a seal can't cover itself.
    auto sealPatch = [&](const Span& s) {
        // Only the 16 bytes after the seal's 8-byte header are replaced; the header itself is
        // hashed as stored.
        return s.found() ? Patch{s.start + 8, 16, fillB, nullptr} : Patch{};
    };
    if (!FeedPatched(file, md5, buffer, l.free.start, l.free.size,
                     {sealPatch(l.vkhm), sealPatch(l.vkh3), sealPatch(l.vkhg)}, kAnyPiece))
        return kInvalid;

    // The stored sizes are swapped for fill while their boxes are fed and hashed on their own
    // after the tracks, so they still count towards the digest.
    uint8_t mdatSize[4], moovSize[4];
    if (!FeedPatched(file, md5, buffer, l.mdat.start, l.mdat.size,
                     {Patch{l.mdat.start, 4, fillA, mdatSize}}, kAnyPiece))
        return kInvalid;
    // The movie's head goes in pieces of at most 64 KiB whatever the buffer's size.
    const uint64_t moovHead = l.tracks.front().trak.start - l.moov.start;
    // The head runs from the header of "moov" to the first track: with "moov" at 5000 and the
    // track at 5116 it is 116 bytes. LayoutHolds has made sure there is a first track.
    if (!FeedPatched(file, md5, buffer, l.moov.start, moovHead,
                     {Patch{l.moov.start, 4, fillA, moovSize}}, 64 * 1024))
        return kInvalid;
    for (const auto& t : l.tracks) {
        uint8_t saved[16];
        // The first four bytes of each of these boxes are its size field. The stored sizes collect
        // in saved in nesting order, 4 bytes each, and are hashed right after their own track.
        if (!FeedPatched(
                file, md5, buffer, t.trak.start, t.trak.size,
                {Patch{t.trak.start, 4, fillB, saved}, Patch{t.mdia.start, 4, fillB, saved + 4},
                 Patch{t.minf.start, 4, fillB, saved + 8},
                 Patch{t.stbl.start, 4, fillB, saved + 12}},
                kAnyPiece))
            return kInvalid;
        md5.update(saved, 16);
    }
    md5.update(mdatSize, 4);
    md5.update(moovSize, 4);
    // The companion seals were replaced by fill inside "free", so their stored bytes enter the
    // digest here. The recording's own seal does not, as it is what the result is compared with.
    if (l.vkh3.found())
        md5.update(l.vkh3Data, 16);
    if (l.vkhg.found())
        md5.update(l.vkhgData, 16);
    const Md5::Digest digest = md5.final();
    if (!md5.ok())
        return kFailure;

    // The seal bytes are copied even when the box is absent and are then zero, so callers must
    // look at the flags first.
    result.hasVkh3 = l.vkh3.found();
    std::copy(l.vkh3Data, l.vkh3Data + 16, result.vkh3.begin());
    result.hasVkhg = l.vkhg.found();
    std::copy(l.vkhgData, l.vkhgData + 16, result.vkhg.begin());

    uint8_t seal[16];
    // An MD5 digest is exactly one AES block, so the seal is 16 bytes with no padding.
    if (AesCbcEncrypt128(result.key.data(), result.iv.data(), digest.data(), seal, 16) != 0)
        return kFailure;
    return std::memcmp(seal, l.vkhmData, 16) == 0 ? kVerified : kInvalid;
}

// Closes the file on every path, so the caller can't go on reading from it. kVerified here means
// only that the digest was computed; nothing has been compared yet. An empty file is kInvalid.
int HashValue(StdioMp4File& file, std::array<uint8_t, 16>& digest, size_t pieceSize) {
    uint64_t length = 0;
    if (!file.isOpen() || !file.size(length) || length == 0 || !file.seek(0)) {
        file.close();
        return kInvalid;
    }
    // Never the whole file at once: one piece-sized buffer, however long the file.
    const size_t bufferSize = std::max<size_t>(pieceSize, 1);
    std::vector<uint8_t> buffer;
    if (!TryResize(buffer, bufferSize)) {
        Trace("HashValue", __LINE__, "Hash Data alloc failed, Size(%d)\n", int(bufferSize));
        file.close();
        return kFailure;
    }
    Md5 md5;
    // Runs over the length taken at the start: a file that shrinks meanwhile fails the read, and
    // bytes appended later are not hashed.
    for (uint64_t left = length; left;) {
        const size_t piece = size_t(std::min<uint64_t>(left, buffer.size()));
        if (!file.read(buffer.data(), piece)) {
            file.close();
            return kInvalid;
        }
        md5.update(buffer.data(), piece);
        left -= piece;
    }
    file.close();
    digest = md5.final();
    return md5.ok() ? kVerified : kFailure;
}

// Hashes one companion file, encrypts the digest with the recording's key and IV, and compares the
// result with the seal the recording holds for it. A missing file is kInvalid.
static int CheckCompanion(const std::filesystem::path& path, const Mp4HashResult& keys,
                          bool hasSeal, const std::array<uint8_t, 16>& seal) {
    StdioMp4File file;
    if (!file.open(path, StdioMp4File::Mode::Read))
        return kInvalid;
    std::array<uint8_t, 16> digest{};
    const int r = HashValue(file, digest);
    // Passes on both kinds of failure, so a failed allocation isn't reported as a file that
    // doesn't match.
    if (r != kVerified)
        return r;
    uint8_t sealed[16];
    if (AesCbcEncrypt128(keys.key.data(), keys.iv.data(), digest.data(), sealed, 16) != 0)
        return kFailure;
    // A recording without the seal box can't vouch for the file.
    if (!hasSeal)
        return kInvalid;
    return std::memcmp(sealed, seal.data(), 16) == 0 ? kVerified : kInvalid;
}

// The recording comes first because it supplies the key, the IV and the companions' seals. Unless
// it is kVerified, the companions are not opened and their verdicts keep their initial values.
RecordingVerdicts VerifyRecording(const std::filesystem::path& mp4,
                                  const std::filesystem::path& g3f,
                                  const std::filesystem::path& gps, const CameraKeys& keys) {
    RecordingVerdicts v;
    Mp4HashResult hash;
    {
        // The inner scope closes the recording before the companions are opened.
        StdioMp4File file;
        if (!file.open(mp4, StdioMp4File::Mode::Read)) {
            v.mp4 = kInvalid;
            return v;
        }
        v.mp4 = GetMP4Hash(file, keys, hash);
    }
    if (v.mp4 != kVerified)
        return v;
    // The two checks are independent: one companion failing doesn't keep the other from being
    // checked.
    v.gsensor = CheckCompanion(g3f, hash, hash.hasVkh3, hash.vkh3);
    v.gps = CheckCompanion(gps, hash, hash.hasVkhg, hash.vkhg);
    return v;
}

// Drops a single final F or R, so "X1F" and "X1R" both give "X1" and share their companion files.
// Other names, the empty one included, come back unchanged.
std::string CompanionBaseName(const std::string& recordingName) {
    if (!recordingName.empty() && (recordingName.back() == 'F' || recordingName.back() == 'R'))
        return recordingName.substr(0, recordingName.size() - 1);
    return recordingName;
}

RecordingVerdicts VerifyRecordingInFolder(const std::filesystem::path& folder,
                                          const std::string& name, const CameraKeys& keys) {
    const std::string base = CompanionBaseName(name);
    // The recording keeps its full name and only the companions use the base: "X1F" looks for
    // X1F.mp4, X1.3gf and X1.gps.
    return VerifyRecording(folder / (name + ".mp4"), folder / (base + ".3gf"),
                           folder / (base + ".gps"), keys);
}
