/*
 * Cuts a stretch out of a recorded MP4 by copying packets, with no decoding. A first pass over the
 * source turns the wanted times into a plan: the key frame to start at, the end, and which video
 * packets to keep by their number. A second pass reads the source again from the beginning and
 * counts video packets in the same way, so both passes must skip the same ones. Tracks are cut to
 * the planned stretch, not the requested one. Everything is written to temporary files, which get
 * their final names at the end.
 */
#include "player/clip/ClipExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "mp4/Mp4Hash.h"
#include "player/decode/FfmpegPtr.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFn = "ClipExport";
constexpr AVRational kMs{1, 1000};
constexpr int kStampLength = 15;  // YYYYMMDD_HHMMSS
constexpr size_t kGsensorRecord = 10;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string Errno(int code) {
    return std::generic_category().message(code);
}

struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        // avformat_free_context leaves the output file open, so it is closed here on early
        // returns. After a successful Remux pb is already null and this step is skipped.
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPointer = std::unique_ptr<AVFormatContext, OutputDeleter>;

// Temporary files in the target's folder; whatever was not handed on is removed.
class TempFiles {
public:
    ~TempFiles() {
        // The error_code form of remove does not throw on a file system error, which matters
        // inside a destructor.
        std::error_code ec;
        for (const fs::path& p : paths_)
            fs::remove(p, ec);
    }
    // Creates an empty file with a fresh name beside final; empty path with error set on failure.
    fs::path Make(const fs::path& final, std::string& error) {
        std::random_device rd;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[32];
            // For clip.mp4 and the random value 0x1a2b the name becomes ".clip.mp4.00001a2b.part".
            // Staying in the target's folder keeps the later rename within one directory.
            std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(rd()));
            fs::path p = final.parent_path() / ("." + final.filename().string() + suffix);
            // O_EXCL makes the call fail when the name exists, so another file is never
            // overwritten. The empty file left behind reserves the name until the writer opens it
            // again.
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                paths_.push_back(p);
                return p;
            }
            // Only a name clash is worth another try; a missing folder or a lack of rights would
            // fail the same way 16 times.
            if (errno != EEXIST) {
                error = "cannot write in \"" + final.parent_path().string() + "\": " + Errno(errno);
                return {};
            }
        }
        error = "no free temporary name in \"" + final.parent_path().string() + "\"";
        return {};
    }
    // The file is under its final name now: no longer ours to remove.
    void Release(const fs::path& p) { std::erase(paths_, p); }

private:
    std::vector<fs::path> paths_;
};

bool WriteWhole(const fs::path& path, std::string_view data, std::string& error) {
    // No O_CREAT: the file must already exist, made by TempFiles::Make. Empty data is valid and
    // leaves an empty file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write \"" + path.string() + "\": " + Errno(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        // write may accept fewer bytes than offered, so the loop goes on from what was taken; a
        // call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write \"" + path.string() + "\": " + Errno(errno);
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0) {
        error = "cannot write \"" + path.string() + "\": " + Errno(errno);
        return false;
    }
    return true;
}

// A line's "[ms]" stamp, as the track reader reads it.
std::optional<int64_t> LineStamp(std::string_view line) {
    if (line.size() < 3 || line[0] != '[')
        return std::nullopt;
    int64_t v = 0;
    size_t i = 1;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Checked before multiplying so that v * 10 + 9 still fits in 64 bits; a longer number
        // makes the stamp unreadable instead of overflowing.
        if (v > (INT64_MAX - 9) / 10)
            return std::nullopt;
        v = v * 10 + (line[i] - '0');
    }
    // i == 1 means there was no digit after the bracket. "[1500]" gives 1500, while "[]", "[-5]"
    // and a missing closing bracket give nothing.
    if (i == 1 || i >= line.size() || line[i] != ']')
        return std::nullopt;
    return v;
}

// What the first pass learns of the video: every packet in demuxing order.
struct VideoPacket {
    int64_t ptsMs = 0;  // from the recording's start, as the player counts
    int64_t durMs = 0;
    bool key = false;
};

