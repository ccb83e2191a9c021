#include "crypto/Digest.h"

#include <openssl/evp.h>

namespace {
struct EvpMd {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const EVP_MD* type;
    bool good = false;
    explicit EvpMd(const EVP_MD* t) : type(t) { reset(); }
    ~EvpMd() { EVP_MD_CTX_free(md); }
    void reset() { good = md && EVP_DigestInit_ex(md, type, nullptr) == 1; }
    void update(const void* data, size_t length) {
        if (good && length)
            good = EVP_DigestUpdate(md, data, length) == 1;
    }
    template <size_t N>
    std::array<uint8_t, N> final() {
        std::array<uint8_t, N> out{};
        unsigned int len = 0;
        if (good)
            good = EVP_DigestFinal_ex(md, out.data(), &len) == 1 && len == N;
        return out;
    }
};
}  // namespace

struct Md5::Ctx : EvpMd {
    Ctx() : EvpMd(EVP_md5()) {}
};
Md5::Md5() : ctx_(std::make_unique<Ctx>()) {}
Md5::~Md5() = default;
bool Md5::ok() const {
    return ctx_->good;
}
void Md5::reset() {
    ctx_->reset();
}
void Md5::update(const void* data, size_t length) {
    ctx_->update(data, length);
}
Md5::Digest Md5::final() {
    return ctx_->final<16>();
}

struct Sha256::Ctx : EvpMd {
    Ctx() : EvpMd(EVP_sha256()) {}
};
Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::~Sha256() = default;
bool Sha256::ok() const {
    return ctx_->good;
}
void Sha256::reset() {
    ctx_->reset();
}
void Sha256::update(const void* data, size_t length) {
    ctx_->update(data, length);
}
Sha256::Digest Sha256::final() {
    return ctx_->final<32>();
}
