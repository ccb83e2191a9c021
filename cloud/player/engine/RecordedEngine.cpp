#include "RecordedEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "mp4/Mp4Info.h"
#include "platform/WinMessage.h"
#include "player/audio/AudioResampler.h"
#include "player/audio/SoundQueue.h"
#include "player/decode/FrameDecoder.h"
#include "player/decode/VideoDecoder.h"
#include "player/source/HttpFetch.h"
#include "player/source/RecordedIndex.h"
#include "player/source/StreamSource.h"
#include "settings/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Damaged packets are skipped; this many in a row means the file is broken.
constexpr int kMaxBadReads = 100;
// Reading progress reaches the panel at most ten times a second.
constexpr auto kProgressGap = std::chrono::milliseconds(100);
// Key frames the reader must get ahead before playing goes on after it was caught up.
constexpr size_t kWaitKeys = 3;
// Decoded pictures kept around a back-step or a seek.
constexpr size_t kCacheSize = 64;
// ... and never more than this much of them (a 1080p group of 64 would be 200 MB).
constexpr size_t kCacheBytes = 160u << 20;
// A picture this late restarts the clock instead of rushing the following ones.
constexpr auto kMaxLate = std::chrono::milliseconds(250);
constexpr double kSpeedFactor[4] = {0.5, 1.0, 2.0, 4.0};
constexpr int64_t kNone = INT64_MIN;
// What a recording that fails the box check is reported with: no demuxer ever saw it.
constexpr int kInvalidFile = -1;

bool IsNetworkAddress(const std::string& address) {
    return address.find("://") != std::string::npos;
}

}  // namespace

struct RecordedEngine::Impl {
    Impl(PlayerSink& s, SoundQueue& q) : sink(s), sound(q) {}

    PlayerSink& sink;
    SoundQueue& sound;
    RecordedStart start;  // Written by Start before the threads exist; read by them.
    std::string masked;   // the address as the trace log may show it
    std::thread reader, pacer;
    std::atomic<bool> running{false};

    // Made by Start, freed by Stop after both threads ended.
    std::unique_ptr<RecordedIndex> index;
    std::unique_ptr<HttpFetch> fetch;
    std::string dataPath;  // Written by the reader before `opened`; then read-only.

    // Between the threads and the UI; guarded by mutex, changes announced on `changed`.
    struct Command {
        enum Kind { Pause, Resume, Step, Seek } kind;
        bool backward = false;
        int64_t ms = 0;
        uint64_t id = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;  // index grew, opened, command queued, speed, stop
    std::condition_variable handled;  // a command was carried out
    std::deque<Command> commands;
    uint64_t nextCommand = 1;
    uint64_t doneCommand = 0;
    std::atomic<bool> opened{false};
    std::atomic<bool> openFailed{false};
    bool pacerGone = false;

    std::atomic<bool> paused{false};
    std::atomic<int> speed{1};
    std::atomic<int64_t> duration{0};
    std::atomic<int64_t> position{-1};
    std::atomic<bool> complete{false};
    std::atomic<uint64_t> shown{0};
    std::atomic<uint64_t> decoded{0};

    // Only touched by the pacing thread.
    struct Pacing {
        FrameDecoder video{"CDispWnd::Decode", "Video Decoding Failed.\n"};
        VideoDecoder convert;  // only its frame-to-picture step
        AudioDecoder audio;
        AudioResampler resampler;
        std::vector<uint8_t> converted;
        ff::PacketPointer packet = ff::MakePacket();
        int fd = -1;
        bool started = false;  // the first picture was shown
        bool atEnd = false;    // the last picture was shown; paused by ourselves
        bool waiting = false;  // the sink was told the reader is behind
        int64_t shownPts = kNone;
        // The decoder's place: the next packet to feed and the last picture taken out of it.
        size_t nextFeed = 0;
        int64_t decoderLast = kNone;
        bool decoderValid = false;
        bool drained = false;
        std::deque<std::pair<int64_t, PicturePtr>> pending;  // out of the decoder, not taken
        int64_t convertFrom = kNone;  // pictures before this are counted, not converted
        int64_t skipBefore = kNone;   // unreferenced frames before this are not decoded
        std::map<int64_t, PicturePtr> cache;
        int64_t cacheCenter = 0;
        // The clock: the picture at anchorPts was due at anchorWall.
        bool needAnchor = true;
        Clock::time_point anchorWall;
        int64_t anchorPts = 0;
        int anchorSpeed = 1;
        // Sound: the next audio packet, valid while audioSynced.
        bool audioSynced = false;
        size_t audioNext = 0;
        Clock::time_point lastProgress;
    } p;

