// Recorded playback on its own: the engine with a sink that drops the pictures and a sound queue
// without a format (no device, no sound decoded), timed at what the playback panel asks of it.
// Run by bench/player/run-recorded.sh, which gives mpv the same work.
//   tamsorin-recorded-bench seek FILE MS...
//       paused; one untimed seek to the middle, then each MS: "seek MS ELAPSED_MS POSITION_MS"
//   tamsorin-recorded-bench step FILE STEPS MS...
//       paused; for each MS: seek there, one step back (not timed), then STEPS timed steps back:
//       "step MS I ELAPSED_MS POSITION_MS", and how many pictures those steps decoded
// Each ends with the peak resident memory.
//   tamsorin-recorded-bench play FILE SECONDS MS...
//       plays SECONDS at normal speed from the first picture, seeking to the MS in turn at equal
//       gaps; then the pictures shown
// ELAPSED_MS runs from the call until the picture is handed to the sink.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ProcStatus.h"
#include "player/audio/SoundQueue.h"
#include "player/engine/RecordedEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes each picture and lets it go at once: the engine is measured, not a screen.
class DroppingSink : public PlayerSink {
public:
    void OnPicture(PicturePtr picture) override {
        if (picture && picture->valid())
            lastAt_.store(Clock::now().time_since_epoch().count());
        count_.fetch_add(1);
    }
    void OnAudioFormat(int, int, int) override {}

    uint64_t count() const { return count_.load(); }
    Clock::time_point lastAt() const { return Clock::time_point(Clock::duration(lastAt_.load())); }

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<Clock::rep> lastAt_{0};
};

template <class Done>
bool WaitFor(Done done, int seconds = 120) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Times one command: from the call until the sink has a new picture; -1 when none came.
template <class Call>
double Timed(const DroppingSink& sink, Call call) {
    const uint64_t before = sink.count();
    const auto start = Clock::now();
    call();
    if (sink.count() == before)
        return -1;
    return Ms(start, sink.lastAt());
}

int Usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s seek FILE MS...\n"
                 "       %s step FILE STEPS MS...\n"
                 "       %s play FILE SECONDS MS...\n",
                 argv0, argv0, argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage(argv[0]);
    const std::string mode = argv[1];
    const std::string file = argv[2];
    int first = 3;
    long count = 0;  // steps per position, or seconds of play
    if (mode == "step" || mode == "play") {
        if (argc < 4)
            return Usage(argv[0]);
        count = std::strtol(argv[3], nullptr, 10);
        first = 4;
    } else if (mode != "seek") {
        return Usage(argv[0]);
    }
    std::vector<int64_t> targets;
    for (int i = first; i < argc; ++i)
        targets.push_back(std::strtoll(argv[i], nullptr, 10));
    if (count < 0 || (mode != "play" && targets.empty()))
        return Usage(argv[0]);

    DroppingSink sink;
    SoundQueue sound;  // no format: nothing is decoded for a device
    RecordedEngine engine(sink, sound);
    RecordedStart start;
    start.address = file;
    const auto started = Clock::now();
    if (!engine.Start(start)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    if (mode != "play")
        engine.Pause(true);
    if (!WaitFor([&] { return engine.picturesShown() > 0; }, 30)) {
        std::fprintf(stderr, "no picture from %s\n", file.c_str());
        return 1;
    }
    const auto firstPicture = Clock::now();
    std::printf("first picture after %.1f ms\n", Ms(started, firstPicture));

    if (mode == "play") {
        // Seeks at equal gaps inside the time played, the last one well before the end.
        const auto played = std::chrono::seconds(count);
        const size_t n = targets.size();
        for (size_t i = 0; i < n; ++i) {
            std::this_thread::sleep_until(firstPicture + played * (i + 1) / (n + 1));
            engine.SeekTo(targets[i]);
        }
        std::this_thread::sleep_until(firstPicture + played);
        const double playedS = Ms(firstPicture, Clock::now()) / 1000;
        std::printf(
            "played %.1f s at normal speed with %zu seeks: %llu pictures shown, "
            "%llu decoded, index %s\n",
            playedS, n, static_cast<unsigned long long>(engine.picturesShown()),
            static_cast<unsigned long long>(engine.picturesDecoded()),
            engine.indexComplete() ? "complete" : "not complete");
        std::printf("peak resident %ld KiB\n", StatusKb("VmHWM:"));
        engine.Stop();
        return 0;
    }

    // Seeks and steps only where the whole file is indexed: the reader is done and idle.
    if (!WaitFor([&] { return engine.indexComplete(); })) {
        std::fprintf(stderr, "the index of %s did not complete\n", file.c_str());
        return 1;
    }
    std::printf("indexed after %.1f ms, duration %lld ms\n", Ms(started, Clock::now()),
                static_cast<long long>(engine.durationMs()));
    engine.SeekTo(engine.durationMs() / 2);  // warm-up, like the peer's

    int failed = 0;
    if (mode == "seek") {
        for (const int64_t ms : targets) {
            const double t = Timed(sink, [&] { engine.SeekTo(ms); });
            failed += t < 0;
            std::printf("seek %lld %.3f %lld\n", static_cast<long long>(ms), t,
                        static_cast<long long>(engine.positionMs()));
        }
    } else {
        uint64_t decoded = 0;
        for (const int64_t ms : targets) {
            engine.SeekTo(ms);
            engine.StepFrame(true);
            const uint64_t before = engine.picturesDecoded();
            for (long i = 1; i <= count; ++i) {
                const double t = Timed(sink, [&] { engine.StepFrame(true); });
                failed += t < 0;
                std::printf("step %lld %ld %.3f %lld\n", static_cast<long long>(ms), i, t,
                            static_cast<long long>(engine.positionMs()));
            }
            decoded += engine.picturesDecoded() - before;
        }
        std::printf("pictures decoded during the timed steps: %llu\n",
                    static_cast<unsigned long long>(decoded));
    }
    std::printf("peak resident %ld KiB\n", StatusKb("VmHWM:"));
    engine.Stop();
    if (failed) {
        std::fprintf(stderr, "%d commands handed no picture to the sink\n", failed);
        return 1;
    }
    return 0;
}
