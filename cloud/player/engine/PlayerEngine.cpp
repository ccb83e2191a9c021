/*
 * Plays one live stream on a thread of its own. Connect opens the source and both decoders, then
 * Run reads packets until Stop clears running_ or the stream ends, passing them to OnVideo,
 * OnAudio and OnGps. Pictures go to the sink, sound to the queue, and state changes and positions
 * are posted as messages to the owner and the GPS receiver. The UI thread replaces or frees start_
 * and state_ only while no read thread exists.
 */
#include "PlayerEngine.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "platform/WinMessage.h"
#include "player/audio/AudioResampler.h"
#include "player/audio/SoundQueue.h"
#include "player/decode/FrameDecoder.h"
#include "player/decode/VideoDecoder.h"
#include "player/source/StreamSource.h"
#include "service/GpsInfo.h"
#include "settings/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// A live camera that sent no GPS sample this long after the start is told to the map.
constexpr auto kGpsTimeout = std::chrono::milliseconds(2999);
// Damaged packets are skipped; this many in a row means the stream is broken.
constexpr int kMaxBadReads = 100;

}  // namespace

struct PlayerEngine::State {
    std::unique_ptr<StreamSource> source;
    VideoDecoder video;
    AudioDecoder audio;
    AudioResampler resampler;
    std::vector<uint8_t> converted;
    int videoIndex = -1;
    int audioIndex = -1;
    bool started = false;     // the first key frame arrived
    bool gpsTimeout = false;  // live: no GPS sample seen yet
    Clock::time_point startTick;
    int64_t duration = 0;
};

PlayerEngine::PlayerEngine(PlayerSink& sink, SoundQueue& sound) : sink_(sink), sound_(sound) {}

PlayerEngine::~PlayerEngine() {
    Stop();
}

bool PlayerEngine::Start(PlayerStart start) {
    // A run that ended by itself leaves its thread joinable, and assigning over a joinable
    // std::thread terminates the program. Joining first also keeps the old thread from reading
    // start_ while it is replaced.
    Stop();
    start_ = std::move(start);
    state_ = std::make_unique<State>();
    // Set before the thread exists: were it still false, the interrupt callback would abort the
    // open at once.
    running_ = true;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        Trace("CDispWnd::StartPlay", __LINE__, "StartPlay Create run_thread failed %s\n",
              MaskSourceAddress(start_.address).c_str());
        return false;
    }
    return true;
}

void PlayerEngine::Stop() {
    // Cleared before the join, so that InterruptCallback breaks off a blocked open or read instead
    // of the UI thread waiting for it.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    state_.reset();
}

// FFmpeg polls this during blocking calls; a non-zero result makes them give up.
int PlayerEngine::InterruptCallback(void* opaque) {
    return static_cast<PlayerEngine*>(opaque)->running_ ? 0 : 1;
}

void PlayerEngine::PostPlayMsg(int code, int64_t value) {
    // lParam carries the low 32 bits, as the receivers read them.
    PostMessageWith(start_.owner, WM_PLAYMSG, code,
                    static_cast<LPARAM>(static_cast<int32_t>(value & 0xFFFFFFFF)),
                    PlayRunTag{start_.run});
}

int PlayerEngine::Connect(StreamSource& source) {
    const char* fn = "CDispWnd::AvConnect";
    const std::string masked = MaskSourceAddress(start_.address);
    const AVIOInterruptCB interrupt{&PlayerEngine::InterruptCallback, this};
    int r = source.Open(start_.address, interrupt);
    if (r < 0) {
        Trace(fn, __LINE__, "avformat_open_input failed %s\n", masked.c_str());
        return r;
    }
    AVFormatContext* format = source.format();
    State& s = *state_;
    // The first stream of each kind wins, since an index already set is not overwritten; Run drops
    // the packets of further ones.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && s.videoIndex < 0)
            s.videoIndex = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO && s.audioIndex < 0)
            s.audioIndex = static_cast<int>(i);
    }
    if (s.videoIndex < 0) {
        Trace(fn, __LINE__, "no video stream founded %s\n", masked.c_str());
        return -1;
    }
    // A stream without sound is refused, as the camera always sends it.
    if (s.audioIndex < 0) {
        Trace(fn, __LINE__, "no audio stream founded %s\n", masked.c_str());
        return -1;
    }
    const AVStream* video = format->streams[s.videoIndex];
    if (s.video.Open(video->codecpar) < 0) {
        Trace(fn, __LINE__, "video codec open failed %s\n", masked.c_str());
        return -1;
    }
    if (s.audio.Open(format->streams[s.audioIndex]->codecpar) < 0) {
        Trace(fn, __LINE__, "audio codec open failed %s\n", masked.c_str());
        return -1;
    }
    s.duration = video->duration == AV_NOPTS_VALUE ? 0 : video->duration;
    return 0;
}

