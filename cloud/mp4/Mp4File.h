#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

// The file functions the MP4 code reads and writes through. Buffered stdio in the program;
// tests put a file in between that fails on purpose.
class Mp4File {
public:
    virtual ~Mp4File() = default;
    // Exact reads and writes: false when fewer bytes than asked were moved.
    virtual bool read(void* buffer, size_t length) = 0;
    virtual bool write(const void* buffer, size_t length) = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual bool flush() = 0;
    // Current length of the file; false when it can't be had.
    virtual bool size(uint64_t& length) = 0;
};

class StdioMp4File : public Mp4File {
public:
    enum class Mode { Read, ReadWrite, Create };
    StdioMp4File() = default;
    ~StdioMp4File() override { close(); }
    StdioMp4File(const StdioMp4File&) = delete;
    StdioMp4File& operator=(const StdioMp4File&) = delete;

    bool open(const std::filesystem::path& path, Mode mode);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    bool read(void* buffer, size_t length) override;
    bool write(const void* buffer, size_t length) override;
    bool seek(uint64_t position) override;
    bool flush() override;
    bool size(uint64_t& length) override;

private:
    std::FILE* file_ = nullptr;
};

// Big-endian helpers; the camera writes every integer that way.
inline uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t Be64(const uint8_t* p) {
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}
inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, uint32_t(v >> 32));
    PutBe32(p + 4, uint32_t(v));
}
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
