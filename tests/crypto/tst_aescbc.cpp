/*
 * Checks AES-CBC against known vectors for three key sizes, then the rules around it: state kept
 * between calls, refused lengths and shared buffers. The vectors are held as hex text and turned
 * into bytes by one helper. A context needs setup with key, IV and direction before it processes
 * data, and it takes whole 16-byte blocks with no padding added. setup reports success as a bool,
 * process as 0 or -1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "crypto/AesCbc.h"
#include "crypto/CameraKeys.h"

namespace {

// Two digits make one byte, so "2b" becomes 0x2b. An odd last digit is dropped, and an empty
// string gives an empty vector.
std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint8_t hi = 0, lo = 0;
        HexDigitValue(s[i], hi);
        HexDigitValue(s[i + 1], lo);
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

// NIST SP 800-38A, F.2.1 / F.2.3 / F.2.5 (CBC), first two blocks.
struct CbcVector {
    const char* name;
    const char* key;
    // Follows from the key length: 10, 12 or 14 for 16, 24 or 32 bytes.
    int rounds;
    const char* cipher;
};
const char* kIv = "000102030405060708090a0b0c0d0e0f";
const char* kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
const CbcVector kVectors[] = {
    {"aes128", "2b7e151628aed2a6abf7158809cf4f3c", 10,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {"aes192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
    {"aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
};

class CbcKnownVector : public ::testing::TestWithParam<CbcVector> {};

TEST_P(CbcKnownVector, EncryptsAndDecryptsBothWays) {
    const auto& v = GetParam();
    const auto key = Hex(v.key), iv = Hex(kIv), plain = Hex(kPlain), cipher = Hex(v.cipher);
    AesCbcContext enc;
    ASSERT_TRUE(enc.setup(key.data(), key.size(), iv.data(), AesDirection::Encrypt));
    EXPECT_EQ(enc.rounds(), v.rounds);
    std::vector<uint8_t> out(plain.size());
    ASSERT_EQ(enc.process(plain.data(), out.data(), out.size()), 0);
    EXPECT_EQ(out, cipher);

    AesCbcContext dec;
    // The direction is fixed in setup, so decryption gets its own context, started from the same
    // IV.
    ASSERT_TRUE(dec.setup(key.data(), key.size(), iv.data(), AesDirection::Decrypt));
    ASSERT_EQ(dec.process(cipher.data(), out.data(), out.size()), 0);
    EXPECT_EQ(out, plain);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Nist, CbcKnownVector, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AesCbc, ChainingCarriesAcrossCalls) {
    const auto key = Hex(kVectors[0].key), iv = Hex(kIv), plain = Hex(kPlain);
    // In the decrypt pass the plaintext is merely some input; what matters is that both ways
    // agree.
    for (auto dir : {AesDirection::Encrypt, AesDirection::Decrypt}) {
        AesCbcContext one, two;
        ASSERT_TRUE(one.setup(key.data(), 16, iv.data(), dir));
        ASSERT_TRUE(two.setup(key.data(), 16, iv.data(), dir));
        uint8_t whole[32], halves[32];
        ASSERT_EQ(one.process(plain.data(), whole, 32), 0);
        ASSERT_EQ(two.process(plain.data(), halves, 16), 0);
        // Relies on the context remembering the last cipher block; starting from the IV again
        // would change bytes 16 to 31.
        ASSERT_EQ(two.process(plain.data() + 16, halves + 16, 16), 0);
        EXPECT_EQ(std::vector<uint8_t>(whole, whole + 32),
                  std::vector<uint8_t>(halves, halves + 32));
    }
}

TEST(AesCbc, RefusesBadKeyLengthsAndPartialBlocks) {
    // The key has 33 bytes so that the longest length tried stays inside the array.
    uint8_t key[33] = {}, iv[16] = {}, buf[32] = {};
    AesCbcContext ctx;
    for (size_t len : {0, 8, 15, 17, 20, 31, 33})
        EXPECT_FALSE(ctx.setup(key, len, iv, AesDirection::Encrypt)) << len;
    EXPECT_EQ(ctx.process(buf, buf, 16), -1) << "unset context must refuse";
    ASSERT_TRUE(ctx.setup(key, 16, iv, AesDirection::Encrypt));
    EXPECT_EQ(ctx.process(buf, buf, 15), -1);
    EXPECT_EQ(ctx.process(buf, buf, 16), 0);
}

TEST(AesCbc, InPlaceMatchesSeparateBuffers) {
    const auto key = Hex(kVectors[0].key), iv = Hex(kIv);
    auto data = Hex(kPlain);
    // Input and output are the same pointer, so each block has to be read before it is
    // overwritten.
    ASSERT_EQ(AesCbcEncrypt128(key.data(), iv.data(), data.data(), data.data(), data.size()), 0);
    EXPECT_EQ(data, Hex(kVectors[0].cipher));
}

}  // namespace
