/*
 * Declares a streaming hash whose OpenSSL state sits behind a forward-declared struct, so code
 * that includes it needs no OpenSSL headers, and whose digest length is part of the type.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

enum class DigestKind { Md5, Sha256 };

// Streaming digest on OpenSSL. final() may be called once; reset() starts over.
template <DigestKind Kind, size_t N>
class EvpDigest {
public:
    using Digest = std::array<uint8_t, N>;
    EvpDigest();
    ~EvpDigest();
    EvpDigest(const EvpDigest&) = delete;
    EvpDigest& operator=(const EvpDigest&) = delete;
    bool ok() const;
    void reset();
    void update(const void* data, size_t length);
    Digest final();

private:
    // Completed in the source file, which is why the destructor is defined there: unique_ptr needs
    // the full type to delete it.
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

using Md5 = EvpDigest<DigestKind::Md5, 16>;
using Sha256 = EvpDigest<DigestKind::Sha256, 32>;
