/*
 * Turns the samples of an ordinary MP4 into a sealed camera recording, and cuts a finished
 * recording to imitate a power loss. Boxes are built in memory by appending fields and patching
 * sizes afterwards. WriteRecording puts out the front boxes with placeholders, streams the frames
 * behind them while filling the sample tables, and appends moov. It then digests the result and
 * goes back to fill in the seals and the mdat size, an order that matters because the digest
 * covers the placeholders. CutRecording walks the same 16-byte frame records, so a change to their
 * layout has to be made in both.
 */
#include "RecWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "crypto/AesCbc.h"
#include "crypto/Digest.h"
#include "mp4/Mp4Info.h"
#include "mp4/Mp4Recovery.h"

namespace {

// Box fields are big-endian, so the high byte goes first: 0x1234 becomes 12 34. Put32 and Put64
// keep that order by splitting their value high half first.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, uint16_t(x >> 16));
    Put16(v, uint16_t(x));
}
void Put64(std::vector<uint8_t>& v, uint64_t x) {
    Put32(v, uint32_t(x >> 32));
    Put32(v, uint32_t(x));
}
void PutType(std::vector<uint8_t>& v, const char* t) {
    v.insert(v.end(), t, t + 4);
}
void PutBytes(std::vector<uint8_t>& v, const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
}
// Opens a box with a zero size and returns where it starts, for End to patch. An offset is kept
// rather than a pointer because appending may move the vector's storage.
size_t Begin(std::vector<uint8_t>& v, const char* type) {
    const size_t at = v.size();
    Put32(v, 0);
    PutType(v, type);
    return at;
}
// The size counts the 8-byte header and everything appended since Begin, so a box has to be ended
// before whatever follows it is appended. A box begun at 100 in a buffer now 130 long gets size
// 30.
void End(std::vector<uint8_t>& v, size_t at) {
    PutBe32(v.data() + at, uint32_t(v.size() - at));
}

// An MD5 digest is exactly one AES block, so the seal is 16 bytes with no padding. The first half
// of keyIv is the key, the second half the IV.
std::array<uint8_t, 16> Seal(const std::array<uint8_t, 32>& keyIv, const Md5::Digest& digest) {
    std::array<uint8_t, 16> out{};
    AesCbcEncrypt128(keyIv.data(), keyIv.data() + 16, digest.data(), out.data(), 16);
    return out;
}

bool WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

// XOR of the characters between "$" and "*", neither of which belongs in body. "AB" gives 0x41 ^
// 0x42 = 0x03.
uint8_t NmeaChecksum(const std::string& body) {
    uint8_t c = 0;
    for (char ch : body)
        c ^= uint8_t(ch);
    return c;
}

