// Times the tamper check and the recovery against the plain tools on the same file, in one run:
//   tamsorin-mp4-bench hash REC.mp4      GetMP4Hash vs md5sum, throughput ratio
//   tamsorin-mp4-bench recover CUT.mp4   RecoverMP4 on a copy vs cp of the file, MB/s
// Each side runs three times on a warm page cache; the best time counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "crypto/CameraKeys.h"
#include "mp4/Mp4Hash.h"
#include "mp4/Mp4Info.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double Best(F&& f, int runs = 3) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        if (!f())
            return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

bool Shell(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tamsorin-mp4-bench hash|recover FILE\n");
        return 2;
    }
    App().tracePath = QStringLiteral("/dev/null");
    const std::string mode = argv[1];
    const fs::path file = argv[2];
    const double mb = double(fs::file_size(file)) / (1024.0 * 1024.0);

    if (mode == "hash") {
        const CameraKeys keys = DefaultCameraKeys();
        int verdict = kFailure;
        const double ours = Best([&] {
            StdioMp4File f;
            Mp4HashResult r;
            if (!f.open(file, StdioMp4File::Mode::Read))
                return false;
            verdict = GetMP4Hash(f, keys, r);
            return true;
        });
        const double peer = Best([&] { return Shell("md5sum " + Quote(file) + " >/dev/null"); });
        if (ours < 0 || peer < 0)
            return 1;
        std::printf("file            %.1f MB\n", mb);
        std::printf("GetMP4Hash      %.3f s  %.1f MB/s  (verdict %d)\n", ours, mb / ours, verdict);
        std::printf("md5sum          %.3f s  %.1f MB/s\n", peer, mb / peer);
        std::printf("throughput ratio GetMP4Hash/md5sum = %.2f (target >= 0.90)\n", peer / ours);
        return verdict == kVerified ? 0 : 1;
    }
    if (mode == "recover") {
        const fs::path work = fs::path(file).concat(".work");
        const fs::path copy = fs::path(file).concat(".cp");
        int result = 0;
        // Each run starts from a fresh copy of the cut file, made outside the timing.
        double ours = 1e30;
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(file, work, fs::copy_options::overwrite_existing);
            const auto t0 = Clock::now();
            Mp4Info info;
            result = ValidMP4(info, work);
            ours = std::min(ours, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        const double peer = Best([&] { return Shell("cp " + Quote(file) + " " + Quote(copy)); });
        fs::remove(work);
        fs::remove(copy);
        std::printf("file            %.1f MB\n", mb);
        std::printf("RecoverMP4      %.3f s  %.1f MB/s  (result %d)\n", ours, mb / ours, result);
        std::printf("cp              %.3f s  %.1f MB/s\n", peer, mb / peer);
        return result ? 0 : 1;
    }
    return 2;
}
