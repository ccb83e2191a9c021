#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Streaming MD5 and SHA-256 on OpenSSL. final() may be called once; reset() starts over.
class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    bool ok() const;
    void reset();
    void update(const void* data, size_t length);
    Digest final();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool ok() const;
    void reset();
    void update(const void* data, size_t length);
    Digest final();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};