struct Plan {
    int video = -1, audio = -1;  // input stream indexes
    int64_t originMs = 0;        // the video's start, in ms of the file's clock
    std::vector<VideoPacket> packets;
    // Has the same indexes as packets. Video packets with no time at all are counted in neither
    // pass.
    std::vector<bool> keep;  // by video packet number
    int64_t keyPts = 0;      // the first kept picture, in the video's time base
    // Both count from the recording's start. endMs is exclusive: a last picture at 11960 ms
    // lasting 40 ms gives 12000.
    int64_t keyMs = 0, endMs = 0;
};

// Falls back to the decoding time when there is no display time. The result can still be
// AV_NOPTS_VALUE, so callers check it before converting.
int64_t PacketTime(const AVPacket* p) {
    return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
}

ff::FormatPointer OpenSource(const fs::path& source, std::string& error) {
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, source.c_str(), nullptr, nullptr);
    // Wrapped before r is checked: on failure avformat_open_input frees the context and leaves raw
    // null, and if only the stream probing fails, the handle closes the input.
    ff::FormatPointer in(raw);
    if (r >= 0)
        r = avformat_find_stream_info(in.get(), nullptr);
    if (r < 0) {
        error = "cannot read \"" + source.string() + "\": " + AvError(r);
        return nullptr;
    }
    return in;
}