    void PostPlayMsg(int code, int64_t value) {
        PostMessageWith(start.owner, WM_PLAYMSG, code,
                        static_cast<LPARAM>(static_cast<int32_t>(value & 0xFFFFFFFF)),
                        PlayRunTag{start.run});
    }
    static int InterruptCallback(void* opaque) {
        return static_cast<Impl*>(opaque)->running ? 0 : 1;
    }
    void Notify() {
        { std::lock_guard<std::mutex> lock(mutex); }
        changed.notify_all();
    }
    // UI thread: hands a command to the pacing thread and waits until it was carried out.
    void Run(Command c) {
        uint64_t id;
        {
            std::lock_guard<std::mutex> lock(mutex);
            id = c.id = nextCommand++;
            commands.push_back(c);
        }
        changed.notify_all();
        std::unique_lock<std::mutex> lock(mutex);
        handled.wait(lock, [&] { return doneCommand >= id || pacerGone || !running; });
    }

    // Reader thread.
    void Read();
    int Open();

    // Pacing thread.
    void Pace();
    bool OpenDecoders();
    bool WaitOpened();
    void ServeCommands();
    void Carry(const Command& c);
    void PlayNext();
    void WaitForReader();
    bool Final(int64_t pts) const;
    void Show(int64_t pts, PicturePtr picture);
    void FeedSound(int64_t upToMs);
    void EndOfFile();
    void ShowAt(int64_t pts, bool keep);
    std::pair<int64_t, PicturePtr> PictureAt(int64_t pts, bool keep);
    std::pair<int64_t, PicturePtr> DecodeFromKey(int64_t pts, bool keep);
    bool NextFrame(int64_t& pts, PicturePtr& picture);
    bool ReadData(const PacketEntry& e);
    void Keep(int64_t pts, PicturePtr picture);
    void Restart(size_t key);
};

// ---------------------------------------------------------------------------------------------
// Reader thread: opens the recording and indexes it to the end.

int RecordedEngine::Impl::Open() {
    const AVIOInterruptCB interrupt{&Impl::InterruptCallback, this};
    if (IsNetworkAddress(start.address)) {
        int r = fetch->Start(start.address, start.caFile, start.tempDir);
        if (r < 0)
            return r;
        dataPath = fetch->path().string();
        return index->Open(start.address, fetch->io(), interrupt, start.sound);
    }
    if (start.verify) {
        Mp4Info info;
        const int playable = ValidMP4(info, std::filesystem::path(start.address));
        FreeMp4Info(info);
        if (!playable) {
            Trace("CDispWnd::Run", __LINE__, "invalid file %s\n", masked.c_str());
            return kInvalidFile;
        }
    }
    dataPath = start.address;
    return index->Open(start.address, nullptr, interrupt, start.sound);
}

void RecordedEngine::Impl::Read() {
    const int r = Open();
    if (r < 0) {
        if (running)
            PostPlayMsg(4, r);
        std::lock_guard<std::mutex> lock(mutex);
        openFailed = true;
        changed.notify_all();
        return;
    }
    duration = index->durationMs();
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
    }
    changed.notify_all();

    int badReads = 0;
    Clock::time_point lastPost;
    int64_t posted = -1;
    while (running) {
        const int e = index->ReadNext();
        if (e == 0) {
            badReads = 0;
            Notify();
            const int64_t at = index->readPtsMs();
            const Clock::time_point now = Clock::now();
            if (at != posted && now - lastPost >= kProgressGap) {
                lastPost = now;
                posted = at;
                PostPlayMsg(3, at);
            }
            continue;
        }
        if (e == AVERROR_EOF || e == AVERROR_EXIT || !running)
            break;
        if (e == AVERROR_INVALIDDATA && ++badReads < kMaxBadReads)
            continue;
        Trace("CDispWnd::Run", __LINE__, "file read ended (%d) %s\n", e, masked.c_str());
        PostPlayMsg(1, e);
        break;
    }
    index->MarkComplete();
    const int64_t at = index->readPtsMs();
    if (running && at != posted && at >= 0)
        PostPlayMsg(3, at);
    complete = true;
    Notify();
}

