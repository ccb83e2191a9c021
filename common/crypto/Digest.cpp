/*
 * Wraps OpenSSL's EVP digest calls so that a failure at any step sticks: good turns false, and
 * later update and final calls do nothing until reset starts over. A caller can therefore feed all
 * its data and ask ok() once, after final.
 */
#include "crypto/Digest.h"

#include <openssl/evp.h>

template <DigestKind Kind, size_t N>
struct EvpDigest<Kind, N>::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool good = false;
    ~Ctx() { EVP_MD_CTX_free(md); }
};

template <DigestKind Kind, size_t N>
EvpDigest<Kind, N>::EvpDigest() : ctx_(std::make_unique<Ctx>()) {
    reset();
}

template <DigestKind Kind, size_t N>
EvpDigest<Kind, N>::~EvpDigest() = default;

template <DigestKind Kind, size_t N>
bool EvpDigest<Kind, N>::ok() const {
    return ctx_->good;
}

template <DigestKind Kind, size_t N>
void EvpDigest<Kind, N>::reset() {
    const EVP_MD* type = Kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256();
    ctx_->good = ctx_->md && EVP_DigestInit_ex(ctx_->md, type, nullptr) == 1;
}

template <DigestKind Kind, size_t N>
void EvpDigest<Kind, N>::update(const void* data, size_t length) {
    if (ctx_->good && length)
        ctx_->good = EVP_DigestUpdate(ctx_->md, data, length) == 1;
}

template <DigestKind Kind, size_t N>
typename EvpDigest<Kind, N>::Digest EvpDigest<Kind, N>::final() {
    Digest out{};
    unsigned int len = 0;
    // When good is already false the digest returned is all zero bytes, so ok() is what tells it
    // from a real result.
    if (ctx_->good)
        ctx_->good = EVP_DigestFinal_ex(ctx_->md, out.data(), &len) == 1 && len == N;
    return out;
}

// The member bodies live in this source file, so other sources can link against these two
// instantiations; another kind or size needs its own line here.
template class EvpDigest<DigestKind::Md5, 16>;
template class EvpDigest<DigestKind::Sha256, 32>;