// First pass: where the pictures are and which of them the clip needs.
bool MakePlan(AVFormatContext* in, const ClipRequest& req, Plan& plan, std::string& error) {
    plan.video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (plan.video < 0) {
        error = "the recording has no pictures";
        return false;
    }
    // Naming the video stream as the related one prefers sound that belongs with it. Missing sound
    // is no error; the clip is then made without it.
    plan.audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, plan.video, nullptr, 0);
    if (plan.audio < 0)
        plan.audio = -1;
    const AVStream* vs = in->streams[plan.video];
    const AVRational frameRate = av_guess_frame_rate(in, const_cast<AVStream*>(vs), nullptr);
    // The length of one picture, used for packets that carry no duration: 25 frames per second
    // give 40 ms, 30 give 33, and an unknown rate counts as 40.
    const int64_t frameMs =
        frameRate.num > 0 ? av_rescale_q(1, av_inv_q(frameRate), kMs) : int64_t(40);
    bool haveOrigin = vs->start_time != AV_NOPTS_VALUE;
    if (haveOrigin)
        plan.originMs = av_rescale_q(vs->start_time, vs->time_base, kMs);

    ff::PacketPointer pkt = ff::MakePacket();
    std::vector<int64_t> rawPts;
    while (true) {
        const int r = av_read_frame(in, pkt.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            error = "the recording could not be read: " + AvError(r);
            return false;
        }
        if (pkt->stream_index == plan.video && PacketTime(pkt.get()) != AV_NOPTS_VALUE) {
            const int64_t ts = PacketTime(pkt.get());
            // When the stream states no start time, the first video packet with a time sets the
            // zero point for every later one, and for the sound in Remux.
            if (!haveOrigin) {
                plan.originMs = av_rescale_q(ts, vs->time_base, kMs);
                haveOrigin = true;
            }
            VideoPacket v;
            v.ptsMs = av_rescale_q(ts, vs->time_base, kMs) - plan.originMs;
            v.durMs = pkt->duration > 0 ? av_rescale_q(pkt->duration, vs->time_base, kMs) : frameMs;
            v.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            plan.packets.push_back(v);
            // Kept in step with packets. The unrounded time is needed because the key picture's
            // value is later subtracted from packet times in stream units, where a millisecond
            // would be too coarse.
            rawPts.push_back(ts);
        }
        av_packet_unref(pkt.get());
    }
    if (plan.packets.empty()) {
        error = "the recording has no pictures";
        return false;
    }
    int64_t lastMs = INT64_MIN;
    // Packets come in decoding order, so with B-frames the last packet need not be the latest
    // picture; hence the search for the maximum.
    for (const VideoPacket& v : plan.packets)
        lastMs = std::max(lastMs, v.ptsMs);
    // An end mark past the last picture is pulled back to it. A start beyond that picture is an
    // error instead, since nothing would be left to show.
    const int64_t endMs = req.endMs < 0 ? lastMs : std::min(req.endMs, lastMs);
    if (req.startMs < 0 || req.startMs > lastMs) {
        error = "the start (" + std::to_string(req.startMs) + " ms) is outside the recording (" +
                std::to_string(lastMs + frameMs) + " ms)";
        return false;
    }
    // Equal marks pass: the clip then runs from the key frame to that one picture.
    if (endMs < req.startMs) {
        error = "the end comes before the start";
        return false;
    }
    // The key frame at or before the start, else the first one.
    size_t key = SIZE_MAX;
    // Takes the latest key frame not after the start: with key frames at 0, 10000 and 20000 ms and
    // a start of 11960, the clip begins at 10000. Times are compared, not positions in the file.
    for (size_t i = 0; i < plan.packets.size(); ++i) {
        if (!plan.packets[i].key)
            continue;
        if (plan.packets[i].ptsMs <= req.startMs &&
            (key == SIZE_MAX || plan.packets[i].ptsMs >= plan.packets[key].ptsMs))
            key = i;
    }
    // With no key frame before the start, the first one up to the end mark is used, so the clip
    // can begin later than asked. keyMs tells the caller the real start.
    if (key == SIZE_MAX) {
        for (size_t i = 0; i < plan.packets.size() && key == SIZE_MAX; ++i)
            if (plan.packets[i].key && plan.packets[i].ptsMs <= endMs)
                key = i;
    }
    if (key == SIZE_MAX) {
        error = "no key frame to start the clip at";
        return false;
    }
    plan.keyMs = plan.packets[key].ptsMs;
    plan.keyPts = rawPts[key];
    // Pictures from the key frame to the end mark, and in decoding order everything up to the
    // last of them (with B-frames a later picture may be a reference of an earlier one).
    size_t last = key;
    // Example: packets at 0 (key), 120, 40 and 80 ms with the end mark at 80. The last wanted one
    // is the fourth, so the picture at 120 is kept too, and with 40 ms pictures endMs becomes 160.
    for (size_t i = key; i < plan.packets.size(); ++i)
        if (plan.packets[i].ptsMs >= plan.keyMs && plan.packets[i].ptsMs <= endMs)
            last = i;
    plan.keep.assign(plan.packets.size(), false);
    plan.endMs = plan.keyMs;
    for (size_t i = key; i <= last; ++i) {
        if (plan.packets[i].ptsMs < plan.keyMs)
            continue;  // leads into the previous group: cannot be decoded from the key frame
        plan.keep[i] = true;
        plan.endMs = std::max(plan.endMs, plan.packets[i].ptsMs + plan.packets[i].durMs);
    }
    return true;
}

