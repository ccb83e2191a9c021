/*
 * Three tables of worked cases pin down the rules a file transfer follows, with no network and no
 * window. The first asks FilesOfRow how many files one row of a batch moves, the second gives
 * JudgeTransferReply the outcome of one request and checks what it decides for the row and the
 * batch, and the third turns a recording name into a path with RecordingFilePath. The cases share
 * no state, so a new rule needs just another line in the table it belongs to.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "files/LocalFolder.h"
#include "files/TransferRules.h"
#include "http/HttpHelpers.h"
#include "service/RecordingName.h"

// Which files a batch row moves, what each reply does to the row and the batch, and the one
// place a name from the service becomes a path.
namespace {

using M = TransferMode;
using S = TransferStep;
using V = TransferVerdict;

// A count of 4 means the row carries the shared tracks and 2 means it does not. With both lenses
// in the batch the NF row gives 4 and the NR row 2, so the pair moves 6 files and no track twice.
// The source list matters in the deletion cases: its flag tells whether a listed recording is
// being deleted too, so NF alone gives 2 while NR is listed with false.
TEST(TransferRules, SharedTracksTravelWithOneLensOfAPair) {
    const QStringList pair{"20161115_093012_NF", "20161115_093012_NR"};
    struct Case {
        M mode;
        const char* name;
        QStringList batch;
        std::vector<SourceRow> source;
        int files;
    } cases[] = {
        // Downloads: the front file of a pair in the batch brings the tracks.
        {M::CameraToLocal, "20161115_093012_NF", pair, {}, 4},
        {M::CameraToLocal, "20161115_093012_NR", pair, {}, 2},
        {M::CloudToLocal, "20161115_093012_NR", pair, {}, 2},
        {M::CloudToLocal, "20161115_093012_NR", {"20161115_093012_NR"}, {}, 4},
        {M::CameraToLocal, "20161115_093012_N", {"20161115_093012_N"}, {}, 4},
        // Lower-case lens letters pair up too.
        {M::CameraToLocal, "20161115_093012_nr", {"20161115_093012_nf", "20161115_093012_nr"},
         {}, 2},
        // Deletion: the tracks go with the front file of a pair deleted together, or with a
        // file whose other lens is not listed; they stay while the other lens stays.
        {M::DeleteCloud, "20161115_093012_NF", pair,
         {{"20161115_093012_NF", true}, {"20161115_093012_NR", true}}, 4},
        {M::DeleteCloud, "20161115_093012_NR", pair,
         {{"20161115_093012_NF", true}, {"20161115_093012_NR", true}}, 2},
        {M::DeleteCloud, "20161115_093012_NF", {"20161115_093012_NF"},
         {{"20161115_093012_NF", true}, {"20161115_093012_NR", false}}, 2},
        {M::DeleteCloud, "20161115_093012_NR", {"20161115_093012_NR"},
         {{"20161115_093012_NR", true}}, 4},
    };
    // The name and mode are printed on failure because several rows share a name and differ just
    // in mode, batch or source.
    for (const Case& c : cases) {
        EXPECT_EQ(FilesOfRow(c.mode, QString::fromLatin1(c.name), c.batch, c.source), c.files)
            << c.name << " mode " << static_cast<int>(c.mode);
    }
}

// One status can mean different things, so mode and step are part of the key. A 402 stops the
// batch for a camera download's address or a copy to the cloud, with a different message for each,
// but fails just the row for a cloud download's address. A companion answered with 403 or 500 is
// merely missing, while one that can't be written fails the row, because the fault then lies with
// the target folder.
TEST(TransferRules, RepliesDecideTheRowAndTheBatch) {
    struct Case {
        M mode;
        S step;
        uint32_t error;
        uint32_t status;
        bool writeFault;
        V::Kind kind;
        const char* rowText;  // null: none
        const char* message;  // null: none
    } cases[] = {
        {M::CloudToLocal, S::Content, 0, 200, false, V::Proceed, nullptr, nullptr},
        {M::CloudToLocal, S::Content, 0, 400, false, V::RowFails, "Fail", nullptr},
        {M::DeleteCloud, S::Delete, 0, 409, false, V::RowFails, "Fail", nullptr},
        {M::CameraToLocal, S::Address, 0, 401, false, V::SignOut, nullptr,
         "other_user_using_msg"},
        {M::CameraToLocal, S::Address, 0, 402, false, V::Stop, "Fail", "vod_limit_error_msg"},
        {M::CameraToCloud, S::Copy, 0, 402, false, V::Stop, "Fail", "cloud_limit_error_msg"},
        {M::CloudToLocal, S::Address, 0, 402, false, V::RowFails, "Fail", nullptr},
        {M::CameraToCloud, S::Copy, 0, 404, false, V::RowFails, "copy_to_cloud_fail_overwrite",
         nullptr},
        {M::DeleteCloud, S::Delete, 0, 404, false, V::RowFails,
         "copy_to_internal_fail_overwrite", nullptr},
        {M::CameraToCloud, S::Copy, 0, 420, false, V::RowFails, "same_file_error", nullptr},
        {M::CameraToCloud, S::Copy, 0, 434, false, V::RowFails, "same_file_error", nullptr},
        {M::CameraToCloud, S::Copy, 0, 422, false, V::Stop, nullptr, "camera_busy"},
        {M::CameraToCloud, S::Copy, 0, 433, false, V::Stop, nullptr,
         "cloud_upload_list_limit_error"},
        {M::CameraToCloud, S::Copy, 0, 452, false, V::Stop, nullptr, "cloud_limit_error_msg"},
        {M::CloudToLocal, S::Content, 0, 503, false, V::Stop, nullptr, "server_check"},
        // An error page is never a companion nor its address; the recording still counts.
        {M::CloudToLocal, S::CompanionAddress, 0, 500, false, V::CompanionMissing, nullptr,
         nullptr},
        {M::CameraToLocal, S::Companion, 0, 500, false, V::CompanionMissing, nullptr, nullptr},
        {M::CloudToLocal, S::Address, 0, 500, false, V::RowFails, "error_server_error", nullptr},
        {M::CloudToLocal, S::Content, 0, 500, false, V::RowFails, "error_server_error", nullptr},
        {M::DeleteCloud, S::Delete, 0, 500, false, V::RowFails, "error_server_error", nullptr},
        // No reply at all, or one nobody expects: the file did not arrive.
        {M::CloudToLocal, S::Content, 0, 0, false, V::RowFails, "Fail", nullptr},
        {M::CameraToLocal, S::Content, 0, 403, false, V::RowFails, "Fail", nullptr},
        {M::CameraToLocal, S::Companion, 0, 403, false, V::CompanionMissing, nullptr, nullptr},
        // A body cut off, and a target that can't be written.
        {M::CloudToLocal, S::Content, ERROR_WINHTTP_CONNECTION_ERROR, 200, false, V::RowFails,
         "Fail", nullptr},
        {M::CloudToLocal, S::Content, ERROR_WRITE_FAULT, 200, true, V::RowFails,
         "create_file_error", nullptr},
        {M::CameraToLocal, S::Companion, ERROR_WRITE_FAULT, 200, true, V::RowFails,
         "create_file_error", nullptr},
    };
    for (const Case& c : cases) {
        // The transport error and the HTTP status go in separately: a body cut off still has
        // status 200, and it is the error beside it that makes the row fail.
        const V v = JudgeTransferReply(c.mode, c.step, c.error, c.status, c.writeFault);
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " step "
                                        << static_cast<int>(c.step) << " error " << c.error
                                        << " status " << c.status);
        EXPECT_EQ(v.kind, c.kind);
        // EXPECT_STREQ treats two null pointers as equal and null as different from an empty text,
        // so "no text" in the table is really checked.
        EXPECT_STREQ(v.rowText, c.rowText);
        EXPECT_STREQ(v.message, c.message);
    }
}

// A clash number goes in front of the lens suffix, so number 2 turns 20161115_093012_NF into
// 20161115_093012(2)_NF and the lens letters stay at the end. A name without that form, such as
// "short", gets the number at its end, and 0 adds nothing. Separators, dot names, drive letters,
// control characters, an empty name, an unknown extension and a negative number are refused.
TEST(RecordingFilePath, NamesFromTheServiceStayInsideTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    struct Case {
        const char* name;
        int ext;
        int clash;
        const char* file;  // null: refused
    } cases[] = {
        {"20161115_093012_NF", kExtMp4, 0, "20161115_093012_NF.mp4"},
        {"20161115_093012_NF", kExtThm, 2, "20161115_093012(2)_NF.thm"},
        {"20161115_093012_N", kExtGps, 2, "20161115_093012(2)_N.gps"},
        {"20161115_093012_N", kExt3gf, 0, "20161115_093012_N.3gf"},
        {"short", kExtMp4, 1, "short(1).mp4"},
        {"../20161115_093012_NF", kExtMp4, 0, nullptr},
        {"20161115_093012/../../x", kExtMp4, 0, nullptr},
        {"..", kExtMp4, 0, nullptr},
        {"C:\\x", kExtMp4, 0, nullptr},
        {"a\nb", kExtMp4, 0, nullptr},
        {"", kExtMp4, 0, nullptr},
        {"20161115_093012_NF", 7, 0, nullptr},
        {"20161115_093012_NF", kExtMp4, -1, nullptr},
    };
    for (const Case& c : cases) {
        const QString path =
            RecordingFilePath(folder, QString::fromLatin1(c.name), c.ext, c.clash, "test");
        // Refusal is reported as an empty path, so a caller has to test for that before it opens
        // anything.
        if (!c.file) {
            EXPECT_TRUE(path.isEmpty()) << c.name << " gave " << path.toStdString();
        } else {
            EXPECT_EQ(path, QDir(folder).filePath(QString::fromLatin1(c.file))) << c.name;
        }
    }
    // An empty folder is refused even with a good name, since joining the two would give a path
    // relative to the working directory.
    EXPECT_TRUE(RecordingFilePath(QString(), u"20161115_093012_NF", kExtMp4, 0, "test").isEmpty());
}

}  // namespace
