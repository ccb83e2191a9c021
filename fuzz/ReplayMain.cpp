// Runs a fuzz target over files and folders of inputs (the kept corpus and crash regressions),
// so they replay as an ordinary test with the regular compiler, or one input under a debugger.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool RunOne(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    const std::vector<uint8_t> data(std::istreambuf_iterator<char>(f), {});
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(arg))
                if (e.is_regular_file() && RunOne(e.path()))
                    ++count;
        } else if (std::filesystem::exists(arg)) {
            if (!RunOne(arg)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return 0;
}