// Second pass: the kept packets, copied into the new file with times from 0.
bool Remux(const ClipRequest& req, const Plan& plan, const fs::path& out, std::string& error) {
    // The first pass has read its input to the end, so this one opens the source anew and starts
    // again at video packet 0.
    ff::FormatPointer in = OpenSource(req.source, error);
    if (!in)
        return false;
    AVFormatContext* rawOut = nullptr;
    // The format is named outright because the temporary file ends in ".part", from which no
    // writer could be guessed.
    int r = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", out.c_str());
    OutputPointer oc(rawOut);
    if (r < 0 || !oc) {
        error = "no MP4 writer: " + AvError(r);
        return false;
    }
    // Indexed by input stream: the output stream it goes to, and the amount to take off its times.
    std::vector<int> map(in->nb_streams, -1);
    std::vector<int64_t> shift(in->nb_streams, 0);
    const AVStream* vs = in->streams[plan.video];
    for (int index : {plan.video, plan.audio}) {
        if (index < 0)
            continue;
        const AVStream* is = in->streams[index];
        AVStream* os = avformat_new_stream(oc.get(), nullptr);
        if (!os || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) {
            error = "out of memory";
            return false;
        }
        os->codecpar->codec_tag = 0;  // the MP4 writer picks its own
        os->time_base = is->time_base;
        av_dict_copy(&os->metadata, is->metadata, 0);
        map[index] = os->index;
        // The key picture's time in this stream's own units. A keyPts of 900000 at 1/90000 is 10
        // s, which is 480000 for sound at 1/48000; both streams move by the same time and stay in
        // step.
        shift[index] = av_rescale_q(plan.keyPts, vs->time_base, is->time_base);
    }
    if ((r = avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = "cannot write \"" + out.string() + "\": " + AvError(r);
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);  // players can start before the end
    r = avformat_write_header(oc.get(), &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // whether or not the call succeeded.
    av_dict_free(&options);
    if (r < 0) {
        error = "cannot start the MP4: " + AvError(r);
        return false;
    }
    ff::PacketPointer pkt = ff::MakePacket();
    size_t videoNumber = 0;
    while (true) {
        r = av_read_frame(in.get(), pkt.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            error = "the recording could not be read: " + AvError(r);
            return false;
        }
        const int index = pkt->stream_index;
        bool take = false;
        // Must be the same condition as in MakePlan. If one pass counted a packet that the other
        // skips, keep would be read at the wrong number from there on.
        if (index == plan.video && PacketTime(pkt.get()) != AV_NOPTS_VALUE) {
            take = videoNumber < plan.keep.size() && plan.keep[videoNumber];
            ++videoNumber;
        } else if (index == plan.audio && PacketTime(pkt.get()) != AV_NOPTS_VALUE) {
            const AVStream* as = in->streams[index];
            const int64_t ms =
                av_rescale_q(PacketTime(pkt.get()), as->time_base, kMs) - plan.originMs;
            // Decided by the packet's start alone: for a clip from 10000 to 12000 ms, sound at
            // 11999 is taken and sound at 12000 is not.
            take = ms >= plan.keyMs && ms < plan.endMs;
        }
        if (!take) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* is = in->streams[index];
        // Display and decoding time move by the same amount, which keeps their distance and so the
        // order of B-frames.
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts -= shift[index];
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts -= shift[index];
        // The byte position belonged to the source file; -1 marks it as unknown.
        pkt->pos = -1;
        pkt->stream_index = map[index];
        // The output time base is read from the stream here because avformat_write_header may have
        // replaced the one set above.
        av_packet_rescale_ts(pkt.get(), is->time_base, oc->streams[map[index]]->time_base);
        r = av_interleaved_write_frame(oc.get(), pkt.get());  // takes the packet's data
        if (r < 0) {
            error = "cannot write \"" + out.string() + "\": " + AvError(r);
            return false;
        }
    }
    if ((r = av_write_trailer(oc.get())) < 0) {
        error = "cannot finish \"" + out.string() + "\": " + AvError(r);
        return false;
    }
    // Closed by hand, after the trailer, so that a late write error is reported; the deleter would
    // ignore it.
    if ((r = avio_closep(&oc->pb)) < 0) {
        error = "cannot write \"" + out.string() + "\": " + AvError(r);
        return false;
    }
    return true;
}

QString StampOf(const QString& name) {
    return name.left(kStampLength);
}

// What follows the stamp, without a "(n)" of a renamed copy.
QString RestOf(const QString& name) {
    // Anchored to the start, so only a mark directly after the stamp goes: "20161115_093012(2)_NF"
    // leaves "_NF", and brackets further on stay.
    static const QRegularExpression copyMark(QStringLiteral("^\\(\\d+\\)"));
    QString rest = name.mid(kStampLength);
    rest.remove(copyMark);
    return rest;
}

}  // namespace

std::optional<int64_t> RecordingStampMs(std::string_view name) {
    // Only the first 15 characters are examined; whatever follows the stamp is accepted.
    if (name.size() < size_t(kStampLength) || name[8] != '_')
        return std::nullopt;
    for (int i = 0; i < kStampLength; ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9'))
            return std::nullopt;
    auto number = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + (name[size_t(i)] - '0');
        return v;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(9, 2), number(11, 2), number(13, 2));
    // Digits alone are not enough: month 13 or hour 24 is refused here. "20161115_093012" gives
    // 1479202212000.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

QString ClipRecordingName(const QString& name, int64_t startMs) {
    // The nearest second: the player finds a fix by the name's time plus the position.
    const int64_t seconds = (std::max<int64_t>(0, startMs) + 500) / 1000;
    const std::optional<int64_t> stamp = RecordingStampMs(name.toStdString());
    if (!stamp)
        return name + QStringLiteral("_clip%1").arg(seconds);
    // Adding to the time rather than to the digits carries over minutes, days and years:
    // 20161231_235955 moved by 12 s becomes 20170101_000007.
    const QDateTime moved =
        QDateTime::fromMSecsSinceEpoch(*stamp + seconds * 1000, QTimeZone::utc());
    return moved.toString(QStringLiteral("yyyyMMdd_HHmmss")) + RestOf(name);
}

fs::path CompanionPath(const fs::path& mp4, const char* extension) {
    return mp4.parent_path() / (CompanionBaseName(mp4.stem().string()) + extension);
}

QString FreeClipPath(const QString& folder, const QString& name) {
    const bool stamped = RecordingStampMs(name.toStdString()).has_value();
    for (int n = 0; n < 10000; ++n) {
        QString candidate = name;
        if (n > 0) {
            // The number goes between stamp and rest, as in "20161115_093024(1)_NF", so the name
            // still begins with a readable stamp. RestOf first removes a number that was already
            // there.
            candidate = stamped ? StampOf(name) + QStringLiteral("(%1)").arg(n) + RestOf(name)
                                : name + QStringLiteral("(%1)").arg(n);
        }
        const QString path = folder + QLatin1Char('/') + candidate + QStringLiteral(".mp4");
        const fs::path p = path.toStdString();
        std::error_code ec;
        // The companions count too: a .gps or .3gf left without its MP4 would otherwise be taken
        // for the new clip's own.
        if (!fs::exists(p, ec) && !fs::exists(CompanionPath(p, ".gps"), ec) &&
            !fs::exists(CompanionPath(p, ".3gf"), ec))
            return path;
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".mp4");
}

std::string CutGpsTrack(std::string_view text, int64_t fromStampMs, int64_t toStampMs) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The line break stays part of the line, so kept lines are copied byte for byte.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        at = end;
        const std::optional<int64_t> stamp = LineStamp(line);
        if (stamp && *stamp >= fromStampMs && *stamp <= toStampMs) {
            out.append(line);
            if (out.back() != '\n')
                out += "\r\n";  // the source's last line had no end
        }
    }
    return out;
}