// One RMC + GGA pair a second along a short drive.
std::vector<uint8_t> MakeGps(uint64_t startTime, uint32_t durationMs) {
    std::string text;
    // The end is inclusive, so even a zero duration yields one pair; 2500 ms yields three, at 0, 1
    // and 2 seconds.
    for (uint32_t ms = 0; ms <= durationMs; ms += 1000) {
        const uint64_t t = startTime + ms / 1000;
        // UTC time of day: 1700000000 gives 22:13:20.
        const int hh = int(t / 3600 % 24), mm = int(t / 60 % 60), ss = int(t % 60);
        // The integer division ms / 1000 comes first, so the position moves once per whole second.
        // NMEA packs degrees and minutes together: 3733.1234 is 37 degrees 33.1234 minutes.
        const double lat = 3733.1234 + ms / 1000 * 0.0125, lon = 12658.5678 + ms / 1000 * 0.0175;
        char body[128], line[160];
        std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%.4f,N,%.4f,E,%.1f,87.5,,,,A", hh,
                      mm, ss, lat, lon, 21.5 + ms / 1000 % 5);
        // The bracketed prefix is the same moment in milliseconds and stays outside the checksum,
        // which covers body alone.
        std::snprintf(line, sizeof line, "[%llu]$%s*%02X\r\n", (unsigned long long)(t * 1000), body,
                      NmeaChecksum(body));
        text += line;
        std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,%.4f,N,%.4f,E,1,08,0.9,45.0,M,,M,,",
                      hh, mm, ss, lat, lon);
        std::snprintf(line, sizeof line, "[%llu]$%s*%02X\r\n", (unsigned long long)(t * 1000), body,
                      NmeaChecksum(body));
        text += line;
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Ten-byte records every 100 ms: unused word, time, three axes.
std::vector<uint8_t> MakeGsensor(uint32_t durationMs) {
    std::vector<uint8_t> data;
    // The time field has 16 bits, so the records stop at 65500 ms however long the recording is:
    // at most 656 records, or 6560 bytes.
    for (uint32_t ms = 0; ms <= durationMs && ms <= 0xFFFF; ms += 100) {
        Put16(data, 0);
        Put16(data, uint16_t(ms));
        // Going through int16_t keeps negative readings in two's complement: -1 is stored as FF
        // FF.
        Put16(data, uint16_t(int16_t(std::lround(40 * std::sin(ms / 700.0)))));
        Put16(data, uint16_t(int16_t(std::lround(25 * std::cos(ms / 900.0)))));
        Put16(data, uint16_t(int16_t(100 + (ms / 100) % 7)));
    }
    return data;
}

// Zero can mean absent because the free box's own header sits at the start of bytes, so no payload
// begins there.
struct FreeLayout {
    std::vector<uint8_t> bytes;
    size_t vkmeRecords = 0;               // offset of the first vkme record in bytes
    size_t vkhm = 0, vkh3 = 0, vkhg = 0;  // payload offsets (0 = absent)
};

// The parameter sets and the audio configuration vary in length, so a 16-bit byte count precedes
// each of them.
void DescribeStreams(std::vector<uint8_t>& v, const InputMp4& in, bool audio) {
    const size_t vkvi = Begin(v, "vkvi");
    Put16(v, 1);
    PutType(v, "avc1");
    Put16(v, in.width);
    Put16(v, in.height);
    Put16(v, 2);
    Put16(v, uint16_t(in.sps.size()));
    PutBytes(v, in.sps);
    Put16(v, uint16_t(in.pps.size()));
    PutBytes(v, in.pps);
    End(v, vkvi);
    if (audio) {
        const size_t vkso = Begin(v, "vkso");
        Put16(v, 2);
        PutType(v, "mp4a");
        Put16(v, in.channels);
        Put16(v, 16);
        Put32(v, in.sampleRate);
        Put16(v, 1);
        Put16(v, uint16_t(in.audioConfig.size()));
        PutBytes(v, in.audioConfig);
        End(v, vkso);
    }
}

