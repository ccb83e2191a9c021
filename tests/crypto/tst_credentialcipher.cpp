/*
 * Tests how a password field becomes text and comes back, and how the keys for this are read from
 * an ini file. A password sits in a 32-byte field padded with zeros; enciphering gives 64 hex
 * digits, and deciphering turns them back into 32 bytes. Both return 0 on success and take the
 * keys as an argument, so a test can use known keys or the defaults. Bad text leaves the output
 * untouched, and a bad setting leaves its default.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "crypto/CredentialCipher.h"

namespace {

// A longer password is cut at 32 characters, and one of exactly 32 fills the field with no
// terminating zero.
void Field(const char* password, uint8_t field[32]) {
    std::memset(field, 0, 32);
    std::memcpy(field, password, std::min<size_t>(std::strlen(password), 32));
}

// Starts from the defaults, so the fields other than key and IV keep their usual values.
CameraKeys NistKeys() {
    CameraKeys k = DefaultCameraKeys();
    k.key = *FromHex<16>("2b7e151628aed2a6abf7158809cf4f3c");
    k.iv = *FromHex<16>("000102030405060708090a0b0c0d0e0f");
    return k;
}

TEST(CredentialCipher, KnownValueUnderGivenKey) {
    // The NIST CBC plaintext as a 32-byte field gives the NIST ciphertext, written upper case.
    const auto plain =
        *FromHex<32>("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    std::string text;
    ASSERT_EQ(EncipherCredential(plain.data(), text, NistKeys()), 0);
    // 32 bytes are two cipher blocks and no padding block follows, hence 64 digits.
    EXPECT_EQ(text, "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2");
}

TEST(CredentialCipher, RoundTripsPasswordsUpToTheFullField) {
    const CameraKeys keys = DefaultCameraKeys();
    for (const char* pw : {"a", "hotspot-pass", "0123456789abcdef0123456789abcdef"}) {
        // One byte more than the field. It stays 0 and ends the string for EXPECT_STREQ when the
        // password takes all 32.
        uint8_t field[33] = {}, back[33] = {};
        Field(pw, field);
        std::string text;
        ASSERT_EQ(EncipherCredential(field, text, keys), 0);
        ASSERT_EQ(text.size(), 64u);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        ASSERT_EQ(DecipherCredential(text, back, keys), 0);
        EXPECT_STREQ(reinterpret_cast<char*>(back), pw);
        EXPECT_EQ(back[32], 0) << "the byte after the field stays zero";
    }
}

TEST(CredentialCipher, SamePasswordSameTextAndCaseInsensitiveRead) {
    const CameraKeys keys = DefaultCameraKeys();
    uint8_t field[32];
    Field("same", field);
    std::string a, b;
    ASSERT_EQ(EncipherCredential(field, a, keys), 0);
    ASSERT_EQ(EncipherCredential(field, b, keys), 0);
    // Nothing random goes in, so equal passwords give equal texts under the same keys.
    EXPECT_EQ(a, b);

    std::string lower = a;
    for (auto& c : lower)
        c = char(std::tolower(c));
    uint8_t fromUpper[32], fromLower[32];
    ASSERT_EQ(DecipherCredential(a, fromUpper, keys), 0);
    ASSERT_EQ(DecipherCredential(lower, fromLower, keys), 0);
    EXPECT_EQ(0, std::memcmp(fromUpper, fromLower, 32));
    std::string rewritten;
    ASSERT_EQ(EncipherCredential(fromLower, rewritten, keys), 0);
    EXPECT_EQ(rewritten, a);
}

TEST(CredentialCipher, BadTextFailsAndLeavesFieldAsItWas) {
    const CameraKeys keys = DefaultCameraKeys();
    uint8_t field[32];
    Field("pw", field);
    std::string good;
    ASSERT_EQ(EncipherCredential(field, good, keys), 0);

    std::string blank = good;
    // Digit 40 belongs to the second block, so the whole text has to be checked before anything is
    // written, or the first 16 bytes would already differ.
    blank[40] = ' ';
    std::string badDigit = good;
    badDigit[0] = 'G';
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {{"63 digits", good.substr(0, 63)},
                {"empty", ""},
                {"blank among first 64", blank},
                {"non-hex first", badDigit}};
    for (const auto& row : rows) {
        uint8_t out[32];
        // Fills the output with a marker so that a write becomes visible.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(DecipherCredential(row.text, out, keys), -1) << row.name;
        for (uint8_t b : out)
            ASSERT_EQ(b, 0x5A) << row.name;
    }
    // Characters after the first 64 are not looked at.
    uint8_t out[32];
    EXPECT_EQ(DecipherCredential(good + "zz", out, keys), 0);
}

TEST(CameraKeysSettings, ReadsHexFromSetupIniAndKeepsDefaultsOnBadValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("setup.ini");
    {
        // The inner block closes the file, and so writes it out, before LoadCameraKeys opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[camera]\r\n"
            "cipher_key=2b7e151628aed2a6abf7158809cf4f3c\r\n"
            "cipher_iv=000102030405060708090A0B0C0D0E0\r\n"  // one digit short
            "fill_a=0102030X\r\n"                            // not hex
            "fill_b=a1B2c3D4\r\n");
    }
    const CameraKeys d = DefaultCameraKeys();
    const CameraKeys k = LoadCameraKeys(path);
    EXPECT_EQ(k.key, NistKeys().key);
    // Each value falls back on its own: 31 digits where 32 are needed leave the default IV, while
    // the key beside it is taken.
    EXPECT_EQ(k.iv, d.iv);
    EXPECT_EQ(k.fillA, d.fillA);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array<uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4}), k.fillB);

    const CameraKeys missing = LoadCameraKeys(dir.filePath("absent.ini"));
    EXPECT_EQ(missing.key, d.key);
    EXPECT_EQ(missing.fillB, d.fillB);
}

}  // namespace
