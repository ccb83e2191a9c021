#pragma once

// Media for the recording tests, made at test time by the ffmpeg command line and our recording
// writer in a temporary folder (nothing generated is kept in the tree).

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testmedia {

namespace fs = std::filesystem;

inline std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Runs a shell command; returns its exit status and stdout.
inline int RunCommand(const std::string& command, std::string* out = nullptr) {
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    const int status = ::pclose(pipe);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline fs::path WriterProgram() {
    return fs::path(TAMSORIN_PROGRAM_DIR) / "tamsorin-recwriter";
}

struct ClipOptions {
    bool audio = true;
    bool faststart = false;  // moov before mdat
    double seconds = 2;
    int fps = 25;
    int gop = 10;
};

// A small H.264 (no B-frames) + AAC clip as a camera would encode it.
inline bool MakeClip(const fs::path& out, const ClipOptions& o = {}) {
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=" << o.fps
        << ":duration=" << o.seconds;
    if (o.audio)
        cmd << " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" << o.seconds;
    cmd << " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -g " << o.gop;
    if (o.audio)
        cmd << " -c:a aac -b:a 48k -shortest";
    if (o.faststart)
        cmd << " -movflags +faststart";
    cmd << " " << Quote(out);
    return RunCommand(cmd.str()) == 0 && fs::exists(out);
}

// Runs the writer with extra arguments ("write IN OUT ..." or "cut IN OUT ...").
// A one-second clip made once per test program and shared by its tests.
class SharedClip {
public:
    static bool Make() {
        Dir() = std::make_unique<QTemporaryDir>();
        return MakeClip(Path(), {.seconds = 1});
    }
    static void Free() { Dir().reset(); }
    static fs::path Path() { return fs::path(Dir()->path().toStdString()) / "clip.mp4"; }

private:
    static std::unique_ptr<QTemporaryDir>& Dir() {
        static std::unique_ptr<QTemporaryDir> dir;
        return dir;
    }
};

inline bool RunWriter(const std::string& args) {
    return RunCommand(Quote(WriterProgram()) + " " + args) == 0;
}

inline bool WriteRecording(const fs::path& in, const fs::path& out, const std::string& extra = "") {
    return RunWriter("write " + Quote(in) + " " + Quote(out) + " --seed 7 " + extra);
}

inline std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Per-frame checksums of the decoded video, in decoding order.
inline std::vector<std::string> VideoFrameMd5(const fs::path& p) {
    std::string out;
    if (RunCommand("ffmpeg -nostdin -v error -i " + Quote(p) + " -map 0:v:0 -f framemd5 -", &out) !=
        0)
        return {};
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// "codec_type=video,nb_frames=50|..." per stream, from ffprobe counting the packets.
inline std::string Probe(const fs::path& p) {
    std::string out;
    if (RunCommand(
            "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets "
            "-of compact=p=0 " +
                Quote(p),
            &out) != 0)
        return "error";
    return out;
}

inline uint32_t Be32At(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Offset of the first top-level box of that type, or npos.
inline size_t FindTopBox(const std::vector<uint8_t>& d, const char* type) {
    for (size_t at = 0; at + 8 <= d.size();) {
        const uint32_t size = Be32At(d, at);
        if (std::equal(type, type + 4, d.begin() + at + 4))
            return at;
        if (size < 8)
            break;
        at += size;
    }
    return std::string::npos;
}

// Offset of the first occurrence of a four-character type anywhere (its header starts 4 before).
inline size_t FindType(const std::vector<uint8_t>& d, const char* type, size_t from = 0) {
    for (size_t at = from; at + 4 <= d.size(); ++at)
        if (std::equal(type, type + 4, d.begin() + at))
            return at - 4;
    return std::string::npos;
}

}  // namespace testmedia
