/*
 * Runs the recordings command-line program as a child process and judges it from outside, by exit
 * status, printed text, JSON lines and the files it leaves behind. A test writes a sealed
 * recording from a clip shared by the suite, damages it or a copy, and passes the path to Run,
 * which collects the output and indexes the JSON by file name. The expected statuses follow one
 * scheme: 0 when everything is in order, 1 when a file fails its check or yields no result, 2 for
 * errors in usage, reading or writing. Many tests also compare bytes and folder listings before
 * and after, because a damaged original may be the user's last copy.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "TestMedia.h"

namespace {

using namespace testmedia;
using Bytes = std::vector<uint8_t>;

struct ToolRun {
    // Stays at -1 after a timeout or a crash, which matches none of the statuses the tests expect.
    int exitCode = -1;
    std::string out;
    std::string err;
    // --json output by file name.
    std::map<std::string, QJsonObject> byName;
};

// The program itself, as a script would run it, with its data folder in a temporary place.
class RecordingsTool : public ::testing::Test {
protected:
    // The clip is made once for the suite because every Record call builds on it. It must exist
    // before the first test body runs.
    static void SetUpTestSuite() { ASSERT_TRUE(SharedClip::Make()); }
    static void TearDownTestSuite() { SharedClip::Free(); }
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so both folders start empty and
        // vanish with the object.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(home_.isValid());
    }

    static fs::path Clip() { return SharedClip::Path(); }
    fs::path Folder() const { return fs::path(dir_.path().toStdString()); }
    fs::path Home() const { return fs::path(home_.path().toStdString()); }

    // A sealed recording with its two companions (named without the lens letter F).
    fs::path Record(const fs::path& folder, const std::string& extra = "") const {
        // This also succeeds when the folder is already there, so Record can be given the test's
        // root folder.
        fs::create_directories(folder);
        // The name is fixed, so a second recording needs a folder of its own. Companion() relies
        // on the same name to find the .gps and .3gf files.
        const fs::path out = folder / "20240101_120000_NF.mp4";
        // This has to be EXPECT, since the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(WriteRecording(Clip(), out, extra));
        return out;
    }
    // The recording as a power loss leaves it: no "moov", frames from number 40 on lost.
    fs::path Cut(const fs::path& recording, const fs::path& out) const {
        EXPECT_TRUE(RunWriter("cut " + Quote(recording) + " " + Quote(out) + " --frame 40"));
        return out;
    }

    // fileSizeLimit: the shell's ulimit -f blocks, so that writing a larger file fails as on a
    // full disk.
    ToolRun Run(const QStringList& args, int fileSizeLimit = 0) const {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        // The settings are read from the test's own folder, so a setup.ini belonging to the person
        // running the tests can't change a verdict.
        env.insert("TAMSORIN_HOME", QString::fromStdString(Home().string()));
        p.setProcessEnvironment(env);
        // Relative names on the command line resolve against the test's folder; the test of a name
        // that starts with a dash needs this.
        p.setWorkingDirectory(QString::fromStdString(Folder().string()));
        const QString program = QString::fromStdString(
            (fs::path(TAMSORIN_PROGRAM_DIR) / "tamsorin-recordings").string());
        // The program and its arguments reach the shell as $0 and $@, so their names need no
        // quoting. Ignoring XFSZ survives the exec, so an oversized write returns an error instead
        // of killing the program. Because of exec, the exit status and a kill belong to the
        // program and not to a shell around it.
        if (fileSizeLimit > 0)
            p.start(
                "sh",
                QStringList{
                    "-c",
                    QString("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimit),
                    program} +
                    args);
        else
            p.start(program, args);
        ToolRun r;
        if (!p.waitForFinished(60000)) {
            // The second wait collects the killed process before the QProcess is destroyed. The
            // result returned keeps its exit code of -1.
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the program did not finish: " << args.join(' ').toStdString();
            return r;
        }
        // A crash has no useful exit code, so it is mapped to -1 and can't be taken for a normal
        // status.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        // The program prints one JSON object per line, so the output is parsed line by line and
        // not as a single document.
        if (args.contains("--json")) {
            std::istringstream lines(r.out);
            std::string line;
            while (std::getline(lines, line)) {
                QJsonParseError e;
                const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
                // A line that does not parse fails the test but the loop goes on. Its empty object
                // lands under an empty name.
                EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
                const QJsonObject o = doc.object();
                // The key is the bare file name, so of two files with the same name in different
                // folders the later line replaces the earlier one.
                r.byName[fs::path(o["path"].toString().toStdString()).filename().string()] = o;
            }
        }
        return r;
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // The settings folder is separate from the recordings folder, so it does not turn up in the
    // listings that tests compare.
    QTemporaryDir dir_, home_;
};

// Matches part of a reason, so tests need not repeat the full wording. An object without "reasons"
// yields an empty array and the answer false.
bool HasReason(const QJsonObject& o, const std::string& part) {
    for (const auto& v : o["reasons"].toArray())
        if (v.toString().contains(QString::fromStdString(part)))
            return true;
    return false;
}

std::string Dump(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make listings
    // comparable. Subfolders are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- check ----

TEST_F(RecordingsTool, CheckJudgesEveryRecordingOfAFolderWithoutChangingIt) {
    const fs::path rec = Record(Folder());
    const fs::path cut = Cut(rec, Folder() / "cut.mp4");
    // Ten bytes are enough to get past the length check, so this file is refused for its content,
    // while the 3-byte one below is refused for its length.
    WriteAll(Folder() / "letter.mp4", Bytes{'D', 'e', 'a', 'r', ' ', 's', 'i', 'r', ',', '\n'});
    WriteAll(Folder() / "tiny.mp4", Bytes{0, 0, 0});
    const Bytes cutBefore = ReadAll(cut);

    const ToolRun r = Run({"check", "--json", Q(Folder())});
    // One recording is fine and three files are not; a single bad file is enough for status 1.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    struct Row {
        const char* name;
        bool playable;
        const char* reason;
    };
    for (const Row& row :
         {Row{"20240101_120000_NF.mp4", true, nullptr}, Row{"cut.mp4", false, "moov missing"},
          Row{"letter.mp4", false, "not an MP4"}, Row{"tiny.mp4", false, "shorter than 8 bytes"}}) {
        SCOPED_TRACE(row.name);
        // Stops here if the name is absent, because at() on the next line would throw.
        ASSERT_TRUE(r.byName.count(row.name));
        const QJsonObject& o = r.byName.at(row.name);
        EXPECT_EQ(o["playable"].toBool(), row.playable) << Dump(o);
        EXPECT_EQ(o["ok"].toBool(), row.playable);
        EXPECT_FALSE(o.contains("error"));
        if (row.reason) {
            EXPECT_TRUE(HasReason(o, row.reason)) << Dump(o);
        } else {
            EXPECT_TRUE(o["reasons"].toArray().isEmpty()) << Dump(o);
        }
    }
    EXPECT_EQ(r.byName.size(), 4u) << "the companions are not recordings";
    EXPECT_EQ(ReadAll(cut), cutBefore) << "check never repairs";
    EXPECT_FALSE(fs::exists(Folder() / "cut.recovered.mp4"));

    const ToolRun good = Run({"check", Q(rec)});
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_NE(good.out.find("playable"), std::string::npos) << good.out;
}

// A file cut short on disk still has its moov when moov comes first: the viewer plays it up to
// where the data ends, but the tool must not call it whole.
void DropTail(const fs::path& p, size_t n) {
    // n must not exceed the file's size: the subtraction is unsigned and would wrap round to a
    // huge length, making the file grow.
    fs::resize_file(p, fs::file_size(p) - n);
}
// Writes v with its highest byte first, as MP4 box sizes are stored: 3000, or 0x0BB8, becomes 00
// 00 0B B8. The caller must make sure that four bytes exist at that position.
void SetBe32(Bytes& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST_F(RecordingsTool, CheckCallsAFileCutShortTruncatedEvenWithItsMoov) {
    // The sources live in places the damage does not touch. Each case works on its own copy, so
    // the order of the cases does not matter.
    const fs::path rec = Record(Folder() / "camera");
    const fs::path faststart = Folder() / "faststart.mp4";
    ASSERT_TRUE(MakeClip(faststart, {.faststart = true, .seconds = 1}));
    {
        const Bytes d = ReadAll(faststart);
        // The faststart cases depend on this layout: with moov first, bytes dropped from the end
        // come out of the media data and leave the index complete.
        ASSERT_LT(FindTopBox(d, "moov"), FindTopBox(d, "mdat")) << "moov comes first";
    }
    struct Case {
        const char* name;
        fs::path from;
        std::function<void(const fs::path&)> damage;
        // The verdict can be stricter than the viewer: a truncated file still has playable true,
        // but ok is false and the exit status is 1.
        const char* verdict;
        bool viewerPlays;  // the viewer's own rule, which stays as it is
        std::vector<const char*> reasons;
        std::vector<const char*> notReasons;
    };
    const std::vector<Case> cases = {
        {"recorder intact", rec, nullptr, "playable", true, {}, {}},
        {"faststart intact", faststart, nullptr, "playable", true, {}, {}},
        {"faststart, mdat cut",
         faststart,
         [](const fs::path& p) { DropTail(p, 5000); },
         "truncated",
         true,
         {"mdat cut: it ends 5000 bytes past", "track 1: its samples reach"},
         {}},
        // The boxes add up (the mdat size was written for what is there) but the chunk
        // offsets and sizes still point at the lost data.
        {"faststart, boxes whole, last chunks past the end",
         faststart,
         [](const fs::path& p) {
             Bytes d = ReadAll(p);
             const size_t mdat = FindTopBox(d, "mdat");
             // The size field and the file shrink by the same 3000 bytes, so the mdat box again
             // ends exactly at the end of the file. The damage can then be found only through the
             // sample tables in moov.
             SetBe32(d, mdat, Be32At(d, mdat) - 3000);
             d.resize(d.size() - 3000);
             WriteAll(p, d);
         },
         "truncated",
         true,
         {"its samples reach"},
         {"mdat cut", "moov cut"}},
        // Two bytes off the end of a recording whose moov comes last: only the last table is
        // touched and the viewer still plays it.
        {"recorder, end of moov cut",
         rec,
         [](const fs::path& p) { DropTail(p, 2); },
         "truncated",
         true,
         {"moov cut: it ends 2 bytes past", "sample table is cut"},
         {}},
        {"recorder, moov gone",
         rec,
         [](const fs::path& p) { DropTail(p, 5000); },
         "not playable",
         false,
         {"moov missing"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Folder() / (std::string(c.name) + ".mp4");
        // copy_file throws if the target exists, so the case names must be unique. Their spaces
        // and commas do no harm, as the path goes to the program without a shell.
        fs::copy_file(c.from, file);
        if (c.damage)
            c.damage(file);
        const Bytes before = ReadAll(file);
        const ToolRun r = Run({"check", "--json", Q(file)});
        const bool fine = std::string(c.verdict) == "playable";
        EXPECT_EQ(r.exitCode, fine ? 0 : 1) << r.out << r.err;
        // The next line takes the first entry without looking up a name, so there must be exactly
        // one.
        ASSERT_EQ(r.byName.size(), 1u) << r.out;
        const QJsonObject& o = r.byName.begin()->second;
        EXPECT_EQ(o["verdict"].toString(), c.verdict) << Dump(o);
        EXPECT_EQ(o["ok"].toBool(), fine);
        EXPECT_EQ(o["playable"].toBool(), c.viewerPlays) << Dump(o);
        EXPECT_EQ(o["truncated"].toBool(), std::string(c.verdict) == "truncated");
        if (fine) {
            EXPECT_TRUE(o["reasons"].toArray().isEmpty()) << Dump(o);
        }
        for (const char* reason : c.reasons)
            EXPECT_TRUE(HasReason(o, reason)) << reason << " in " << Dump(o);
        for (const char* reason : c.notReasons)
            EXPECT_FALSE(HasReason(o, reason)) << reason << " in " << Dump(o);
        EXPECT_EQ(ReadAll(file), before);

        const ToolRun text = Run({"check", Q(file)});
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for a prefix.
        EXPECT_EQ(text.out.rfind(file.string() + ": " + c.verdict, 0), 0u) << text.out;
    }
}

// ---- verify ----

struct VerifyCase {
    const char* name;
    // Extra arguments for the recording writer, used here to leave out the seal for the .3gf.
    const char* writerArgs;
    std::function<void(const fs::path& mp4)> alter;
    // The expected verdict for the recording and for each companion. g3f stands for the JSON field
    // "3gf", which can't be a C++ name because it starts with a digit.
    const char *mp4, *g3f, *gps;
    // Kept apart from the three verdicts because it does not follow from them: a missing .3gf that
    // was not sealed reads Invalid and is still ok.
    bool ok;
    const char* reason;
};

// Flipping the lowest bit is sure to change the byte while the file's length stays the same. A
// failed ASSERT in here leaves this function but not the calling test.
void FlipByte(const fs::path& p, size_t at) {
    Bytes d = ReadAll(p);
    ASSERT_LT(at, d.size());
    d[at] ^= 0x01;
    WriteAll(p, d);
}
fs::path Companion(const fs::path& mp4, const char* ext) {
    // The name is built from the folder and Record's fixed name, not from the mp4's own file name,
    // so it works only for files Record has written.
    return mp4.parent_path() / ("20240101_120000_N" + std::string(ext));
}

TEST_F(RecordingsTool, VerifyGivesTheViewersThreeVerdicts) {
    // When the recording's own seal fails, both companions are expected as Fail although their
    // bytes are untouched. Invalid is the result for a companion that is missing, changed or
    // unsealed under a good recording.
    const std::vector<VerifyCase> cases = {
        {"as written", "", nullptr, "verified", "verified", "verified", true, nullptr},
        {"one byte of mdat changed", "",
         [](const fs::path& p) {
             const Bytes d = ReadAll(p);
             const size_t mdat = FindTopBox(d, "mdat");
             ASSERT_NE(mdat, std::string::npos);
             // Hits the middle of the media data, past the 8-byte box header: for a box of 1008
             // bytes this is offset 8 + 500 = 508. The box structure stays intact, so the seal is
             // what has to catch the change.
             FlipByte(p, mdat + 8 + (Be32At(d, mdat) - 8) / 2);
         },
         "Invalid", "Fail", "Fail", false, "seal does not match"},
        {"gps missing", "", [](const fs::path& p) { fs::remove(Companion(p, ".gps")); }, "verified",
         "verified", "Invalid", false, ".gps missing"},
        {"both companions missing", "",
         [](const fs::path& p) {
             fs::remove(Companion(p, ".gps"));
             fs::remove(Companion(p, ".3gf"));
         },
         "verified", "Invalid", "Invalid", false, ".3gf missing"},
        {"3gf changed", "", [](const fs::path& p) { FlipByte(Companion(p, ".3gf"), 20); },
         "verified", "Invalid", "verified", false, ".3gf does not match its seal"},
        // A camera without a G-sensor seals no .3gf and writes none: nothing is wrong.
        {"no 3gf and no seal for it", "--no-vkh3",
         [](const fs::path& p) { fs::remove(Companion(p, ".3gf")); }, "verified", "Invalid",
         "verified", true, "no seal for it"},
        {"unsealed 3gf present", "--no-vkh3", nullptr, "verified", "Invalid", "verified", false,
         ".3gf present but the recording has no seal"},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own folder because Record reuses one file name and some cases delete
        // companions.
        const fs::path folder = Folder() / c.name;
        const fs::path rec = Record(folder, c.writerArgs);
        if (c.alter)
            c.alter(rec);
        const ToolRun r = Run({"verify", "--json", Q(rec)});
        EXPECT_EQ(r.exitCode, c.ok ? 0 : 1) << r.out << r.err;
        ASSERT_EQ(r.byName.size(), 1u) << r.out;
        const QJsonObject& o = r.byName.begin()->second;
        EXPECT_EQ(o["mp4"].toString(), c.mp4) << Dump(o);
        EXPECT_EQ(o["3gf"].toString(), c.g3f) << Dump(o);
        EXPECT_EQ(o["gps"].toString(), c.gps) << Dump(o);
        EXPECT_EQ(o["ok"].toBool(), c.ok);
        // The path is reported even in the cases where the .gps file has been removed.
        EXPECT_EQ(o["gps_path"].toString(), Q(Companion(rec, ".gps")));
        if (c.reason) {
            EXPECT_TRUE(HasReason(o, c.reason)) << Dump(o);
        }
    }
}

TEST_F(RecordingsTool, VerifyTakesTheCameraKeysFromTheViewersSetupIni) {
    const fs::path ini = Home() / "setup.ini";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the writer and the program read the file.
    std::ofstream(ini) << "[camera]\ncipher_key=000102030405060708090a0b0c0d0e0f\n"
                          "cipher_iv=ffeeddccbbaa99887766554433221100\n";
    const fs::path mine = Record(Folder() / "mine", "--setup " + Quote(ini));
    // Sealed without the setup file. Under the keys from setup.ini it must fail, which shows that
    // those keys are used in place of the defaults and not in addition to them.
    const fs::path other = Record(Folder() / "other");

    const ToolRun r = Run({"verify", Q(mine), Q(other)});
    // One of the two recordings does not verify, and that decides the status of the whole run.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(mine.string() + ": .mp4 verified, .3gf verified, .gps verified"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(other.string() + ": .mp4 Invalid"), std::string::npos) << r.out;
}

// ---- repair ----

TEST_F(RecordingsTool, RepairMakesAPlayableCopyAndLeavesTheOriginalAlone) {
    // The source recording goes into a subfolder so that the listing of the root shows just the
    // cut file and whatever repair adds.
    const fs::path rec = Record(Folder() / "camera");
    const fs::path cut = Cut(rec, Folder() / "cut.mp4");
    const Bytes before = ReadAll(cut);

    const ToolRun r = Run({"repair", "--json", Q(cut)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(r.byName.count("cut.mp4")) << r.out;
    const QJsonObject& o = r.byName.at("cut.mp4");
    const fs::path copy = Folder() / "cut.recovered.mp4";
    EXPECT_EQ(o["action"].toString(), "recovered") << Dump(o);
    EXPECT_EQ(o["output"].toString(), Q(copy));
    EXPECT_FALSE(o["playable_before"].toBool());
    EXPECT_TRUE(o["playable_after"].toBool());
    EXPECT_TRUE(HasReason(o, "moov missing"));
    EXPECT_EQ(ReadAll(cut), before) << "the original is byte for byte as it was";
    EXPECT_EQ(Listing(Folder()),
              (std::vector<std::string>{"camera", "cut.mp4", "cut.recovered.mp4"}))
        << "no temporary file is left";

    // The copy decodes to the original recording's first pictures.
    const auto original = VideoFrameMd5(rec);
    const auto recovered = VideoFrameMd5(copy);
    // An empty or very short list would make the comparison below pass without proving much.
    ASSERT_GE(recovered.size(), 10u);
    // std::equal reads as many entries from the original as the recovered list holds, so the
    // original must be at least that long. Being shorter also confirms that frames were lost in
    // the cut.
    ASSERT_LT(recovered.size(), original.size());
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end(), original.begin()));
    // The number the program reports must agree with the pictures that really decode.
    EXPECT_EQ(o["frames_recovered"].toObject()["video"].toInt(), int(recovered.size()));
    EXPECT_GT(o["frames_recovered"].toObject()["audio"].toInt(), 0);
    // With -xerror ffmpeg stops with a failure status at the first error, so 0 means that the
    // whole copy decoded.
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quote(copy) + " -f null -"), 0);

    // A second run refuses to replace the copy and says so.
    const Bytes copyBytes = ReadAll(copy);
    const ToolRun again = Run({"repair", "--json", Q(cut)});
    // Refusing to overwrite counts as an error, status 2, unlike a file that can't be repaired,
    // which gives 1.
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(again.byName.at("cut.mp4")["error"].toString().contains("exists")) << again.out;
    EXPECT_NE(again.err.find("exists"), std::string::npos);
    EXPECT_EQ(ReadAll(copy), copyBytes);
    EXPECT_EQ(ReadAll(cut), before);

    // The copy plays but, being rebuilt, never passes the tamper check.
    const ToolRun check = Run({"check", "--json", Q(copy)});
    // A rebuilt file is whole as far as check is concerned. The recovered_before flag is what
    // tells it from a camera original, for which the next check expects false.
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(check.byName.at("cut.recovered.mp4")["recovered_before"].toBool()) << check.out;
    EXPECT_FALSE(Run({"check", "--json", Q(rec)})
                     .byName.at("20240101_120000_NF.mp4")["recovered_before"]
                     .toBool());
    const ToolRun verify = Run({"verify", "--json", Q(copy)});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(HasReason(verify.byName.at("cut.recovered.mp4"), "recovered recording"))
        << verify.out;
}

TEST_F(RecordingsTool, RepairInPlaceRecoversTheFileItself) {
    const fs::path rec = Record(Folder() / "camera");
    const fs::path cut = Cut(rec, Folder() / "cut.mp4");
    // Measured before the repair, because repairing in place replaces the only cut file.
    const size_t length = ReadAll(cut).size();

    const ToolRun r = Run({"repair", "--in-place", "--json", Q(cut)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.byName.at("cut.mp4")["output"].toString(), Q(cut));
    EXPECT_EQ(Listing(Folder()), (std::vector<std::string>{"camera", "cut.mp4"}));
    EXPECT_EQ(ReadAll(cut).size(), length);
    // The untouched source is the reference for the pictures, as the file under test no longer has
    // its earlier content.
    const auto original = VideoFrameMd5(rec);
    const auto recovered = VideoFrameMd5(cut);
    ASSERT_GE(recovered.size(), 10u);
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end(), original.begin()));
    EXPECT_EQ(Run({"check", Q(cut)}).exitCode, 0);
}

TEST_F(RecordingsTool, RepairWritesNothingWhenThereIsNothingToRecover) {
    const fs::path rec = Record(Folder());
    // Forty equal letters are long enough to be examined as an MP4 but contain no boxes, so
    // nothing can be recovered from them.
    WriteAll(Folder() / "letter.mp4", Bytes(40, 'x'));
    const Bytes recBytes = ReadAll(rec);
    const auto before = Listing(Folder());

    // Both modes run on the same folder, one after the other. That works because the first must
    // leave it exactly as it was.
    for (const char* mode : {"", "--in-place"}) {
        SCOPED_TRACE(mode);
        QStringList args{"repair", "--json", Q(Folder())};
        // The empty string stands for the default mode and must not be passed on as an argument of
        // its own.
        if (*mode)
            args << mode;
        const ToolRun r = Run(args);
        // The whole recording counts as ok with action "none", so the status of 1 comes from
        // letter.mp4.
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.byName.at("20240101_120000_NF.mp4")["action"].toString(), "none");
        EXPECT_TRUE(r.byName.at("20240101_120000_NF.mp4")["ok"].toBool());
        const QJsonObject& letter = r.byName.at("letter.mp4");
        EXPECT_EQ(letter["action"].toString(), "failed") << Dump(letter);
        EXPECT_FALSE(letter["ok"].toBool());
        EXPECT_TRUE(HasReason(letter, "not an MP4")) << Dump(letter);
        EXPECT_EQ(Listing(Folder()), before) << "no copy, no temporary file";
        EXPECT_EQ(ReadAll(Folder() / "letter.mp4"), Bytes(40, 'x'));
        EXPECT_EQ(ReadAll(rec), recBytes);
    }
}

// Every way out of repair, in both modes: what it prints, its status, and that nothing but a
// real, re-checked repair leaves a file behind or changes the original.
TEST_F(RecordingsTool, RepairSaysWhatItDidOrWhyItCouldNot) {
    const fs::path rec = Record(Folder() / "camera");
    const fs::path faststart = Folder() / "camera" / "faststart.mp4";
    ASSERT_TRUE(MakeClip(faststart, {.faststart = true, .seconds = 1}));
    const fs::path cut = Cut(rec, Folder() / "camera" / "cut.mp4");
    const fs::path allLost = Folder() / "camera" / "all-lost.mp4";
    // Cutting from frame 0 leaves no frame before the cut, unlike Cut(), which keeps those before
    // number 40.
    ASSERT_TRUE(RunWriter("cut " + Quote(rec) + " " + Quote(allLost) + " --frame 0"));

    struct Case {
        const char* name;
        fs::path from;
        std::function<void(const fs::path&)> damage;
        // In blocks as for Run, with 0 for no limit. The write failure case uses 8, which is 4096
        // bytes at 512 bytes a block, too little for the copy.
        int fileSizeLimit;
        int exitCode;
        const char* summary;  // how the line after "PATH: " starts
        const char* reason;
    };
    // Only the last row leaves a repaired file. The others differ in how early repair gives up:
    // nothing to do, nothing usable, or a failed write.
    const std::vector<Case> cases = {
        {"already whole", rec, nullptr, 0, 0, "playable and whole, nothing to repair", nullptr},
        {"moov intact, data cut", faststart, [](const fs::path& p) { DropTail(p, 4000); }, 0, 1,
         "cannot be repaired, nothing written", "moov is intact"},
        {"nothing to recover", allLost, nullptr, 0, 1, "cannot be repaired, nothing written",
         "no frame the recovery could use"},
        // The recovery takes the codec headers from the camera's stream description.
        {"no usable header source", cut,
         [](const fs::path& p) {
             Bytes d = ReadAll(p);
             const size_t vkvi = FindType(d, "vkvi");
             ASSERT_NE(vkvi, std::string::npos);
             // Overwrites the codec name in the stream description with hev1, the code for H.265.
             // It is the same length, so nothing else in the file moves.
             std::memcpy(&d[vkvi + 8 + 2], "hev1", 4);
             WriteAll(p, d);
         },
         0, 1, "cannot be repaired, nothing written", "video description is not H.264"},
        {"write failure", cut, nullptr, 8, 2, "error: can't write the copy", nullptr},
        {"repaired", cut, nullptr, 0, 0, "repaired", nullptr},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ", to a copy"));
            // A folder for each case and mode, for example "repaired i" and "repaired c", so its
            // listing shows what this one run left behind.
            const fs::path folder = Folder() / (std::string(c.name) + (inPlace ? " i" : " c"));
            fs::create_directories(folder);
            const fs::path file = folder / "rec.mp4";
            fs::copy_file(c.from, file);
            if (c.damage)
                c.damage(file);
            // Read after the damage, since the damaged file is the original that repair must
            // preserve.
            const Bytes before = ReadAll(file);
            QStringList args{"repair", "--quiet", Q(file)};
            // The option follows the file name here, so the program has to accept options after
            // paths too.
            if (inPlace)
                args << "--in-place";
            const ToolRun r = Run(args, c.fileSizeLimit);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
            EXPECT_EQ(r.out.rfind(file.string() + ": " + c.summary, 0), 0u) << r.out;
            if (c.reason) {
                EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
            }
            const bool repaired = std::string(c.name) == "repaired";
            // The row's name selects the checks. Status 0 would not do, because a file that is
            // already whole returns it as well and must gain no copy.
            if (!repaired) {
                EXPECT_EQ(ReadAll(file), before) << "the original is as it was";
                EXPECT_EQ(Listing(folder), std::vector<std::string>{"rec.mp4"})
                    << "no copy and no temporary file";
                continue;
            }
            const fs::path out = inPlace ? file : folder / "rec.recovered.mp4";
            const std::vector<std::string> expected =
                inPlace ? std::vector<std::string>{"rec.mp4"}
                        : std::vector<std::string>{"rec.mp4", "rec.recovered.mp4"};
            EXPECT_EQ(Listing(folder), expected);
            EXPECT_NE(r.out.find(inPlace ? "repaired in place" : "written to " + out.string()),
                      std::string::npos)
                << r.out;
            if (!inPlace) {
                EXPECT_EQ(ReadAll(file), before);
            }
            // A separate run of check confirms the result, so repair's own word is not the only
            // evidence.
            EXPECT_EQ(Run({"check", Q(out)}).exitCode, 0) << "what it calls repaired plays whole";
        }
    }
}

// ---- files that can't be read, folders ----

TEST_F(RecordingsTool, UnreadableFilesAreErrorsAndTheOthersAreStillReported) {
    const fs::path rec = Record(Folder());
    Record(Folder() / "day2");
    // Opening a pipe for reading blocks until something writes to it. The program has to look at
    // the file type first, or this run would hang until the timeout.
    ASSERT_EQ(::mkfifo((Folder() / "pipe.mp4").c_str(), 0644), 0);
    // A search that followed this link would come back to the root and report the same recordings
    // again. The expected total of four files rules that out.
    fs::create_directory_symlink(Folder(), Folder() / "day2" / "back");  // a loop
    fs::create_symlink(Folder() / "gone.mp4", Folder() / "dangling.mp4");

    // The three commands can share the folder because none of them finds anything to repair in it.
    for (const char* command : {"check", "verify", "repair"}) {
        SCOPED_TRACE(command);
        const ToolRun r = Run({command, "--json", Q(Folder())});
        // Errors outrank good results: both recordings are ok, yet the two unreadable entries make
        // the status 2.
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        ASSERT_EQ(r.byName.size(), 3u) << r.out;  // the recording in day2 shares the root's name
        EXPECT_TRUE(r.byName.at("20240101_120000_NF.mp4")["ok"].toBool());
        EXPECT_TRUE(r.byName.at("pipe.mp4")["error"].toString().contains("not a regular file"));
        EXPECT_TRUE(r.byName.at("dangling.mp4").contains("error"));
        EXPECT_NE(r.out.find((Folder() / "day2" / "20240101_120000_NF.mp4").string()),
                  std::string::npos)
            << "subfolders are searched";
        // The four are the two recordings, the pipe and the dangling link. Progress and error
        // messages go to the error stream, which keeps the JSON lines clean to parse.
        EXPECT_NE(r.err.find("file 4 of 4"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("pipe.mp4: not a regular file"), std::string::npos) << r.err;
    }

    // Files given by name: one that fails on the first read, one that isn't there, and a
    // companion that must not be opened.
    fs::remove(Companion(rec, ".gps"));
    // The .gps companion is replaced by a pipe, so verify must check the type of companions as
    // well before it opens them.
    ASSERT_EQ(::mkfifo(Companion(rec, ".gps").c_str(), 0644), 0);
    // /proc/self/mem opens like a regular file, but reading at its start fails because no memory
    // is mapped there. This reaches the read error and not the open error.
    const ToolRun r = Run({"verify", "--json", "/proc/self/mem", Q(Folder() / "none.mp4"), Q(rec)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.byName.at("mem").contains("error")) << r.out;
    EXPECT_TRUE(r.byName.at("none.mp4")["error"].toString().contains("No such file")) << r.out;
    const QJsonObject& o = r.byName.at("20240101_120000_NF.mp4");
    // A companion that can't be read does not hold back the verdicts already reached for the other
    // two files.
    EXPECT_EQ(o["mp4"].toString(), "verified") << Dump(o);
    EXPECT_EQ(o["3gf"].toString(), "verified");
    EXPECT_TRUE(o["error"].toString().contains(".gps can't be read")) << Dump(o);
}

// ---- gpx / kml ----

// The recording's own .gps, written by the recording writer, as GPX and as KML; gpsbabel reads
// both back to the same points. A track without timed fixes and an unwritable target fail.
TEST_F(RecordingsTool, GpxAndKmlExportTheTrackGpsbabelReadsBack) {
    Record(Folder());
    const fs::path track = Folder() / "20240101_120000_N.gps";
    ASSERT_TRUE(fs::exists(track));
    // One text per format with one line per point, so that the two exports can be compared as
    // strings.
    std::string lists[2];
    const char* formats[2] = {"gpx", "kml"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(formats[i]);
        const fs::path out = Folder() / (std::string("out.") + formats[i]);
        const ToolRun r = Run({formats[i], Q(track), Q(out)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(" points\n"), std::string::npos) << r.out;
        QProcess babel;
        // utc=0 makes gpsbabel write times in UTC, so the result does not depend on the time zone
        // of the machine.
        babel.start("gpsbabel",
                    {"-t", "-i", formats[i], "-f", Q(out), "-o", "unicsv,utc=0", "-F", "-"});
        ASSERT_TRUE(babel.waitForFinished(30000));
        ASSERT_EQ(babel.exitCode(), 0) << babel.readAllStandardError().toStdString();
        // Latitude, longitude, date and time of each point; KML adds an altitude column.
        for (const QByteArray& line : babel.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> cells = line.trimmed().split(',');
            // Skips the heading, whose first cell is "No", and the empty piece after the last
            // newline. Date and time are taken from the end of the row because the extra altitude
            // column shifts their position: in a row of five cells they are 3 and 4, in a row of
            // six 4 and 5.
            if (cells.size() >= 5 && cells[0] != "No")
                lists[i] += (cells[1] + " " + cells[2] + " " + cells[cells.size() - 2] + " " +
                             cells.last() + "\n")
                                .toStdString();
        }
    }
    // Two empty lists would also be equal, so the comparison below needs this to mean anything.
    EXPECT_FALSE(lists[0].empty());
    // The writer's RMC times are its stamps' times of day: the first fix is at the first stamp.
    std::ifstream in(track);
    std::string first;
    std::getline(in, first);
    // The line starts with a stamp in brackets. For "[1704110400000]" substr(1) drops the bracket,
    // stoll stops at the closing one, and the milliseconds give 12:00:00 UTC.
    const QString start = QDateTime::fromMSecsSinceEpoch(std::stoll(first.substr(1)), Qt::UTC)
                              .toString("yyyy/MM/dd HH:mm:ss");
    EXPECT_NE(lists[0].find(" " + start.toStdString() + "\n"), std::string::npos) << lists[0];
    EXPECT_EQ(lists[0], lists[1]);

    // No fix with a readable time: nothing written, status 1.
    {
        // The inner block closes the stream, so the file is complete on disk before the program
        // reads it.
        std::ofstream f(Folder() / "bad.gps");
        // The time field reads hour 99, minute 60, which no clock has. The positions are well
        // formed, so the time is the reason for leaving the fixes out.
        f << "[1704110400000]$GPRMC,996000.00,A,3733.1234,N,12658.5678,E,1.0,0.0,,,,A*00\r\n"
             "[1704110400000]$GPGGA,996000.00,3733.1234,N,12658.5678,E,1,08,0.9,45.0,M,,M,,*00\r\n";
    }
    const ToolRun none = Run({"gpx", Q(Folder() / "bad.gps"), Q(Folder() / "bad.gpx")});
    // The track could be read but gave nothing to export, hence 1. The missing input and the
    // unwritable output below are errors, hence 2.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no GPS fix with a readable time"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(Folder() / "bad.gpx"));

    const ToolRun missing = Run({"kml", Q(Folder() / "none.gps"), Q(Folder() / "x.kml")});
    EXPECT_EQ(missing.exitCode, 2);
    // The folder "gone" does not exist, so the output file can't be created there.
    const ToolRun unwritable = Run({"kml", Q(track), Q(Folder() / "gone" / "x.kml")});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_NE(unwritable.err.find("can't be written"), std::string::npos) << unwritable.err;
    EXPECT_EQ(Run({"gpx", Q(track)}).exitCode, 2) << "an output file is needed";
}

// ---- the command line ----

TEST_F(RecordingsTool, UsageErrorsAndHelp) {
    // A real recording is used so that the file itself gives no cause for status 2 and the failure
    // must come from the arguments.
    const fs::path rec = Record(Folder());
    // In order: no command, an unknown command, no files, an unknown option, and an option that
    // belongs to a different command.
    const std::vector<QStringList> wrong = {
        {},
        {"frobnicate", Q(rec)},
        {"check"},
        {"check", "--bogus", Q(rec)},
        {"verify", "--in-place", Q(rec)},
    };
    for (const QStringList& args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        // The complaint goes to the error stream alone, so a script that reads the output gets
        // nothing it could take for a result.
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    const ToolRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"check", "verify", "repair", "--json", "--in-place",
                             "NAME.recovered.mp4", "Exit status", "setup.ini"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    // "--" lets a recording's name start with a dash.
    fs::rename(rec, Folder() / "-rec.mp4");
    // The name is given without its folder, since an absolute path starts with a slash and would
    // not test the dash. It is found because Run sets the working folder.
    const ToolRun dash = Run({"check", "--", "-rec.mp4"});
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    // Compared in full: the path appears exactly as it was given, and nothing else is printed.
    EXPECT_EQ(dash.out, "-rec.mp4: playable\n");
}

}  // namespace
