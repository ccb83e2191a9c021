/*
 * Backs the Mp4File interface with one C stdio stream; with no file open, reads, writes, seeks,
 * flushes and size queries return false.
 */
#include "mp4/Mp4File.h"

bool StdioMp4File::open(const std::filesystem::path& path, Mode mode) {
    close();
    // "r+b" needs an existing file, while "w+b" creates one or empties what is there.
    const char* m = mode == Mode::Read ? "rb" : mode == Mode::ReadWrite ? "r+b" : "w+b";
    file_ = std::fopen(path.c_str(), m);
    return file_ != nullptr;
}

void StdioMp4File::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool StdioMp4File::read(void* buffer, size_t length) {
    return file_ && std::fread(buffer, 1, length, file_) == length;
}

bool StdioMp4File::write(const void* buffer, size_t length) {
    return file_ && std::fwrite(buffer, 1, length, file_) == length;
}

bool StdioMp4File::seek(uint64_t position) {
    // The bound keeps a large position from turning negative in a signed 64-bit off_t.
    return file_ && position <= uint64_t(INT64_MAX) &&
           fseeko(file_, off_t(position), SEEK_SET) == 0;
}

bool StdioMp4File::flush() {
    return file_ && std::fflush(file_) == 0;
}

bool StdioMp4File::size(uint64_t& length) {
    if (!file_)
        return false;
    // Remembered so that asking for the size leaves the stream where it was.
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file_);
    if (fseeko(file_, here, SEEK_SET) != 0 || end < 0)
        return false;
    length = uint64_t(end);
    return true;
}