// frames has to be the number of samples that will be written, since it fixes the index size. The
// box gets its final length here: frame offsets are computed from its end, and it is later
// rewritten in place.
FreeLayout BuildFree(const InputMp4& in, const WriterOptions& o, size_t frames, bool audio,
                     const std::array<uint8_t, 32>& wrappedKey) {
    FreeLayout l;
    auto& v = l.bytes;
    const size_t fr = Begin(v, "free");
    const size_t cprt = Begin(v, "cprt");
    v.insert(v.end(), o.notice.begin(), o.notice.end());
    End(v, cprt);
    const size_t vknm = Begin(v, "vknm");
    Put32(v, 0x01000000);  // version 1, flags 0
    v.insert(v.end(), o.cameraName.begin(), o.cameraName.end());
    End(v, vknm);
    const size_t sttm = Begin(v, "sttm");
    Put64(v, o.startTime);
    End(v, sttm);
    const size_t rec = Begin(v, o.vkrc ? "vkrc" : "vkrh");
    DescribeStreams(v, in, audio);
    if (o.vkrc) {
        const size_t vkme = Begin(v, "vkme");
        l.vkmeRecords = v.size();
        // 100 frames reserve 1616 bytes, which WriteRecording fills in as it writes the frames.
        v.insert(v.end(), (frames + 1) * 16, 0);  // one zero record ends the index
        End(v, vkme);
    }
    End(v, rec);
    const size_t vkhk = Begin(v, "vkhk");
    v.insert(v.end(), wrappedKey.begin(), wrappedKey.end());
    End(v, vkhk);
    // Reserves a seal's place with a known value, since the digest is taken before the seal
    // exists. The offset is taken after the header is appended, so it points at the payload.
    auto sealBox = [&](const char* type, size_t& at) {
        const size_t b = Begin(v, type);
        at = v.size();
        for (int i = 0; i < 4; ++i)
            v.insert(v.end(), o.keys.fillB.begin(), o.keys.fillB.end());
        End(v, b);
    };
    sealBox("vkhm", l.vkhm);
    // With a seal switched off its offset stays 0, and WriteRecording then leaves it out of both
    // the box and the digest.
    if (o.sealGsensor)
        sealBox("vkh3", l.vkh3);
    if (o.sealGps)
        sealBox("vkhg", l.vkhg);
    End(v, fr);
    return l;
}

// The four size fields of each track, located in the finished moov buffer.
bool TrackSizeFields(const std::vector<uint8_t>& moov, std::vector<std::array<size_t, 4>>& out) {
    // Looks at direct children only; deeper boxes are stepped over with their parent. A size under
    // 8 could not cover a header, and a zero would keep the loop in place.
    auto child = [&](size_t parent, const char* type, size_t& found) {
        const size_t end = parent + Be32(&moov[parent]);
        for (size_t p = parent + 8; p + 8 <= end; p += Be32(&moov[p])) {
            if (Be32(&moov[p]) < 8)
                return false;
            if (std::memcmp(&moov[p + 4], type, 4) == 0) {
                found = p;
                return true;
            }
        }
        return false;
    };
    for (size_t p = 8; p + 8 <= moov.size(); p += Be32(&moov[p])) {
        if (std::memcmp(&moov[p + 4], "trak", 4) != 0)
            continue;
        // A box starts with its size, so the positions of trak, mdia, minf and stbl are also those
        // of their size fields.
        std::array<size_t, 4> f{p, 0, 0, 0};
        if (!child(p, "mdia", f[1]) || !child(f[1], "minf", f[2]) || !child(f[2], "stbl", f[3]))
            return false;
        out.push_back(f);
    }
    return !out.empty();
}

}  // namespace

