/*
 * Seals recordings with the writer program, alters the files or the keys, and checks the verdicts
 * that come back. VerifyRecordingInFolder judges a recording together with its .3gf and .gps
 * companions, whose own verdicts count only once the recording itself has verified. The later
 * tests go one level down, to HashValue for whole files and GetMP4Hash for the recording, and vary
 * the piece size to show that reading in pieces leaves the outcome alone. ffmpeg, the writer and
 * md5sum must be runnable.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <functional>
#include <random>

#include "TestMedia.h"
#include "crypto/CameraKeys.h"
#include "crypto/Digest.h"
#include "mp4/Mp4Hash.h"

namespace {

using namespace testmedia;
using Bytes = std::vector<uint8_t>;

// One clip per test program; each test seals its own recording from it.
class TamperCheck : public ::testing::Test {
protected:
    // The shared clip's folder exists from here until TearDownTestSuite, so Clip() may be called
    // only in between.
    static void SetUpTestSuite() { ASSERT_TRUE(SharedClip::Make()); }
    static void TearDownTestSuite() { SharedClip::Free(); }
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    fs::path Clip() const { return SharedClip::Path(); }
    fs::path Folder() const { return fs::path(dir_.path().toStdString()); }
    // 20240101_120000_NF.mp4 with 20240101_120000_N.gps and .3gf beside it.
    fs::path Record(const std::string& extra = "") const {
        const fs::path out = Folder() / "20240101_120000_NF.mp4";
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(WriteRecording(Clip(), out, extra));
        return out;
    }
    fs::path Gps() const { return Folder() / "20240101_120000_N.gps"; }
    fs::path G3f() const { return Folder() / "20240101_120000_N.3gf"; }
    RecordingVerdicts Verify(const CameraKeys& keys = DefaultCameraKeys()) const {
        return VerifyRecordingInFolder(Folder(), "20240101_120000_NF", keys);
    }

    QTemporaryDir dir_;
};

// The expected values come in the order recording, .3gf, .gps, which the rows further down follow
// too.
void ExpectVerdicts(const RecordingVerdicts& v, int mp4, int g3f, int gps) {
    EXPECT_EQ(v.mp4, mp4);
    EXPECT_EQ(v.gsensor, g3f);
    EXPECT_EQ(v.gps, gps);
}

// Offset of a box's payload: the first occurrence of its type, plus 4.
size_t PayloadOf(const Bytes& d, const char* type) {
    const size_t at = FindType(d, type);
    EXPECT_NE(at, std::string::npos) << type;
    // FindType already steps back to the start of the box header, so 8 skips the size field and
    // the type.
    return at + 8;
}

// The change works in place on a fresh copy of the recording's bytes and may also alter their
// length.
struct TamperCase {
    const char* name;
    std::function<void(Bytes&)> change;
};

TEST_F(TamperCheck, WriterRecordingVerifiesWithItsCompanions) {
    Record();
    ExpectVerdicts(Verify(), kVerified, kVerified, kVerified);
    // Lens letter R and no lens letter find the same companions.
    fs::rename(Folder() / "20240101_120000_NF.mp4", Folder() / "20240101_120000_NR.mp4");
    const auto r = VerifyRecordingInFolder(Folder(), "20240101_120000_NR", DefaultCameraKeys());
    ExpectVerdicts(r, kVerified, kVerified, kVerified);
    fs::rename(Folder() / "20240101_120000_NR.mp4", Folder() / "20240101_120000_N.mp4");
    ExpectVerdicts(VerifyRecordingInFolder(Folder(), "20240101_120000_N", DefaultCameraKeys()),
                   kVerified, kVerified, kVerified);
}

TEST_F(TamperCheck, AnyChangeToTheRecordingIsInvalid) {
    // The cases touch media, box sizes, headers, the notice and the sealing boxes. In stsz,
    // payload byte 12 follows the version word, the common size and the count, so it falls in the
    // list of sizes. NoWrappedKey and NoRecordingSeal overwrite just the box type: the box can no
    // longer be found, but no length or offset in the file moves.
    const std::vector<TamperCase> cases = {
        {"ByteInMdat",
         [](Bytes& d) { d[FindTopBox(d, "mdat") + Be32At(d, FindTopBox(d, "mdat")) / 2] ^= 1; }},
        {"LastByteOfMdat",
         [](Bytes& d) { d[FindTopBox(d, "mdat") + Be32At(d, FindTopBox(d, "mdat")) - 1] ^= 0x80; }},
        {"MdatSizeField", [](Bytes& d) { d[FindTopBox(d, "mdat") + 3] += 1; }},
        {"BoxAfterMoov",
         [](Bytes& d) {
             d.insert(d.end(), {0, 0, 0, 8, 'f', 'r', 'e', 'e'});
         }},
        {"ByteInSampleSizes", [](Bytes& d) { d[PayloadOf(d, "stsz") + 12] ^= 1; }},
        {"MovieHeader", [](Bytes& d) { d[PayloadOf(d, "mvhd") + 12] ^= 1; }},
        {"ByteInFtyp", [](Bytes& d) { d[9] ^= 1; }},
        {"NoticeText", [](Bytes& d) { d[PayloadOf(d, "cprt")] ^= 1; }},
        {"SealOfRecording", [](Bytes& d) { d[PayloadOf(d, "vkhm")] ^= 1; }},
        {"WrappedKey", [](Bytes& d) { d[PayloadOf(d, "vkhk") + 20] ^= 1; }},
        {"NameVersion2", [](Bytes& d) { d[PayloadOf(d, "vknm")] = 2; }},
        {"NoWrappedKey", [](Bytes& d) { std::memcpy(&d[FindType(d, "vkhk") + 4], "xkhk", 4); }},
        {"NoRecordingSeal", [](Bytes& d) { std::memcpy(&d[FindType(d, "vkhm") + 4], "xkhm", 4); }},
        {"Truncated", [](Bytes& d) { d.resize(d.size() - 1); }},
        {"Empty", [](Bytes& d) { d.clear(); }},
    };
    const fs::path rec = Record();
    const Bytes original = ReadAll(rec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes d = original;
        c.change(d);
        // Guards against a case that changes nothing, which would otherwise be blamed on the
        // verification.
        ASSERT_NE(d, original);
        WriteAll(rec, d);
        // Companions are only looked at for a recording that verified.
        ExpectVerdicts(Verify(), kInvalid, kFailure, kFailure);
    }
    // Putting the first bytes back verifies again, so the verdicts above came from the changes and
    // not from rewriting the file.
    WriteAll(rec, original);
    ExpectVerdicts(Verify(), kVerified, kVerified, kVerified);
}

TEST_F(TamperCheck, CompanionVerdicts) {
    struct Row {
        const char* name;
        const char* writerArgs;
        std::function<void(const fs::path& gps, const fs::path& g3f)> change;
        int mp4, g3f, gps;
    };
    // While the recording verifies, a companion that is missing, changed, empty or without its
    // seal is Invalid, and the other companion keeps its own verdict. In the last row the
    // recording is damaged as well, and both companions turn to Failure, even the untouched .3gf.
    const std::vector<Row> rows = {
        {"GpsMissing", "", [](auto& gps, auto&) { fs::remove(gps); }, kVerified, kVerified,
         kInvalid},
        {"GpsChanged", "",
         [](auto& gps, auto&) {
             Bytes d = ReadAll(gps);
             d[5] ^= 1;
             WriteAll(gps, d);
         },
         kVerified, kVerified, kInvalid},
        {"GsensorEmpty", "", [](auto&, auto& g3f) { WriteAll(g3f, {}); }, kVerified, kInvalid,
         kVerified},
        {"GsensorExtraRecord", "",
         [](auto&, auto& g3f) {
             Bytes d = ReadAll(g3f);
             d.insert(d.end(), 10, 0);
             WriteAll(g3f, d);
         },
         kVerified, kInvalid, kVerified},
        {"NoGsensorSeal", "--no-vkh3", [](auto&, auto&) {}, kVerified, kInvalid, kVerified},
        {"NoGpsSeal", "--no-vkhg", [](auto&, auto&) {}, kVerified, kVerified, kInvalid},
        {"GpsMissingAndRecordingInvalid", "",
         [](auto& gps, auto&) {
             fs::remove(gps);
             const fs::path rec = gps.parent_path() / "20240101_120000_NF.mp4";
             Bytes d = ReadAll(rec);
             d[d.size() - 20] ^= 1;
             WriteAll(rec, d);
         },
         kInvalid, kFailure, kFailure},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sealed anew for each row, because the row before left damaged or missing files under the
        // same names.
        Record(row.writerArgs);
        row.change(Gps(), G3f());
        ExpectVerdicts(Verify(), row.mp4, row.g3f, row.gps);
    }
    // A recording that is not there gets the same three verdicts as one that was changed.
    fs::remove(Folder() / "20240101_120000_NF.mp4");
    ExpectVerdicts(Verify(), kInvalid, kFailure, kFailure);
}

TEST_F(TamperCheck, KeysAndFillValuesComeFromSetupIni) {
    const fs::path ini = Folder() / "setup.ini";
    {
        // The enclosing block closes the file, which flushes it to disk before the writer and
        // LoadCameraKeys read it.
        QFile f(QString::fromStdString(ini.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Key and IV are 16 bytes each, written as 32 hex digits, and the fills are 4 bytes each.
        // Lower-case and upper-case digits are both used, so the reader has to accept either.
        f.write(
            "[camera]\ncipher_key=000102030405060708090a0b0c0d0e0f\n"
            "cipher_iv=ffeeddccbbaa99887766554433221100\nfill_a=01020304\n"
            "fill_b=A0B0C0D0\n");
    }
    Record("--setup " + Quote(ini));
    const CameraKeys keys = LoadCameraKeys(QString::fromStdString(ini.string()));
    ExpectVerdicts(Verify(keys), kVerified, kVerified, kVerified);
    // The same files fail under the default keys, so the writer did take its values from the ini
    // file.
    ExpectVerdicts(Verify(DefaultCameraKeys()), kInvalid, kFailure, kFailure);
    // Each value on its own takes part in the seal.
    for (int which = 0; which < 4; ++which) {
        // Copied afresh each round, so exactly one bit of one value differs from the keys used for
        // sealing.
        CameraKeys k = keys;
        if (which == 0)
            k.key[0] ^= 1;
        if (which == 1)
            k.iv[15] ^= 1;
        if (which == 2)
            k.fillA[3] ^= 1;
        if (which == 3)
            k.fillB[0] ^= 1;
        EXPECT_EQ(Verify(k).mp4, kInvalid) << which;
    }
}

TEST_F(TamperCheck, HashValueDigestsWholeFiles) {
    const fs::path p = Folder() / "c.bin";
    WriteAll(p, {'a', 'b', 'c'});
    StdioMp4File f;
    std::array<uint8_t, 16> digest{};
    ASSERT_TRUE(f.open(p, StdioMp4File::Mode::Read));
    EXPECT_EQ(HashValue(f, digest), kVerified);
    EXPECT_FALSE(f.isOpen()) << "HashValue closes the file";
    // The well-known MD5 of "abc", in capitals because ToHex writes them that way.
    EXPECT_EQ(ToHex(digest.data(), 16), "900150983CD24FB0D6963F7D28E17F72");

    WriteAll(p, {});
    ASSERT_TRUE(f.open(p, StdioMp4File::Mode::Read));
    // An empty file counts as Invalid although MD5 of no data is defined. A file object that was
    // never opened gives the same answer.
    EXPECT_EQ(HashValue(f, digest), kInvalid);
    StdioMp4File closed;
    EXPECT_EQ(HashValue(closed, digest), kInvalid);
}

// Companions are digested piece by piece; the digest must be that of the whole file, as md5sum
// computes it, on both sides of every piece boundary.
TEST_F(TamperCheck, CompanionsLargerThanAPieceDigestAsAWhole) {
    const fs::path p = Folder() / "big.gps";
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (const size_t length : {size_t(1), kHashPieceSize - 1, kHashPieceSize, kHashPieceSize + 1,
                                3 * kHashPieceSize + 17}) {
        SCOPED_TRACE(length);
        Bytes d(length);
        for (auto& b : d)
            b = uint8_t(rng());
        WriteAll(p, d);
        std::string out;
        ASSERT_EQ(RunCommand("md5sum " + Quote(p), &out), 0);
        // md5sum prints 32 lower-case digits before the file name; they are raised to match ToHex.
        const QString expected = QString::fromStdString(out.substr(0, 32)).toUpper();
        ASSERT_EQ(expected.size(), 32);
        for (const size_t piece : {kHashPieceSize, size_t(4096), size_t(7)}) {
            if (piece < kHashPieceSize && length > 2 * kHashPieceSize)
                continue;  // small pieces are covered by the shorter files
            SCOPED_TRACE(piece);
            // HashValue closes the file it is given, so each piece size opens it again.
            StdioMp4File f;
            ASSERT_TRUE(f.open(p, StdioMp4File::Mode::Read));
            std::array<uint8_t, 16> digest{};
            ASSERT_EQ(HashValue(f, digest, piece), kVerified);
            EXPECT_EQ(QString::fromStdString(ToHex(digest.data(), 16)), expected);
        }
    }
}

// The recording goes through the buffer in pieces too. With pieces of a few bytes every size
// field and seal that is set aside falls across pieces: the verdicts must not change.
TEST_F(TamperCheck, RecordingVerdictDoesNotDependOnThePieceSize) {
    const fs::path rec = Record();
    const Bytes original = ReadAll(rec);
    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
        int verdict;
    };
    // FindType gives the start of the header, so +3 is the lowest byte of the size field, where
    // the flip changes the size by 1, and +2 the next, where it changes it by 256. The G-sensor
    // seal row shows that the recording's own seal covers that box too.
    const std::vector<Row> rows = {
        {"as written", nullptr, kVerified},
        {"stbl size field", [](Bytes& d) { d[FindType(d, "stbl") + 3] ^= 1; }, kInvalid},
        {"minf size field", [](Bytes& d) { d[FindType(d, "minf") + 2] ^= 1; }, kInvalid},
        {"G-sensor seal", [](Bytes& d) { d[PayloadOf(d, "vkh3") + 9] ^= 1; }, kInvalid},
        {"last byte of the file", [](Bytes& d) { d.back() ^= 1; }, kInvalid},
    };
    const CameraKeys keys = DefaultCameraKeys();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes d = original;
        // The "as written" row has an empty function, and calling that would throw.
        if (row.change)
            row.change(d);
        WriteAll(rec, d);
        // With pieces of 1 or 3 bytes a four-byte size field can never lie within one piece. All
        // four sizes must give the row's verdict.
        for (const size_t piece : {size_t(1), size_t(3), size_t(4096), kHashPieceSize}) {
            SCOPED_TRACE(piece);
            StdioMp4File f;
            ASSERT_TRUE(f.open(rec, StdioMp4File::Mode::Read));
            Mp4HashResult result;
            EXPECT_EQ(GetMP4Hash(f, keys, result, piece), row.verdict);
        }
    }
}

}  // namespace