// ---------------------------------------------------------------------------------------------
// Pacing thread: decodes and shows the pictures by their time stamps, carries out commands.

bool RecordedEngine::Impl::WaitOpened() {
    while (true) {
        ServeCommands();
        std::unique_lock<std::mutex> lock(mutex);
        if (!running || openFailed)
            return false;
        if (opened)
            return true;
        changed.wait(lock, [&] { return !running || opened || openFailed || !commands.empty(); });
    }
}

bool RecordedEngine::Impl::OpenDecoders() {
    const char* fn = "CDispWnd::AvConnect";
    // Recordings are not shown as they arrive: several frames decoded at once make seeking and
    // the steps after it faster, at the cost of a few frames of delay nobody sees.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (p.video.Open(index->videoParams(), 0, threads) < 0) {
        Trace(fn, __LINE__, "video codec open failed %s\n", masked.c_str());
        return false;
    }
    if (start.sound && p.audio.Open(index->audioParams()) < 0) {
        Trace(fn, __LINE__, "audio codec open failed %s\n", masked.c_str());
        return false;
    }
    p.fd = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (p.fd < 0 || !p.packet) {
        Trace(fn, __LINE__, "can't read %s\n", masked.c_str());
        return false;
    }
    return true;
}

void RecordedEngine::Impl::Pace() {
    bool ok = WaitOpened();
    if (ok && !OpenDecoders()) {
        PostPlayMsg(4, AVERROR_DECODER_NOT_FOUND);
        ok = false;
    }
    if (ok) {
        if (start.sound)
            sink.OnAudioFormat(start.run, p.audio.sampleRate(), p.audio.channels());
        while (running) {
            ServeCommands();
            if (!running)
                break;
            const bool idle = p.started && (paused || p.atEnd);
            if (idle) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !running || !commands.empty(); });
                continue;
            }
            PlayNext();
        }
    }
    if (p.waiting)
        sink.OnWaiting(start.run, false);
    if (p.fd >= 0)
        ::close(p.fd);
    p.fd = -1;
    std::lock_guard<std::mutex> lock(mutex);
    pacerGone = true;
    handled.notify_all();
}

void RecordedEngine::Impl::ServeCommands() {
    while (true) {
        Command c;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (commands.empty())
                return;
            c = commands.front();
            commands.pop_front();
        }
        if (running && opened && p.fd >= 0)
            Carry(c);
        else if (c.kind == Command::Pause || c.kind == Command::Step)
            paused = true;
        else if (c.kind == Command::Resume)
            paused = false;
        std::lock_guard<std::mutex> lock(mutex);
        doneCommand = c.id;
        handled.notify_all();
    }
}

void RecordedEngine::Impl::Carry(const Command& c) {
    int64_t next;
    if (p.waiting) {
        p.waiting = false;
        sink.OnWaiting(start.run, false);
    }
    switch (c.kind) {
        case Command::Pause:
            paused = true;
            sound.Clear();
            break;
        case Command::Resume:
            paused = false;
            if (p.atEnd ||
                (complete && p.shownPts != kNone && !index->PtsAfter(p.shownPts, next))) {
                // Playing again from the last picture starts over.
                p.atEnd = false;
                if (index->PtsAfter(kNone, next))
                    ShowAt(next, false);
            }
            // Pictures already passed won't be needed while playing forward.
            p.cache.erase(p.cache.begin(), p.cache.upper_bound(p.shownPts));
            p.needAnchor = true;
            p.audioSynced = false;
            break;
        case Command::Step: {
            paused = true;
            sound.Clear();
            if (p.shownPts == kNone)
                break;
            int64_t target;
            const bool found = c.backward ? index->PtsBefore(p.shownPts, target)
                                          : index->PtsAfter(p.shownPts, target) && Final(target);
            if (!found)
                break;
            p.atEnd = false;
            ShowAt(target, true);
            break;
        }
        case Command::Seek: {
            sound.Clear();
            int64_t target;
            const int64_t last = complete ? INT64_MAX : index->finalPtsMs();
            if (last < 0 || !index->PtsAtOrBefore(std::min(c.ms, last), target))
                break;
            p.atEnd = false;
            p.cache.clear();
            // Only the target is decoded in full; a step back fills the group then.
            ShowAt(target, false);
            p.needAnchor = true;
            p.audioSynced = false;
            break;
        }
    }
}