// On failure the output written so far stays on disk. An empty gps or g3f path means that
// companion is not written, though its seal is still made if asked for.
bool WriteRecording(const std::filesystem::path& input, const InputMp4& in,
                    const std::filesystem::path& out, const std::filesystem::path& gps,
                    const std::filesystem::path& g3f, const WriterOptions& o, std::string& error) {
    const bool audio = o.audio && in.hasAudio;
    // This filtered list both sizes the vkme index and drives the write loop; the two have to
    // agree, or records would not fit the space reserved.
    std::vector<InputSample> samples;
    for (const auto& s : in.samples)
        if (s.video || audio)
            samples.push_back(s);

    std::array<uint8_t, 32> wrapped{};
    // Stores the recording's own key and IV encrypted under the camera keys. 32 bytes are two
    // whole blocks, so the wrapped form keeps that length.
    if (AesCbcEncrypt128(o.keys.key.data(), o.keys.iv.data(), o.recordingKeyIv.data(),
                         wrapped.data(), 32) != 0) {
        error = "cipher setup failed";
        return false;
    }
    std::vector<uint8_t> ftyp;
    const size_t ft = Begin(ftyp, "ftyp");
    PutType(ftyp, "mp42");
    Put32(ftyp, 0);
    PutType(ftyp, "isom");
    PutType(ftyp, "mp42");
    End(ftyp, ft);
    FreeLayout fr = BuildFree(in, o, samples.size(), audio, wrapped);

    std::ifstream src(input, std::ios::binary);
    // Opened for reading too because the digest re-reads mdat. Without trunc, opening for both
    // would fail on a file that does not exist yet.
    std::fstream dst(out, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!src || !dst) {
        error = "cannot open input or output";
        return false;
    }
    const uint64_t mdatStart = ftyp.size() + fr.bytes.size();
    dst.write(reinterpret_cast<const char*>(ftyp.data()), std::streamsize(ftyp.size()));
    dst.write(reinterpret_cast<const char*>(fr.bytes.data()), std::streamsize(fr.bytes.size()));
    // Size 8 is the header alone, until the real length is known. The explicit count is needed
    // because the string contains zero bytes.
    dst.write("\0\0\0\x08mdat", 8);

    TrakTables video, sound;
    if (!CreateFixedSizeTrak(video, kVideoTableCapacity, true) ||
        (audio && !CreateFixedSizeTrak(sound, kSoundTableCapacity, false))) {
        error = "table allocation failed";
        return false;
    }
    uint64_t pos = mdatStart + 8;
    std::vector<uint8_t> frame, extra(o.extraHeader, 0xA5);
    size_t index = 0;
    uint32_t durationMs = 0;
    for (const auto& s : samples) {
        frame.resize(s.size);
        src.seekg(std::streamoff(s.offset));
        if (!src.read(reinterpret_cast<char*>(frame.data()), s.size)) {
            error = "input frame unreadable";
            return false;
        }
        std::vector<uint8_t> rec;
        Put16(rec, s.video ? 1 : 2);
        Put16(rec, s.key ? 1 : 0);
        Put32(rec, o.tsBase + s.timeMs);
        Put32(rec, s.size);
        // Where the frame data itself starts. With pos 1008 and 4 extra bytes, the vkrh form puts
        // the data at 1028 and stores 4 in the record; the vkrc form puts it at 1008 and stores
        // 1008.
        const uint64_t frameOffset = o.vkrc ? pos : pos + 16 + o.extraHeader;
        Put32(rec, o.vkrc ? uint32_t(frameOffset) : o.extraHeader);
        if (o.vkrc) {
            // This changes memory only; the index reaches the file when the free box is rewritten
            // at the end.
            std::memcpy(&fr.bytes[fr.vkmeRecords + 16 * index], rec.data(), 16);
        } else {
            dst.write(reinterpret_cast<const char*>(rec.data()), 16);
            dst.write(reinterpret_cast<const char*>(extra.data()), std::streamsize(extra.size()));
        }
        dst.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        // The table takes the time without tsBase and the offset of the data, not of its record.
        if (!AddSampleToTrak(s.video ? video : sound, s.timeMs, s.size, frameOffset, s.key)) {
            error = "too many frames for one recording";
            return false;
        }
        // The latest start time of a sample, not its end; it sets how far the companion data run.
        durationMs = std::max(durationMs, s.timeMs);
        pos = frameOffset + s.size;
        ++index;
    }
    FinishTrak(video);
    if (audio)
        FinishTrak(sound);
    VkviRecord vkvi;
    vkvi.width = in.width;
    vkvi.height = in.height;
    vkvi.config.resize(2);
    vkvi.config[0].szConfigStr = in.sps;
    vkvi.config[1].szConfigStr = in.pps;
    VksoRecord vkso;
    vkso.channelCount = in.channels;
    vkso.sampleRate = in.sampleRate;
    std::vector<uint8_t> moov;
    if (!BuildMoov(video, vkvi, audio ? &sound : nullptr, audio ? &vkso : nullptr,
                   o.time1904 ? o.time1904 : Now1904(), moov)) {
        error = "moov build failed";
        return false;
    }
    dst.write(reinterpret_cast<const char*>(moov.data()), std::streamsize(moov.size()));
    const uint64_t mdatSize = pos - mdatStart;
    if (mdatSize > UINT32_MAX) {
        error = "recording over 4 GB";
        return false;
    }

    // The sealed byte sequence: the free box as it is now (index filled, seals still the fill
    // value), "mdat" re-read from the output with the fill value for its size, then "moov".
    Md5 md5;
    md5.update(ftyp.data(), ftyp.size());
    md5.update(fr.bytes.data(), fr.bytes.size());
    {
        uint8_t head[8];
        std::memcpy(head, o.keys.fillA.data(), 4);
        std::memcpy(head + 4, "mdat", 4);
        md5.update(head, 8);
        // A file stream must be flushed or repositioned between writing and reading.
        dst.flush();
        dst.seekg(std::streamoff(mdatStart + 8));
        std::vector<uint8_t> buf(1 << 20);
        uint64_t left = mdatSize - 8;
        while (left) {
            const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
            if (!dst.read(reinterpret_cast<char*>(buf.data()), std::streamsize(n))) {
                error = "re-reading mdat failed";
                return false;
            }
            md5.update(buf.data(), n);
            left -= n;
        }
    }
    std::vector<std::array<size_t, 4>> tracks;
    if (!TrackSizeFields(moov, tracks)) {
        error = "moov layout";
        return false;
    }
    // The copy gets fill values in its size fields, while moov keeps the real ones for the digest
    // steps below.
    std::vector<uint8_t> canon = moov;
    std::memcpy(canon.data(), o.keys.fillA.data(), 4);
    md5.update(canon.data(), tracks.front()[0]);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const size_t start = tracks[t][0];
        const size_t size = Be32(&moov[start]);
        for (size_t f : tracks[t])
            std::memcpy(&canon[f], o.keys.fillB.data(), 4);
        md5.update(&canon[start], size);
        // The real sizes follow their track, so they still count in the digest.
        for (size_t f : tracks[t])
            md5.update(&moov[f], 4);
    }
    // The real mdat and moov sizes close this part, as fill values stood in for them above. The
    // first four bytes also patch the mdat header later.
    uint8_t sizes[8];
    PutBe32(sizes, uint32_t(mdatSize));
    PutBe32(sizes + 4, uint32_t(moov.size()));
    md5.update(sizes, 8);

    const auto gpsData = MakeGps(o.startTime, durationMs);
    const auto g3fData = MakeGsensor(durationMs);
    Md5 h;
    h.update(g3fData.data(), g3fData.size());
    const auto seal3 = Seal(o.recordingKeyIv, h.final());
    h.reset();
    h.update(gpsData.data(), gpsData.size());
    const auto sealG = Seal(o.recordingKeyIv, h.final());
    // The order is part of the seal: vkh3 before vkhg, and both before md5.final, so vkhm covers
    // them. vkhm itself went in as fill, since it cannot contain its own digest.
    if (fr.vkh3) {
        std::memcpy(&fr.bytes[fr.vkh3], seal3.data(), 16);
        md5.update(seal3.data(), 16);
    }
    if (fr.vkhg) {
        std::memcpy(&fr.bytes[fr.vkhg], sealG.data(), 16);
        md5.update(sealG.data(), 16);
    }
    const auto sealM = Seal(o.recordingKeyIv, md5.final());
    std::memcpy(&fr.bytes[fr.vkhm], sealM.data(), 16);

    // The box has kept its length, so rewriting it moves nothing; this brings both the seals and
    // the index to the file.
    dst.seekp(std::streamoff(ftyp.size()));
    dst.write(reinterpret_cast<const char*>(fr.bytes.data()), std::streamsize(fr.bytes.size()));
    dst.seekp(std::streamoff(mdatStart));
    dst.write(reinterpret_cast<const char*>(sizes), 4);
    dst.flush();
    if (!dst) {
        error = "write failed";
        return false;
    }
    if ((!gps.empty() && !WriteFile(gps, gpsData)) || (!g3f.empty() && !WriteFile(g3f, g3fData))) {
        error = "companion write failed";
        return false;
    }
    return true;
}

