/*
 * Decodes big-endian G-sensor records into samples on one continuous time line and finds them
 * again by time. Loading reads the whole file and passes its bytes to the decoder. The cursor
 * refers to the resulting track without copying it, so the track must outlive the cursor.
 */
#include "GsensorTrack.h"

#include <QFile>
#include <algorithm>

#include "settings/Settings.h"

namespace {

int BigEndian16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}

int16_t Axis(const unsigned char* p) {
    // The 16-bit cast restores the sign: bytes FF 38 read as 65336 and become -200.
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(BigEndian16(p)));
    return static_cast<int16_t>(std::clamp<int>(v, -kGsensorLimit, kGsensorLimit));
}

}  // namespace

GsensorTrack ReadGsensorTrack(std::string_view data) {
    GsensorTrack track;
    track.samples.reserve(data.size() / kGsensorRecordBytes);
    int64_t epoch = 0;
    int previous = -1;
    for (size_t at = 0; at + kGsensorRecordBytes <= data.size(); at += kGsensorRecordBytes) {
        const auto* r = reinterpret_cast<const unsigned char*>(data.data() + at);
        const int stamp = BigEndian16(r + 2);
        // With stamps 65530 then 14 the drop is 65516, so epoch becomes 65536 and the sample gets
        // 65550. A smaller step back leaves epoch alone.
        if (previous >= 0 && previous - stamp > 0x8000)
            epoch += 0x10000;
        previous = stamp;
        GsensorSample s;
        s.timeMs = epoch + stamp;
        s.axis = {Axis(r + 4), Axis(r + 6), Axis(r + 8)};
        track.samples.push_back(s);
    }
    return track;
}

bool LoadGsensorTrack(const QString& path, GsensorTrack& track) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Trace("CSenDispDlg::Set3GF", __LINE__, "%s file open failed\n", qPrintable(path));
        // Emptied so that samples of an earlier load don't stay behind.
        track = GsensorTrack();
        return false;
    }
    const QByteArray bytes = f.readAll();
    track = ReadGsensorTrack(std::string_view(bytes.constData(), size_t(bytes.size())));
    return true;
}

const GsensorSample* GsensorCursor::Find(int64_t timeMs) {
    const std::vector<GsensorSample>& s = track_.samples;
    if (s.empty() || timeMs > s.back().timeMs || timeMs < s.front().timeMs)
        return nullptr;
    if (at_ >= s.size() || timeMs < s[at_].timeMs)
        at_ = 0;  // a seek backwards
    while (at_ + 1 < s.size() && s[at_ + 1].timeMs <= timeMs)
        ++at_;
    return &s[at_];
}
