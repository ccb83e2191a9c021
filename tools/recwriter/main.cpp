// tamsorin-recwriter: makes camera recordings for tests, the simulator and benchmarks.
//
//   tamsorin-recwriter write IN.mp4 OUT.mp4 [--vkrc] [--extra-header N] [--no-vkh3] [--no-vkhg]
//       [--no-audio] [--setup setup.ini] [--seed N] [--start-time SECONDS] [--gps P] [--3gf P]
//   tamsorin-recwriter cut REC.mp4 OUT.mp4 --frame N [--truncate]
//
// IN is an H.264 (no B-frames) + AAC MP4 from the ffmpeg command line. Companions default to
// OUT's folder, named after OUT without its lens letter.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "RecWriter.h"
#include "mp4/Mp4Hash.h"

namespace {

// Returns 2 so that callers can pass it on as the exit code; a failed cut or write exits with 1
// instead.
int Usage() {
    std::fprintf(stderr,
                 "usage: tamsorin-recwriter write IN.mp4 OUT.mp4 [--vkrc] [--extra-header N]\n"
                 "         [--no-vkh3] [--no-vkhg] [--no-audio] [--setup INI] [--seed N]\n"
                 "         [--start-time S] [--gps PATH] [--3gf PATH]\n"
                 "       tamsorin-recwriter cut REC.mp4 OUT.mp4 --frame N [--truncate]\n");
    return 2;
}

// The whole string has to be consumed: "12" passes, "12x" and "" do not. v is overwritten even on
// failure, so it counts only when the result is true.
bool ParseUint(const char* s, unsigned long long& v) {
    char* end = nullptr;
    v = std::strtoull(s, &end, 10);
    return s[0] && end && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    const std::string mode = argv[1];
    const std::filesystem::path in = argv[2], out = argv[3];
    std::string error;

    if (mode == "cut") {
        unsigned long long frame = 0;
        bool haveFrame = false, keepLength = true;
        for (int i = 4; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--frame") && i + 1 < argc)
                haveFrame = ParseUint(argv[++i], frame);
            else if (!std::strcmp(argv[i], "--truncate"))
                keepLength = false;
            else
                return Usage();
        }
        // A cut point is required; a --frame value that does not parse ends here as well.
        if (!haveFrame)
            return Usage();
        if (!CutRecording(in, out, uint32_t(frame), keepLength, error)) {
            std::fprintf(stderr, "tamsorin-recwriter: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (mode != "write")
        return Usage();

    WriterOptions o;
    // Default keys apply unless --setup replaces the whole set.
    o.keys = DefaultCameraKeys();
    std::filesystem::path gps, g3f;
    // Without --seed each run draws a new seed, so the recording key differs; a fixed seed makes
    // it repeatable.
    unsigned long long seed = std::random_device{}();
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        unsigned long long v = 0;
        // Tested before ++i in the conditions below, so a missing value never reads past the
        // arguments. A value that fails to parse matches no later branch and ends in Usage.
        const bool hasValue = i + 1 < argc;
        if (a == "--vkrc")
            o.vkrc = true;
        else if (a == "--no-vkh3")
            o.sealGsensor = false;
        else if (a == "--no-vkhg")
            o.sealGps = false;
        else if (a == "--no-audio")
            o.audio = false;
        else if (a == "--extra-header" && hasValue && ParseUint(argv[++i], v) && v < 65536)
            o.extraHeader = uint32_t(v);
        else if (a == "--seed" && hasValue && ParseUint(argv[++i], v))
            seed = v;
        else if (a == "--start-time" && hasValue && ParseUint(argv[++i], v))
            o.startTime = v;
        else if (a == "--setup" && hasValue)
            o.keys = LoadCameraKeys(QString::fromLocal8Bit(argv[++i]));
        else if (a == "--gps" && hasValue)
            gps = argv[++i];
        else if (a == "--3gf" && hasValue)
            g3f = argv[++i];
        else
            return Usage();
    }
    // Takes the low byte of one draw for each of the 32 key and IV bytes. The standard fixes this
    // generator's sequence, so a seed gives the same key on every platform.
    std::mt19937_64 rng(seed);
    for (auto& b : o.recordingKeyIv)
        b = uint8_t(rng());
    const std::string base = CompanionBaseName(out.stem().string());
    // A path given on the command line wins over the default beside the output.
    if (gps.empty())
        gps = out.parent_path() / (base + ".gps");
    if (g3f.empty())
        g3f = out.parent_path() / (base + ".3gf");

    InputMp4 input;
    // The input is parsed first, so one that is refused leaves an existing output untouched.
    // Whichever call fails supplies the text in error.
    if (!ReadInputMp4(in, input, error) || !WriteRecording(in, input, out, gps, g3f, o, error)) {
        std::fprintf(stderr, "tamsorin-recwriter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
