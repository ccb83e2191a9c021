#include "map/track/GpsTrack.h"

#include <QDate>
#include <QFile>
#include <charconv>
#include <cmath>
#include <string>

#include "settings/Settings.h"

namespace {

constexpr int64_t kDayMs = 24 * 3600 * 1000;
constexpr size_t kMaxLine = 127;  // the camera never writes longer lines

// A left-to-right reader of one line in the shape of a scanf form: each step either reads its
// field or stops the reader, and a stopped reader reads nothing more. Every index is checked.
class LineScanner {
public:
    explicit LineScanner(std::string_view line) : line_(line) {}

    bool ok() const { return ok_; }

    LineScanner& Literal(std::string_view text) {
        if (ok_ && line_.substr(pos_, text.size()) == text)
            pos_ += text.size();
        else
            ok_ = false;
        return *this;
    }
    LineScanner& Letter(char& out) {
        if (ok_ && pos_ < line_.size())
            out = line_[pos_++];
        else
            ok_ = false;
        return *this;
    }
    template <typename Int>
    LineScanner& Integer(Int& out) {
        if (!ok_)
            return *this;
        size_t at = pos_;
        if (at < line_.size() && line_[at] == '+')
            ++at;  // scanf takes a plus sign, from_chars does not
        Int value = 0;
        const char* begin = line_.data() + at;
        const auto [end, error] = std::from_chars(begin, line_.data() + line_.size(), value);
        if (error != std::errc()) {
            ok_ = false;
            return *this;
        }
        out = value;
        pos_ = size_t(end - line_.data());
        return *this;
    }
    LineScanner& Decimal(double& out) {
        if (!ok_)
            return *this;
        double value = 0;
        const char* begin = line_.data() + pos_;
        const auto [end, error] = std::from_chars(begin, line_.data() + line_.size(), value);
        if (error != std::errc() || !std::isfinite(value)) {
            ok_ = false;
            return *this;
        }
        out = value;
        pos_ = size_t(end - line_.data());
        return *this;
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// ddmm.mmmm to degrees; negative for the southern or western hemisphere.
double NmeaDegrees(double ddmm, char hemisphere) {
    const double degrees = std::floor(ddmm / 100);
    const double value = degrees + (ddmm - degrees * 100) / 60;
    return hemisphere == 'S' || hemisphere == 'W' ? -value : value;
}

bool TwoDigits(std::string_view text, size_t at, int& out) {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
        text[at + 1] > '9')
        return false;
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

// "hhmmss" with an optional fraction of any number of decimal digits (".5" and ".50" are both
// half a second) to ms of the day; -1 when it is not a time.
int64_t NmeaTimeOfDayMs(std::string_view field) {
    int hh = 0, mm = 0, ss = 0;
    if (!TwoDigits(field, 0, hh) || !TwoDigits(field, 2, mm) || !TwoDigits(field, 4, ss) ||
        hh > 23 || mm > 59 || ss > 59)
        return -1;
    int64_t ms = 0;
    if (field.size() > 6) {
        if (field[6] != '.')
            return -1;
        const std::string_view digits = field.substr(7);
        for (char c : digits) {
            if (c < '0' || c > '9')
                return -1;
        }
        for (size_t i = 0; i < 3; ++i)
            ms = ms * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    return ((hh * 60 + mm) * 60 + ss) * 1000LL + ms;
}

// "ddmmyy" to midnight UTC in ms since 1970; -1 when it is not a date. Two-digit years count
// from 1980, where GPS time starts.
int64_t NmeaDateMs(std::string_view field) {
    int dd = 0, mm = 0, yy = 0;
    if (field.size() != 6 || !TwoDigits(field, 0, dd) || !TwoDigits(field, 2, mm) ||
        !TwoDigits(field, 4, yy))
        return -1;
    const QDate date(yy < 80 ? 2000 + yy : 1900 + yy, mm, dd);
    if (!date.isValid())
        return -1;
    return QDate(1970, 1, 1).daysTo(date) * kDayMs;
}

// The RMC line's UTC time (field 1) and date (field 9) into the sample.
void ReadRmcUtc(std::string_view rmcLine, GpsTrackSample& sample) {
    constexpr std::string_view kTag = "]$GPRMC,";
    const size_t tag = rmcLine.find(kTag);
    if (tag == std::string_view::npos)
        return;
    std::string_view rest = rmcLine.substr(tag + kTag.size());
    rest = rest.substr(0, rest.find('*'));
    for (int field = 0; field <= 8; ++field) {
        const size_t comma = rest.find(',');
        const std::string_view value = rest.substr(0, comma);
        if (field == 0)
            sample.utcTimeMs = NmeaTimeOfDayMs(value);
        else if (field == 8 && !value.empty())
            sample.utcDateMs = NmeaDateMs(value);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

// Pairs each "$GPRMC" line with the next "$GPGGA" line across however many pieces the text
// arrives in. Lines end at CR or LF; a line longer than the camera writes is dropped whole.
class TrackReader {
public:
    explicit TrackReader(GpsTrack& track) : track_(track) {}

    void Feed(std::string_view text) {
        for (char c : text) {
            if (c == '\r' || c == '\n') {
                EndLine();
            } else if (line_.size() < kMaxLine) {
                line_.push_back(c);
            } else {
                overlong_ = true;
            }
        }
    }

    void Finish() {
        EndLine();
        if (skipped_ > 0)
            Trace("ParseGpsTrack", __LINE__, "%d GPS lines skipped (too long or malformed)\n",
                  skipped_);
    }

private:
    void EndLine() {
        if (overlong_) {
            ++skipped_;
        } else if (!line_.empty()) {
            Line(line_);
        }
        line_.clear();
        overlong_ = false;
    }

    void Line(std::string_view line) {
        if (!havePending_) {
            if (line.find("$GPRMC") != std::string_view::npos) {
                pending_ = std::string(line);
                havePending_ = true;
            }
            return;
        }
        // Further RMC lines before the GGA are ignored: the first one is kept.
        if (line.find("$GPGGA") == std::string_view::npos)
            return;
        Pair(pending_, line);
        havePending_ = false;
    }

    void Pair(std::string_view rmcLine, std::string_view ggaLine) {
        // Status and speed come from the RMC line; stamp, position and fix quality from the GGA.
        int64_t stamp = 0;
        int hhmmss = 0, fraction = 0, quality = 0, satellites = 0;
        char status = 0, ns = 0, ew = 0;
        double latitude = 0, longitude = 0, speed = 0, dilution = 0;

        LineScanner rmc(rmcLine);
        rmc.Literal("[").Integer(stamp).Literal("]$GPRMC,").Integer(hhmmss).Literal(".");
        rmc.Integer(fraction).Literal(",").Letter(status);
        if (!rmc.ok()) {
            ++skipped_;
            return;
        }
        const int64_t rmcStamp = stamp;
        double rmcLatitude = 0, rmcLongitude = 0;
        char rmcNs = 0, rmcEw = 0;
        rmc.Literal(",").Decimal(rmcLatitude).Literal(",").Letter(rmcNs).Literal(",");
        rmc.Decimal(rmcLongitude).Literal(",").Letter(rmcEw).Literal(",").Decimal(speed);
        // A receiver may leave the speed empty while standing; that is 0, not an error.

        LineScanner gga(ggaLine);
        gga.Literal("[").Integer(stamp).Literal("]$GPGGA,").Integer(hhmmss).Literal(".");
        gga.Integer(fraction).Literal(",").Decimal(latitude).Literal(",").Letter(ns);
        gga.Literal(",").Decimal(longitude).Literal(",").Letter(ew).Literal(",");
        gga.Integer(quality).Literal(",").Integer(satellites).Literal(",").Decimal(dilution);
        if (!gga.ok()) {
            ++skipped_;
            return;
        }

        // No fix ("V"), no usable fix quality, or too imprecise: normal while the receiver starts.
        if (status == 'V' || (quality != 1 && quality != 2) || !(dilution < 3.5))
            return;

        GpsTrackSample sample;
        sample.dayMs = ContinuedDayMs(GpsStampToDayMs(stamp));
        sample.latitude = NmeaDegrees(latitude, ns);
        sample.longitude = NmeaDegrees(longitude, ew);
        sample.speedKnots = speed;
        sample.stampMs = rmcStamp;
        ReadRmcUtc(rmcLine, sample);
        if (std::fabs(sample.latitude) > 90 || std::fabs(sample.longitude) > 180) {
            ++skipped_;
            return;
        }
        track_.samples.push_back(sample);
        if (status == 'P')
            track_.parked = true;
    }

    // A track that runs over midnight goes on counting past 24 h, as the recording's name time
    // plus the position does, so its keys stay in order for the cursor.
    int64_t ContinuedDayMs(int64_t dayMs) const {
        if (track_.samples.empty())
            return dayMs;
        const int64_t previous = track_.samples.back().dayMs;
        int64_t value = previous - previous % kDayMs + dayMs;
        if (value < previous - kDayMs / 2)
            value += kDayMs;
        else if (value > previous + kDayMs / 2 && value >= kDayMs)
            value -= kDayMs;
        return value;
    }

    GpsTrack& track_;
    std::string line_;
    bool overlong_ = false;
    std::string pending_;  // the RMC line waiting for its GGA
    bool havePending_ = false;
    int skipped_ = 0;
};

}  // namespace

int64_t GpsStampToDayMs(int64_t stampMs) {
    // The camera stamps its own local clock as if it were UTC, so the stamp's UTC time of day is
    // the local time of day the recording's name carries. Taking off the zone's offset and
    // breaking the result down as local time comes to the same, except across a daylight-saving
    // change, where a local hour is missing or doubled; this way has neither and needs no zone.
    const int64_t day = stampMs % kDayMs;
    return day < 0 ? day + kDayMs : day;
}

void ParseGpsTrack(std::string_view text, GpsTrack& track) {
    TrackReader reader(track);
    reader.Feed(text);
    reader.Finish();
}

bool ReadGpsTrackFile(const QString& path, GpsTrack& track) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Trace("CDispCtrlDlg::SetGPS", __LINE__, "%s file open failed\n", path.toUtf8().constData());
        return false;
    }
    // In blocks, so a huge or endless file costs no more memory than a small one.
    TrackReader reader(track);
    char block[64 * 1024];
    for (;;) {
        const qint64 got = file.read(block, sizeof block);
        if (got <= 0)
            break;
        reader.Feed(std::string_view(block, size_t(got)));
    }
    reader.Finish();
    return true;
}

GpsTrackCursor::GpsTrackCursor(const GpsTrack& track) : track_(track) {}

const GpsTrackSample* GpsTrackCursor::Find(int64_t dayMs) {
    const std::vector<GpsTrackSample>& samples = track_.samples;
    if (samples.empty() || dayMs < samples.front().dayMs || dayMs > samples.back().dayMs)
        return nullptr;
    if (at_ >= samples.size() || dayMs < samples[at_].dayMs)
        at_ = 0;  // the key went backwards (a seek): start again at the head
    while (at_ + 1 < samples.size() && samples[at_ + 1].dayMs <= dayMs)
        ++at_;
    return &samples[at_];
}