bool RecordedEngine::Impl::Final(int64_t pts) const {
    return complete || pts <= index->finalPtsMs();
}

void RecordedEngine::Impl::PlayNext() {
    int64_t target;
    const bool have =
        p.shownPts == kNone ? index->PtsAfter(kNone, target) : index->PtsAfter(p.shownPts, target);
    if (!have || !Final(target)) {
        if (complete && !have) {
            EndOfFile();
            return;
        }
        WaitForReader();
        return;
    }
    if (p.waiting) {
        p.waiting = false;
        sink.OnWaiting(start.run, false);
        p.needAnchor = true;
    }

    // The picture is due at its time stamp on the clock, scaled by the speed.
    const int s = speed;
    if (s != p.anchorSpeed) {
        p.anchorSpeed = s;
        p.needAnchor = true;
        p.audioSynced = false;
    }
    if (p.started && !p.needAnchor) {
        const double factor = kSpeedFactor[s];
        const auto due =
            p.anchorWall +
            std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(double(target - p.anchorPts) / factor));
        std::unique_lock<std::mutex> lock(mutex);
        const bool interrupted = changed.wait_until(
            lock, due, [&] { return !running || !commands.empty() || speed != s; });
        if (interrupted)
            return;
        if (Clock::now() - due > kMaxLate)
            p.needAnchor = true;
    }
    const auto [pts, picture] = PictureAt(target, false);
    p.cache.erase(p.cache.begin(), p.cache.upper_bound(target));
    if (!picture) {
        p.shownPts = target;  // undecodable: passed over
        return;
    }
    if (p.needAnchor) {
        p.needAnchor = false;
        p.anchorWall = Clock::now();
        p.anchorPts = pts;
    }
    Show(pts, picture);
    FeedSound(pts);
}

void RecordedEngine::Impl::WaitForReader() {
    // Before the first picture the panel shows its own animation; later the reader is behind.
    const size_t keys = index->keyCount();
    if (p.started && !p.waiting) {
        p.waiting = true;
        sink.OnWaiting(start.run, true);
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] {
        return !running || !commands.empty() || complete || index->keyCount() >= keys + kWaitKeys ||
               (!p.started && index->finalPtsMs() >= 0);
    });
    p.needAnchor = true;
}

void RecordedEngine::Impl::EndOfFile() {
    if (!p.started) {
        Trace("CDispWnd::Run", __LINE__, "no picture in %s\n", masked.c_str());
        PostPlayMsg(4, AVERROR_INVALIDDATA);
        p.started = true;
    } else {
        PostPlayMsg(1, 0);
    }
    paused = true;
    p.atEnd = true;
}

void RecordedEngine::Impl::Show(int64_t pts, PicturePtr picture) {
    p.shownPts = pts;
    position = pts;
    ++shown;
    // The sink has the picture before the panel hears of it.
    sink.OnPicture(std::move(picture));
    if (!p.started) {
        p.started = true;
        PostPlayMsg(0, duration);
    }
    PostPlayMsg(2, pts);
}

void RecordedEngine::Impl::ShowAt(int64_t pts, bool keep) {
    const auto [at, picture] = PictureAt(pts, keep);
    if (picture)
        Show(at, picture);
    p.needAnchor = true;
    p.audioSynced = false;
}

void RecordedEngine::Impl::FeedSound(int64_t upToMs) {
    const SoundFormat target = sound.Format();
    if (!start.sound || speed != 1 || paused || !target.valid()) {
        p.audioSynced = false;
        return;
    }
    if (!p.audioSynced) {
        p.audioSynced = true;
        p.audioNext = index->AudioFrom(upToMs);
        p.audio.Flush();
        p.resampler.Reset();
    }
    PacketEntry e;
    while (index->Audio(p.audioNext, e) && e.ptsMs <= upToMs) {
        ++p.audioNext;
        if (!ReadData(e))
            continue;
        p.audio.Decode(p.packet.get(), [&](const AVFrame* frame) {
            const int bytes = p.resampler.Convert(frame, target, p.converted);
            if (bytes > 0)
                sound.Push(p.converted.data(), static_cast<size_t>(bytes), target);
        });
    }
}