std::string CutGsensorTrack(std::string_view data, int64_t fromMs, int64_t toMs) {
    std::string out;
    for (size_t at = 0; at + kGsensorRecord <= data.size(); at += kGsensorRecord) {
        const auto* r = reinterpret_cast<const uint8_t*>(data.data() + at);
        // Bytes 2 and 3 hold the time, high byte first: 0x2E 0xB8 is 11960 ms. With fromMs at
        // 10000 the record is written back with 1960, which is 0x07 0xA8; its other bytes stay as
        // they are.
        const int64_t t = int64_t(r[2]) << 8 | r[3];
        if (t < fromMs || t > toMs)
            continue;
        const uint16_t rel = uint16_t(t - fromMs);
        std::string record(data.substr(at, kGsensorRecord));
        record[2] = char(rel >> 8);
        record[3] = char(rel & 0xFF);
        out += record;
    }
    return out;
}

ClipResult PlanClip(const fs::path& source, int64_t startMs, int64_t endMs) {
    ClipResult result;
    ClipRequest req;
    req.source = source;
    req.startMs = startMs;
    req.endMs = endMs;
    ff::FormatPointer in = OpenSource(source, result.error);
    Plan plan;
    // MakePlan runs only on an opened source. Either step fills result.error itself, and ok keeps
    // its initial false.
    if (!in || !MakePlan(in.get(), req, plan, result.error))
        return result;
    result.ok = true;
    result.startMs = plan.keyMs;
    result.durationMs = plan.endMs - plan.keyMs;
    return result;
}