void PlayerEngine::Run() {
    State& s = *state_;
    s.source = MakeLiveStreamSource();
    // A start not marked live is not opened here: the run ends with code 4 and ENOSYS.
    int r = start_.live ? Connect(*s.source) : AVERROR(ENOSYS);
    if (r < 0) {
        // An open broken off by Stop fails too, but is not reported.
        if (running_)
            PostPlayMsg(4, r);
        s.source->Close();
        return;
    }
    sink_.OnAudioFormat(start_.run, s.audio.sampleRate(), s.audio.channels());
    s.gpsTimeout = start_.live;
    s.startTick = Clock::now();

    LivePacket packet;
    int badReads = 0;
    while (running_) {
        r = s.source->Read(packet);
        if (r < 0) {
            if (r == AVERROR_EXIT || !running_)
                break;
            // 99 damaged reads in a row are skipped; the 100th falls through and ends the run, as
            // other errors do at once.
            if (r == AVERROR_INVALIDDATA && ++badReads < kMaxBadReads)
                continue;
            // A live stream that ends has lost its camera or relay: the user is told.
            Trace("CDispWnd::Run", __LINE__, "stream read ended (%d) %s\n", r,
                  MaskSourceAddress(start_.address).c_str());
            PostPlayMsg(1, r);
            break;
        }
        badReads = 0;
        if (packet.kind == LivePacket::Kind::Gps) {
            OnGps(packet.gps);
        } else if (packet.kind == LivePacket::Kind::Media && packet.packet) {
            if (packet.streamIndex == s.videoIndex)
                OnVideo(packet.packet);
            else if (packet.streamIndex == s.audioIndex)
                OnAudio(packet.packet);
            // The data is released here, so the handlers must be done with it when they return.
            av_packet_unref(packet.packet);
        }
    }
    s.source->Close();
}

void PlayerEngine::OnVideo(const AVPacket* packet) {
    State& s = *state_;
    if (!s.started) {
        // Nothing can be shown before a key frame.
        if (!(packet->flags & AV_PKT_FLAG_KEY))
            return;
        s.started = true;
        PostPlayMsg(0, s.duration);
    }
    if (PicturePtr picture = s.video.Decode(packet)) {
        // Counts on across runs; Start does not reset it.
        ++pictures_;
        sink_.OnPicture(std::move(picture));
    }
    // Checked only as video packets arrive after the first key frame, so the notice goes out with
    // the first one past 2999 ms, not by a timer. Clearing the flag keeps it from being repeated.
    if (s.gpsTimeout && Clock::now() - s.startTick > kGpsTimeout) {
        s.gpsTimeout = false;
        PostMessageWith(start_.gpsReceiver, WM_GPSDATA, 3, 0, start_.cameraTag);
    }
}

void PlayerEngine::OnAudio(const AVPacket* packet) {
    State& s = *state_;
    // Taken once per packet, so that Convert and Push agree on the format even if the device
    // changes meanwhile.
    const SoundFormat target = sound_.Format();
    if (!target.valid())
        return;  // no device open: sound is off (paused, other speed, or none at all)
    s.audio.Decode(packet, [&](const AVFrame* frame) {
        const int bytes = s.resampler.Convert(frame, target, s.converted);
        if (bytes > 0)
            sound_.Push(s.converted.data(), static_cast<size_t>(bytes), target);
    });
}

void PlayerEngine::OnGps(const GpsPacket& gps) {
    State& s = *state_;
    const GpsFix fix = DecodeGpsSample(gps.data.data(), gps.data.size());
    if (!fix.valid)
        return;
    // The first valid sample ends the wait. If it has no fix, it sends the same code 3 as the
    // timeout; later samples without a fix go out as code 2 with active 0.
    if (s.gpsTimeout) {
        s.gpsTimeout = false;
        if (!fix.fix) {
            PostMessageWith(start_.gpsReceiver, WM_GPSDATA, 3, 0, start_.cameraTag);
            return;
        }
    }
    GPSINFO info;
    info.latitude = fix.latitude;
    info.longitude = fix.longitude;
    info.speed = fix.speed;
    info.active = fix.fix ? 1 : 0;
    info.mode = fix.modeP ? 1 : 0;
    PostMessageWith(start_.gpsReceiver, WM_GPSDATA, 2, 0, info);
}