bool RecordedEngine::Impl::ReadData(const PacketEntry& e) {
    AVPacket* pkt = p.packet.get();
    av_packet_unref(pkt);
    if (av_new_packet(pkt, e.size) < 0)
        return false;
    size_t done = 0;
    while (done < size_t(e.size)) {
        const ssize_t n =
            ::pread(p.fd, pkt->data + done, size_t(e.size) - done, off_t(e.pos + int64_t(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Trace("CDispWnd::Run", __LINE__, "packet at %lld (%d bytes) can't be read %s\n",
                  static_cast<long long>(e.pos), e.size, masked.c_str());
            av_packet_unref(pkt);
            return false;
        }
        done += size_t(n);
    }
    // Time stamps in milliseconds: what comes out of the decoder is compared with the table.
    pkt->pts = e.ptsMs;
    pkt->dts = e.dtsMs;
    pkt->flags = e.key ? AV_PKT_FLAG_KEY : 0;
    return true;
}

void RecordedEngine::Impl::Restart(size_t key) {
    p.video.Flush();
    p.pending.clear();
    p.nextFeed = key;
    p.decoderLast = kNone;
    p.decoderValid = true;
    p.drained = false;
}

bool RecordedEngine::Impl::NextFrame(int64_t& pts, PicturePtr& picture) {
    while (p.pending.empty()) {
        if (!p.decoderValid || p.drained || !running)
            return false;
        PacketEntry e;
        const auto onFrame = [&](const AVFrame* f) {
            ++decoded;
            const int64_t at = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
            PicturePtr pic = at >= p.convertFrom ? p.convert.ToPicture(f) : nullptr;
            p.pending.emplace_back(at, std::move(pic));
        };
        if (index->Video(p.nextFeed, e)) {
            ++p.nextFeed;
            if (ReadData(e)) {
                p.video.SkipUnreferenced(e.ptsMs < p.skipBefore);
                p.video.Decode(p.packet.get(), onFrame);
            }
            continue;
        }
        // Out of packets: only final pictures are asked for, so the rest comes out by draining
        // the decoder; it starts again from a key frame afterwards.
        p.video.Decode(nullptr, onFrame);
        p.drained = true;
    }
    pts = p.pending.front().first;
    picture = std::move(p.pending.front().second);
    p.pending.pop_front();
    p.decoderLast = pts;
    return true;
}

void RecordedEngine::Impl::Keep(int64_t pts, PicturePtr picture) {
    const size_t bytes = Picture::BytesFor(picture->width, picture->height);
    const size_t limit =
        std::clamp<size_t>(kCacheBytes / std::max<size_t>(bytes, 1), 8, kCacheSize);
    p.cache[pts] = std::move(picture);
    while (p.cache.size() > limit) {
        // The picture farthest from where the user is goes first.
        auto first = p.cache.begin();
        auto last = std::prev(p.cache.end());
        if (p.cacheCenter - first->first >= last->first - p.cacheCenter)
            p.cache.erase(first);
        else
            p.cache.erase(last);
    }
}

std::pair<int64_t, PicturePtr> RecordedEngine::Impl::DecodeFromKey(int64_t pts, bool keep) {
    const int64_t packet = index->VideoAt(pts);
    const int64_t key = index->KeyAtOrBefore(packet);
    if (packet < 0 || key < 0)
        return {pts, nullptr};
    Restart(size_t(key));
    // The group's pictures before the target are converted only when they are kept.
    p.convertFrom = pts;
    if (keep) {
        int64_t from = pts;
        for (size_t n = 1; n < kCacheSize; ++n) {
            int64_t before;
            if (!index->PtsBefore(from, before))
                break;
            from = before;
        }
        p.convertFrom = from;
    }
    // Pictures before the target that no other picture needs are not even decoded, unless they
    // are kept for stepping back.
    p.skipBefore = keep ? kNone : pts;
    int64_t at = kNone;
    PicturePtr picture;
    while (NextFrame(at, picture)) {
        if (at >= pts)
            break;
        if (keep && picture)
            Keep(at, std::move(picture));
    }
    p.convertFrom = kNone;
    p.skipBefore = kNone;
    p.video.SkipUnreferenced(false);
    if (!picture || at < pts)
        return {pts, nullptr};
    return {at, picture};
}

std::pair<int64_t, PicturePtr> RecordedEngine::Impl::PictureAt(int64_t pts, bool keep) {
    p.cacheCenter = pts;
    if (auto it = p.cache.find(pts); it != p.cache.end())
        return {pts, it->second};
    std::pair<int64_t, PicturePtr> result{pts, nullptr};
    int64_t next;
    // The decoder is just before it: one more picture.
    if (p.decoderValid && p.decoderLast != kNone && index->PtsAfter(p.decoderLast, next) &&
        next == pts) {
        int64_t at = kNone;
        PicturePtr picture;
        while (NextFrame(at, picture) && at < pts) {
        }
        if (picture && at >= pts)
            result = {at, std::move(picture)};
    }
    if (!result.second)
        result = DecodeFromKey(pts, keep);
    if (keep && result.second)
        Keep(result.first, result.second);
    return result;
}

// ---------------------------------------------------------------------------------------------

RecordedEngine::RecordedEngine(PlayerSink& sink, SoundQueue& sound)
    : impl_(std::make_unique<Impl>(sink, sound)) {}

RecordedEngine::~RecordedEngine() {
    Stop();
}

bool RecordedEngine::Start(RecordedStart start) {
    Stop();
    PlayerSink& sink = impl_->sink;
    SoundQueue& sound = impl_->sound;
    impl_ = std::make_unique<Impl>(sink, sound);
    Impl& m = *impl_;
    m.start = std::move(start);
    m.masked = MaskSourceAddress(m.start.address);
    m.index = std::make_unique<RecordedIndex>();
    if (IsNetworkAddress(m.start.address))
        m.fetch = std::make_unique<HttpFetch>();
    m.running = true;
    try {
        m.reader = std::thread([&m] { m.Read(); });
    } catch (const std::system_error&) {
        m.running = false;
        Trace("CDispWnd::StartPlay", __LINE__, "StartPlay Create run_thread failed %s\n",
              m.masked.c_str());
        return false;
    }
    try {
        m.pacer = std::thread([&m] { m.Pace(); });
    } catch (const std::system_error&) {
        Trace("CDispWnd::StartPlay", __LINE__, "StartPlay Create play_thread failed %s\n",
              m.masked.c_str());
        Stop();
        return false;
    }
    return true;
}

void RecordedEngine::Stop() {
    Impl& m = *impl_;
    m.running = false;
    if (m.fetch)
        m.fetch->Abort();
    m.Notify();
    if (m.reader.joinable())
        m.reader.join();
    if (m.pacer.joinable())
        m.pacer.join();
    m.index.reset();
    // Removes the downloaded copy.
    m.fetch.reset();
}

bool RecordedEngine::IsRunning() const {
    return impl_->reader.joinable() || impl_->pacer.joinable();
}

void RecordedEngine::Pause(bool on) {
    if (IsRunning())
        impl_->Run({on ? Impl::Command::Pause : Impl::Command::Resume});
}

bool RecordedEngine::IsPaused() const {
    return impl_->paused;
}

void RecordedEngine::StepFrame(bool backward) {
    if (IsRunning())
        impl_->Run({Impl::Command::Step, backward});
}

void RecordedEngine::SeekTo(int64_t ms) {
    if (IsRunning())
        impl_->Run({Impl::Command::Seek, false, ms});
}

void RecordedEngine::SetSpeed(int index) {
    Impl& m = *impl_;
    m.speed = std::clamp(index, 0, 3);
    m.Notify();
}

int RecordedEngine::speed() const {
    return impl_->speed;
}

int64_t RecordedEngine::durationMs() const {
    return impl_->duration;
}

int64_t RecordedEngine::positionMs() const {
    return impl_->position;
}

bool RecordedEngine::indexComplete() const {
    return impl_->complete;
}

std::string RecordedEngine::completeFile() const {
    const Impl& m = *impl_;
    if (!IsRunning() || !m.opened)
        return {};
    if (m.fetch && !(m.fetch->finished() && m.fetch->error() == 0))
        return {};
    return m.dataPath;
}

uint64_t RecordedEngine::picturesShown() const {
    return impl_->shown;
}

uint64_t RecordedEngine::picturesDecoded() const {
    return impl_->decoded;
}