ClipResult ClipExport(const ClipRequest& req) {
    ClipResult result;
    // Takes the text by value because some callers pass result.error itself, which is assigned
    // inside.
    auto fail = [&](std::string error) {
        result.ok = false;
        result.error = std::move(error);
        result.written.clear();
        Trace(kFn, __LINE__, "clip of %s failed: %s\n", req.source.filename().c_str(),
              result.error.c_str());
        return result;
    };
    if (req.target.empty() || req.target.filename().empty())
        return fail("no target file");
    ff::FormatPointer in = OpenSource(req.source, result.error);
    if (!in)
        return fail(result.error);
    Plan plan;
    std::string error;
    if (!MakePlan(in.get(), req, plan, error))
        return fail(error);
    in.reset();
    result.startMs = plan.keyMs;
    result.durationMs = plan.endMs - plan.keyMs;

    // The target's own name stands for the clip's: its companions go beside it under that name.
    struct Part {
        fs::path final, temp;
    };
    std::vector<Part> parts;
    // Its destructor runs on every return below and removes the temporary files that have not been
    // renamed by then.
    TempFiles temps;
    const fs::path mp4Temp = temps.Make(req.target, error);
    if (mp4Temp.empty())
        return fail(error);
    if (!Remux(req, plan, mp4Temp, error))
        return fail(error);
    // The MP4 must be the first part: the renaming goes through the list backwards, and
    // result.written lists it in this order.
    parts.push_back({req.target, mp4Temp});

    // endMs is exclusive but the track cutters include their upper bound: an end of 12000 becomes
    // 11999, so an entry at exactly 12000 stays out.
    const int64_t lastMs = plan.endMs - 1;
    if (req.gps) {
        std::optional<int64_t> base = RecordingStampMs(req.recordingName);
        if (!base) {
            // No stamp in the name: the track's first line is the recording's start.
            std::string_view t = *req.gps;
            base = LineStamp(t.substr(0, t.find('\n')));
        }
        // The lines carry absolute times, so the clip's bounds are moved by the recording's start.
        // When no start can be found, the companion is still written, but empty.
        const std::string cut =
            base ? CutGpsTrack(*req.gps, *base + plan.keyMs, *base + lastMs) : std::string();
        const fs::path final = CompanionPath(req.target, ".gps");
        const fs::path temp = temps.Make(final, error);
        if (temp.empty() || !WriteWhole(temp, cut, error))
            return fail(error);
        parts.push_back({final, temp});
    }
    if (req.gsensor) {
        // These records count from the recording's start, so the planned times apply directly and
        // no name stamp is needed.
        const std::string cut = CutGsensorTrack(*req.gsensor, plan.keyMs, lastMs);
        const fs::path final = CompanionPath(req.target, ".3gf");
        const fs::path temp = temps.Make(final, error);
        if (temp.empty() || !WriteWhole(temp, cut, error))
            return fail(error);
        parts.push_back({final, temp});
    }

    // All complete: under their names, the MP4 last so a listed clip has its tracks.
    std::vector<fs::path> renamed;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        std::error_code ec;
        fs::rename(it->temp, it->final, ec);
        if (ec) {
            for (const fs::path& p : renamed)
                fs::remove(p, ec);
            return fail("cannot rename to \"" + it->final.string() + "\": " + ec.message());
        }
        // Must follow the rename: from here on the temporary name no longer exists and the cleanup
        // has nothing to do for this part.
        temps.Release(it->temp);
        renamed.push_back(it->final);
    }
    for (const Part& p : parts)
        result.written.push_back(p.final);
    result.ok = true;
    Trace(kFn, __LINE__, "clip %s: %lld ms from %lld ms\n", req.target.filename().c_str(),
          (long long)result.durationMs, (long long)result.startMs);
    return result;
}