// Works on a copy and leaves the input as it was. frame counts from 0, so 0 loses every frame.
bool CutRecording(const std::filesystem::path& in, const std::filesystem::path& out, uint32_t frame,
                  bool keepLength, std::string& error) {
    std::error_code ec;
    std::filesystem::copy_file(in, out, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "copy failed: " + ec.message();
        return false;
    }
    Mp4Info info;
    StdioMp4File f;
    uint64_t length = 0;
    if (!f.open(out, StdioMp4File::Mode::ReadWrite) || !f.size(length)) {
        error = "cannot open copy";
        return false;
    }
    WalkMP4(f, length, info);
    if (!info.mdat.found() || (!info.vkrc.found() && !info.vkrh.found())) {
        error = "not a camera recording";
        return false;
    }
    const bool vkrc = info.vkrc.found();
    if (vkrc && !info.vkme.found()) {
        error = "vkrc without vkme";
        return false;
    }
    // Find where frame `frame` starts and how long it is.
    uint64_t recPos = vkrc ? info.vkme.position : info.mdat.position;
    uint64_t cutAt = 0;
    for (uint32_t i = 0;; ++i) {
        uint8_t rec[16];
        // A zero type marks the end of the vkme index, so running into it means the cut point is
        // past the last frame.
        if (!f.seek(recPos) || !f.read(rec, 16) || Be16(rec) == 0) {
            error = "recording has fewer frames than the cut point";
            return false;
        }
        const uint32_t size = Be32(rec + 8);
        const uint64_t frameOffset = vkrc ? Be32(rec + 12) : recPos + 16 + Be32(rec + 12);
        // When truncating, a 300-byte frame at 5000 is cut at 5150. With keepLength the vkrh form
        // is cleared from the record on, while the vkrc form is cleared from the data on because
        // its record lies in the index.
        if (i == frame) {
            // Preallocated: nothing of the lost frames reached the card. Otherwise the file
            // ends halfway through the frame.
            cutAt = keepLength ? (vkrc ? frameOffset : recPos) : frameOffset + size / 2;
            if (vkrc) {
                // The index entry of a frame is written after its data: none for the lost ones.
                const uint64_t indexEnd = uint64_t(info.vkme.position) + info.vkme.size - 8;
                // The box size includes the 8-byte header but position lies past it, hence the 8
                // taken off. With position 600 and size 1624 the index ends at 2216; cutting at
                // frame 40 clears 976 bytes from 1240.
                std::vector<uint8_t> zeros(size_t(indexEnd - recPos), 0);
                if (!f.seek(recPos) || !f.write(zeros.data(), zeros.size())) {
                    error = "write failed";
                    return false;
                }
            }
            break;
        }
        // Index records are adjacent, while records inside mdat are separated by their frame data.
        recPos = vkrc ? recPos + 16 : frameOffset + size;
    }
    uint8_t provisional[4];
    PutBe32(provisional, 8);
    if (!f.seek(info.mdat.position - 8) || !f.write(provisional, 4)) {
        error = "write failed";
        return false;
    }
    if (keepLength) {
        std::vector<uint8_t> zeros(1 << 16, 0);
        // Clears up to the old end of the file, moov included, in 64 KiB pieces with a shorter
        // last one.
        for (uint64_t p = cutAt; p < length;) {
            const size_t n = size_t(std::min<uint64_t>(zeros.size(), length - p));
            if (!f.seek(p) || !f.write(zeros.data(), n)) {
                error = "write failed";
                return false;
            }
            p += n;
        }
        f.close();
    } else {
        // Closed before resizing, so no pending write can land after the file has been shortened.
        f.close();
        std::filesystem::resize_file(out, cutAt, ec);
        if (ec) {
            error = "truncate failed";
            return false;
        }
    }
    return true;
}
