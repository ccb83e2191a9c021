/*
 * Wraps OpenSSL's EVP interface as a CBC context that is set up once and then fed whole blocks.
 * Setup picks the cipher by key size and stores the direction; process then runs the data through,
 * and the EVP context remembers the chaining value between calls. The one-shot helpers do both
 * steps on a temporary context.
 */
#include "crypto/AesCbc.h"

#include <openssl/evp.h>

#include <algorithm>

// Owns the EVP context, which is created at the first valid setup; freeing a null one does
// nothing.
struct AesCbcContext::Ctx {
    EVP_CIPHER_CTX* evp = nullptr;
    ~Ctx() { EVP_CIPHER_CTX_free(evp); }
};

AesCbcContext::AesCbcContext() : ctx_(std::make_unique<Ctx>()) {}
// Defined here because unique_ptr needs the complete Ctx to delete it.
AesCbcContext::~AesCbcContext() = default;

bool AesCbcContext::setup(const uint8_t* key, size_t keyBytes, const uint8_t iv[16],
                          AesDirection direction) {
    // Dropped first, so a failed setup leaves the context refusing data instead of running on with
    // the previous key.
    ready_ = false;
    const EVP_CIPHER* cipher = nullptr;
    int rounds = 0;
    switch (keyBytes) {
        case 16:
            cipher = EVP_aes_128_cbc();
            rounds = 10;
            break;
        case 24:
            cipher = EVP_aes_192_cbc();
            rounds = 12;
            break;
        case 32:
            cipher = EVP_aes_256_cbc();
            rounds = 14;
            break;
        default:
            return false;
    }
    if (!key || !iv)
        return false;
    // A repeated setup reuses the EVP context and restarts the chain from the new iv.
    if (!ctx_->evp)
        ctx_->evp = EVP_CIPHER_CTX_new();
    if (!ctx_->evp)
        return false;
    const int enc = direction == AesDirection::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx_->evp, cipher, nullptr, key, iv, enc) != 1)
        return false;
    // Whole blocks only: the chaining value must carry over between calls untouched.
    EVP_CIPHER_CTX_set_padding(ctx_->evp, 0);
    rounds_ = rounds;
    direction_ = direction;
    ready_ = true;
    return true;
}

int AesCbcContext::process(const uint8_t* in, uint8_t* out, size_t length) {
    // A length of zero succeeds even with null buffers.
    if (!ready_ || length % 16 != 0 || (length && (!in || !out)))
        return -1;
    size_t done = 0;
    // A slice of 1 << 30 bytes is a multiple of 16, so slicing never splits a block: 2.5 GiB goes
    // as 1, 1 and 0.5 GiB.
    while (done < length) {
        // EVP takes int lengths; feed large buffers in slices.
        const size_t slice = std::min<size_t>(length - done, size_t(1) << 30);
        int outLen = 0;
        // Without padding, whole blocks come out in full at once, so a different output length
        // counts as failure. Slices already written stay in out.
        if (EVP_CipherUpdate(ctx_->evp, out + done, &outLen, in + done, int(slice)) != 1 ||
            size_t(outLen) != slice)
            return -1;
        done += slice;
    }
    return 0;
}

static int OneShot(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                   size_t length, AesDirection direction) {
    // A fresh context per call means no chaining value carries over from one call to the next.
    AesCbcContext ctx;
    if (!ctx.setup(key, 16, iv, direction))
        return -1;
    return ctx.process(in, out, length);
}

int AesCbcEncrypt128(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                     size_t length) {
    return OneShot(key, iv, in, out, length, AesDirection::Encrypt);
}

int AesCbcDecrypt128(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                     size_t length) {
    return OneShot(key, iv, in, out, length, AesDirection::Decrypt);
}
