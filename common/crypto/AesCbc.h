#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// AES in CBC mode on OpenSSL's block cipher. A context holds one direction; the chaining value
// carries from call to call, so two 16-byte calls give the same bytes as one 32-byte call.
enum class AesDirection { Encrypt, Decrypt };

class AesCbcContext {
public:
    AesCbcContext();
    ~AesCbcContext();
    AesCbcContext(const AesCbcContext&) = delete;
    AesCbcContext& operator=(const AesCbcContext&) = delete;

    // keyBytes must be 16, 24 or 32 (10, 12 or 14 rounds); anything else is refused.
    bool setup(const uint8_t* key, size_t keyBytes, const uint8_t iv[16], AesDirection direction);
    bool isReady() const { return ready_; }
    int rounds() const { return rounds_; }
    AesDirection direction() const { return direction_; }

    // Processes length bytes in whole 16-byte blocks (a partial tail block is refused).
    // in and out may be the same buffer. Returns 0, or -1 on a bad length or an unset context.
    int process(const uint8_t* in, uint8_t* out, size_t length);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
    bool ready_ = false;
    int rounds_ = 0;
    AesDirection direction_ = AesDirection::Encrypt;
};

// The CBC routine by its free-function name, for callers that read like the camera's code.
inline int AesCbcProcess(AesCbcContext& ctx, const uint8_t* in, uint8_t* out, size_t length) {
    return ctx.process(in, out, length);
}

// One-shot helpers for 128-bit keys: 0 on success, -1 when no context could be set up.
int AesCbcEncrypt128(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                     size_t length);
int AesCbcDecrypt128(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                     size_t length);
