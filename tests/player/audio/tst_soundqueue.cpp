/*
 * SoundQueue is driven by scripted steps, by format and hook checks, and by two threads at once,
 * with numbers written into the samples to show which frames survive. In the scripted cases a
 * running counter numbers the pushed frames, and each pop is compared with the numbers expected
 * out. Sizes and drops are counted in bytes, while the queue hands out whole frames. A format has
 * to be set before the first push, or the queue keeps nothing. The threaded test checks that
 * received and dropped frames add up to those pushed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "player/audio/SoundQueue.h"

namespace {

// Frames whose every sample holds the frame's sequence number, so a reader can tell order,
// duplicates and frames split in the middle.
std::vector<uint8_t> Frames(int first, int count, int channels) {
    // Samples are 16 bits wide, so the numbers would wrap past 65535; the scripted cases stay far
    // below that.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * channels * 2);
    auto* out = reinterpret_cast<uint16_t*>(bytes.data());
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            *out++ = static_cast<uint16_t>(first + i);
        }
    }
    return bytes;
}

// The sequence numbers of popped bytes; fails the test on a frame with mixed samples.
std::vector<int> Sequence(const std::vector<uint8_t>& bytes, int channels) {
    std::vector<int> seq;
    const auto* in = reinterpret_cast<const uint16_t*>(bytes.data());
    // A partial frame at the end is ignored here; the caller checks the byte count for that.
    const size_t frames = bytes.size() / (2 * channels);
    for (size_t i = 0; i < frames; ++i) {
        // Compares the other channels with the first one, so a split shows only with two or more
        // channels.
        for (int c = 1; c < channels; ++c) {
            EXPECT_EQ(in[i * channels + c], in[i * channels]) << "frame " << i << " split";
        }
        seq.push_back(in[i * channels]);
    }
    return seq;
}

// Both ends are included: Range(0, 6) is seven numbers.
std::vector<int> Range(int first, int last) {
    std::vector<int> r;
    for (int i = first; i <= last; ++i) {
        r.push_back(i);
    }
    return r;
}

// The enumerators are reached as Step::Push and so on, which leaves the plain names free for the
// helper functions below.
struct Step {
    enum Kind { Push, PushBytes, Pop, Clear } kind;
    int amount = 0;           // Push: frames; PushBytes: raw bytes; Pop: largest byte count
    std::vector<int> expect;  // Pop: sequence numbers that come out
};

// The name also becomes the test name once its spaces are replaced. Both end values are in bytes,
// and endDropped is the total over all steps.
struct QueueCase {
    const char* name;
    size_t maxBytes;
    int channels;
    std::vector<Step> steps;
    size_t endSize;
    uint64_t endDropped;
};

Step Push(int frames) {
    return {Step::Push, frames, {}};
}
Step PushBytes(int bytes) {
    return {Step::PushBytes, bytes, {}};
}
// The byte limit need not be a multiple of the frame size: a stereo pop of 7 bytes yields one
// frame of 4.
Step Pop(int maxBytes, std::vector<int> expect) {
    return {Step::Pop, maxBytes, std::move(expect)};
}
Step Clear() {
    return {Step::Clear, 0, {}};
}

// Stereo: 4 bytes a frame, so 400 bytes hold 100 frames.
const QueueCase kQueueCases[] = {
    {"order kept across blocks", 400, 2, {Push(10), Push(20), Pop(1000, Range(0, 29))}, 0, 0},
    {"pops split blocks",
     400,
     2,
     {Push(10), Push(10), Pop(7 * 4, Range(0, 6)), Pop(6 * 4, Range(7, 12)),
      Pop(1000, Range(13, 19))},
     0,
     0},
    {"pops whole frames only",
     400,
     2,
     {Push(5), Pop(7, {0}), Pop(3, {}), Pop(1000, Range(1, 4))},
     0,
     0},
    {"full queue drops its oldest block", 400, 2, {Push(60), Push(30), Push(30)}, 240, 240},
    {"dropped blocks leave the newest",
     400,
     2,
     {Push(60), Push(30), Push(30), Pop(1000, Range(60, 119))},
     0,
     240},
    {"a partly popped block drops only its rest",
     400,
     2,
     {Push(60), Pop(20 * 4, Range(0, 19)), Push(30), Push(40), Pop(1000, Range(60, 129))},
     0,
     160},
    {"a block larger than the queue keeps its newest frames",
     400,
     2,
     {Push(10), Push(150), Pop(1000, Range(60, 159))},
     0,
     240},
    // Three channels: 6 bytes a frame; 100 bytes hold 16 whole frames.
    {"capacity rounds down to whole frames",
     100,
     3,
     {Push(20), Pop(100, Range(4, 19)), Pop(5, {})},
     0,
     24},
    {"clear empties without counting drops",
     400,
     2,
     {Push(10), Clear(), Push(5), Pop(1000, Range(10, 14))},
     0,
     0},
    {"a partial frame at the end is cut off", 400, 2, {PushBytes(3 * 4 + 2)}, 12, 2},
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundQueueSequences : public ::testing::TestWithParam<QueueCase> {};

// In the partly popped case, 40 of the first 60 frames are left, then 30 and 40 more arrive: 110
// frames are 440 bytes, over the limit of 400. The 40 old ones go, which counts 160 bytes as
// dropped and leaves frames 60 to 129.
TEST_P(SoundQueueSequences, KeepsOrderAndBounds) {
    const QueueCase& c = GetParam();
    SoundQueue queue(c.maxBytes);
    queue.SetFormat({44100, c.channels});
    // Runs on across all steps, so dropped or cleared frames show up as a gap: after pushing 10
    // and clearing, the next frame is number 10.
    int next = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.kind) {
            case Step::Push: {
                const auto block = Frames(next, step.amount, c.channels);
                next += step.amount;
                queue.Push(block.data(), block.size());
                break;
            }
            case Step::PushBytes: {
                const int frameBytes = c.channels * 2;
                // One frame more than the whole ones supplies the bytes of the partial frame. For
                // 14 bytes of stereo, 4 frames are made and the first 14 of their 16 bytes pushed.
                auto block = Frames(next, step.amount / frameBytes + 1, c.channels);
                next += step.amount / frameBytes;
                queue.Push(block.data(), static_cast<size_t>(step.amount));
                break;
            }
            case Step::Pop: {
                std::vector<uint8_t> out(static_cast<size_t>(step.amount));
                // Pop returns the bytes it wrote, and the buffer is cut to that before it is read.
                out.resize(queue.Pop(out.data(), out.size()));
                EXPECT_EQ(out.size() % (c.channels * 2), 0u);
                EXPECT_EQ(Sequence(out, c.channels), step.expect);
                break;
            }
            case Step::Clear:
                queue.Clear();
                break;
        }
        // Checked after each step, so going over the limit for a while is caught even if the end
        // size is right.
        EXPECT_LE(queue.Size(), c.maxBytes);
    }
    // With 400 bytes, pushes of 60, 30 and 30 stereo frames would need 480. The oldest block goes
    // as a whole, so 240 bytes remain and 240 are counted as dropped.
    EXPECT_EQ(queue.Size(), c.endSize);
    EXPECT_EQ(queue.DroppedBytes(), c.endDropped);
}

INSTANTIATE_TEST_SUITE_P(Table, SoundQueueSequences, ::testing::ValuesIn(kQueueCases),
                         [](const ::testing::TestParamInfo<QueueCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // GoogleTest names take letters, digits and underscores. The cast
                                 // matters because isalnum is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(SoundQueue, FormatGatesAndResetsTheQueue) {
    SoundQueue queue(400);
    // Ten stereo frames, 40 bytes, reused for all the pushes below.
    const auto block = Frames(0, 10, 2);

    queue.Push(block.data(), block.size());
    EXPECT_EQ(queue.Size(), 0u) << "no device format yet: nothing to keep";

    queue.SetFormat({44100, 2});
    queue.Push(block.data(), block.size());
    queue.SetFormat({44100, 2});
    EXPECT_EQ(queue.Size(), 40u) << "the same format keeps what is queued";

    queue.SetFormat({48000, 2});
    EXPECT_EQ(queue.Size(), 0u) << "sound made for the old format must not be played";
    EXPECT_EQ(queue.Format(), (SoundFormat{48000, 2}));

    // Converted for the old format before the device reopened: dropped on arrival.
    queue.Push(block.data(), block.size(), SoundFormat{44100, 2});
    EXPECT_EQ(queue.Size(), 0u);
    // The same bytes and channel count as the refused push; only the rate given with them differs,
    // and now it matches the queue.
    queue.Push(block.data(), block.size(), SoundFormat{48000, 2});
    EXPECT_EQ(queue.Size(), 40u);

    // An empty format puts the queue back in its state before any device was opened.
    queue.SetFormat({});
    queue.Push(block.data(), block.size());
    EXPECT_EQ(queue.Size(), 0u) << "closed device: late sound is not kept";
    uint8_t out[64];
    EXPECT_EQ(queue.Pop(out, sizeof out), 0u);
}

// The count is read straight after each push, so the hook has to run before Push returns.
TEST(SoundQueue, RefillHookFiresWhenAnEmptyQueueGetsSound) {
    SoundQueue queue(400);
    queue.SetFormat({44100, 2});
    int calls = 0;
    queue.SetRefillHook([&calls] { ++calls; });
    const auto block = Frames(0, 10, 2);
    uint8_t out[400];

    queue.Push(block.data(), block.size());
    EXPECT_EQ(calls, 1);
    queue.Push(block.data(), block.size());
    EXPECT_EQ(calls, 1) << "not empty before";
    // Takes exactly the two queued blocks, 80 bytes; a frame left behind would keep the next push
    // from firing the hook.
    queue.Pop(out, 20 * 4);
    queue.Push(block.data(), block.size());
    EXPECT_EQ(calls, 2) << "emptied by popping";
    queue.Clear();
    queue.Push(block.data(), block.size());
    EXPECT_EQ(calls, 3) << "emptied by clearing";

    queue.SetRefillHook({});
    // The queue must be empty here, otherwise the hook would stay quiet for that reason and the
    // check would prove nothing.
    queue.Clear();
    queue.Push(block.data(), block.size());
    EXPECT_EQ(calls, 3) << "removed hook";
}

// One thread pushes numbered frames in blocks of random length, another pops random amounts:
// every frame comes out at most once and in order; without drops, all of them.
constexpr uint32_t kThreadFrames = 400000;

// expectDrops picks the final checks: some loss is required, or none at all is allowed.
struct ThreadCase {
    const char* name;
    size_t maxBytes;
    bool expectDrops;
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundQueueThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(SoundQueueThreads, NoFrameDuplicatedOrReordered) {
    constexpr uint32_t kFrames = kThreadFrames;
    SoundQueue queue(GetParam().maxBytes);
    queue.SetFormat({44100, 2});  // a frame is 4 bytes: one 32-bit sequence number
    std::atomic<bool> pushedAll{false};

    std::thread producer([&] {
        // Fixed seeds give the same block lengths and pop sizes in each run; what varies is how
        // the threads interleave.
        std::mt19937 random(1);
        uint32_t next = 0;
        while (next < kFrames) {
            // Blocks hold 1 to 700 frames, and the last is cut so that the numbers end at kFrames
            // - 1.
            const uint32_t count = std::min<uint32_t>(1 + random() % 700, kFrames - next);
            std::vector<uint32_t> block(count);
            for (uint32_t& v : block) {
                v = next++;
            }
            queue.Push(reinterpret_cast<const uint8_t*>(block.data()), count * 4);
        }
        // Set after the last push has returned, so a reader that sees true knows nothing more will
        // come.
        pushedAll = true;
    });

    std::mt19937 random(2);
    std::vector<uint32_t> buffer(1024);
    uint64_t received = 0;
    int64_t last = -1;
    bool ordered = true;
    for (;;) {
        const bool finished = pushedAll;  // read before popping, so nothing is left behind
        // Asks for 4 to 4095 bytes: at least one whole frame, so a result of 0 means the queue was
        // empty, and often an uneven amount that Pop must round down.
        const size_t bytes = queue.Pop(reinterpret_cast<uint8_t*>(buffer.data()),
                                       4 + random() % (buffer.size() * 4 - 4));
        ASSERT_EQ(bytes % 4, 0u);
        for (size_t i = 0; i < bytes / 4; ++i) {
            // Gaps are allowed, since frames may be dropped, but the numbers must rise. Starting
            // from -1 lets frame 0 pass, and the flag gives one failure message instead of
            // thousands.
            ordered = ordered && int64_t(buffer[i]) > last;
            last = buffer[i];
        }
        received += bytes / 4;
        // Both conditions are needed. If the flag were read after an empty pop, the producer could
        // push its last block in between and the loop would end with frames still queued.
        if (bytes == 0 && finished) {
            break;
        }
        if (bytes == 0) {
            std::this_thread::yield();
        }
    }
    producer.join();

    EXPECT_TRUE(ordered) << "a frame came out twice or out of order";
    // Each pushed frame was either received or dropped; this holds with and without drops.
    EXPECT_EQ(received + queue.DroppedBytes() / 4, kFrames);
    if (GetParam().expectDrops) {
        EXPECT_GT(queue.DroppedBytes(), 0u) << "the run never filled the queue";
    } else {
        EXPECT_EQ(received, kFrames);
        // Rising numbers, the full count and the last number together mean that frames 0 to 399999
        // all arrived once.
        EXPECT_EQ(last, int64_t(kFrames) - 1);
    }
}

// RoomForAll has space for the whole run even if the reader never gets a turn. SmallQueue holds
// 512 frames, so a block longer than that loses frames however the threads are scheduled.
INSTANTIATE_TEST_SUITE_P(Table, SoundQueueThreads,
                         ::testing::Values(ThreadCase{"RoomForAll", kThreadFrames * 4, false},
                                           ThreadCase{"SmallQueue", 2048, true}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
