/*
 * Compares MD5 and SHA-256 with known digests while feeding the input byte by byte, then checks
 * that a reset MD5 object gives the same digest for one whole update.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypto/CameraKeys.h"
#include "crypto/Digest.h"

namespace {

struct DigestRow {
    std::string input;
    const char* md5;
    const char* sha256;
};

TEST(Digest, KnownVectorsWholeAndInPieces) {
    // The empty row never enters the inner loop, so it covers final without an update. The third
    // input has 56 bytes, so padding and length no longer fit into its 64-byte block.
    const DigestRow rows[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E",
         "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72",
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215EF0796A20BCAAAE116D3876C664A",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    };
    for (const auto& row : rows) {
        Md5 md5;
        Sha256 sha;
        // Byte-by-byte feeding must equal one update.
        for (char c : row.input) {
            md5.update(&c, 1);
            sha.update(&c, 1);
        }
        const auto m = md5.final();
        const auto s = sha.final();
        EXPECT_TRUE(md5.ok());
        EXPECT_EQ(ToHex(m.data(), m.size()), row.md5) << row.input;
        EXPECT_EQ(ToHex(s.data(), s.size()), row.sha256) << row.input;

        md5.reset();
        md5.update(row.input.data(), row.input.size());
        const auto again = md5.final();
        EXPECT_EQ(again, m);
    }
}

}  // namespace
