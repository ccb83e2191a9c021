/*
 * Rebuilds the lost moov of a recording on a hidden copy in the same folder. RepairRecording walks
 * the original, turns away files that already play or lack what the recovery needs, then copies
 * the bytes with CopyInto and lets RecoverMP4 write to the copy through a WatchedFile. The copy is
 * synced, walked again and judged before a rename gives it its final name, and that order is what
 * leaves the original as it was until then. The result is a FileReport: NotFine through the cannot
 * lambda, Error through ErrorReport, or Fine.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "RecordingCommands.h"
#include "RecordingScan.h"
#include "RecordingWalk.h"
#include "mp4/Mp4File.h"
#include "mp4/Mp4Info.h"
#include "mp4/Mp4Recovery.h"

namespace fs = std::filesystem;

namespace {

// What keeps the recovery from starting, for the report only: the recovery itself decides.
QStringList RecoveryObstacles(const Mp4Info& info) {
    QStringList reasons;
    if (!info.mdat.found())
        reasons << QStringLiteral("mdat missing");
    if (!info.sttm.found())
        reasons << QStringLiteral("sttm missing");
    const bool useVkrc = info.vkrc.found();
    if (!useVkrc && !info.vkrh.found()) {
        // Leaves early because the checks below would look into a description that wasn't found,
        // adding reasons that only follow from this one.
        reasons << QStringLiteral("no recovery description (vkrc or vkrh)");
        return reasons;
    }
    const VkviRecord& vkvi = useVkrc ? info.vkrcVkvi : info.vkrhVkvi;
    const VksoRecord& vkso = useVkrc ? info.vkrcVkso : info.vkrhVkso;
    if (!vkvi.box.found() || vkvi.codec != kVideoCodecAvc1 || vkvi.configCount != 2)
        reasons << QStringLiteral("video description is not H.264 with its two parameter sets");
    // Sound is optional: a recording without a vkso box passes, one with another codec doesn't.
    if (vkso.box.found() && vkso.codec != kAudioCodecMp4a)
        reasons << QStringLiteral("sound description is not AAC");
    // Only the vkrc path is held to a vkme box; with vkrh its absence isn't reported.
    if (useVkrc && !info.vkme.found())
        reasons << QStringLiteral("frame index (vkme) missing");
    return reasons;
}

struct FrameCounts {
    uint32_t video = 0;
    uint32_t audio = 0;
};

// Adds up the stsz sample counts by handler type, so two sound tracks of 100 and 50 samples give
// audio = 150; tracks of other types add to neither.
FrameCounts CountFrames(const Mp4Info& info) {
    FrameCounts n;
    for (const auto& t : info.tracks) {
        if (!t)
            continue;
        const uint32_t samples = t->mdia.minf.stbl.stsz.sampleCount;
        if (t->mdia.hdlr.handlerType == FourCC("vide"))
            n.video += samples;
        else if (t->mdia.hdlr.handlerType == FourCC("soun"))
            n.audio += samples;
    }
    return n;
}

// Renames without replacing: refuses when to exists, also when it appears meanwhile.
bool RenameNoReplace(const fs::path& from, const fs::path& to, int& error) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the file system or kernel doesn't know the flag, and only these lead
    // to the fallback. Other errors, EEXIST among them, are final answers.
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return false;
    }
#endif
    // File systems without the flag (FAT on a memory card): check, then rename.
    struct stat st {};
    // lstat, not stat, so a dangling link under that name counts as existing too.
    if (::lstat(to.c_str(), &st) == 0) {
        error = EEXIST;
        return false;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool CopyInto(const fs::path& from, QFile& to, QString& error) {
    QFile in(FromPath(from));
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("can't read: ") + in.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            error = QStringLiteral("can't read: ") + in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (to.write(buffer.constData(), n) != n) {
            error = QStringLiteral("can't write the copy: ") + to.errorString();
            return false;
        }
    }
    // The recovery opens the copy by name through another handle, so bytes still in QFile's buffer
    // would be missing there.
    if (!to.flush()) {
        error = QStringLiteral("can't write the copy: ") + to.errorString();
        return false;
    }
    return true;
}

// The copy as the recovery writes it: keeps the first failed write's error, so a full disk is
// told apart from a recording that holds nothing to recover.
class WatchedFile : public Mp4File {
public:
    // Holds a reference only: file must outlive this object, and closing it stays with the caller.
    explicit WatchedFile(StdioMp4File& file) : file_(file) {}
    bool read(void* buffer, size_t length) override { return file_.read(buffer, length); }
    bool write(const void* buffer, size_t length) override {
        // Cleared first so that a failure which sets no errno isn't blamed on an older one; note()
        // then falls back to EIO.
        errno = 0;
        return note(file_.write(buffer, length));
    }
    bool seek(uint64_t position) override { return file_.seek(position); }
    bool flush() override {
        errno = 0;
        return note(file_.flush());
    }
    bool size(uint64_t& length) override { return file_.size(length); }
    int writeError() const { return writeError_; }

private:
    // Keeps the first error only, since later failures are often just its consequences, and passes
    // ok through so the recovery sees the result unchanged.
    bool note(bool ok) {
        if (!ok && !writeError_)
            writeError_ = errno ? errno : EIO;
        return ok;
    }
    StdioMp4File& file_;
    int writeError_ = 0;
};

// Call it only for a result found playable: playable_after is set to true without a test. It
// appends to r.summary, so the summary has to be set before.
void AddRecoveredFields(FileReport& r, const Mp4Info& after) {
    const FrameCounts n = CountFrames(after);
    r.fields["frames_recovered"] =
        QJsonObject{{"video", qint64(n.video)}, {"audio", qint64(n.audio)}};
    r.fields["playable_after"] = true;
    r.summary += QStringLiteral(" (%1 video and %2 audio frames)").arg(n.video).arg(n.audio);
}

}  // namespace

// Only the last extension goes: /card/a.b.mp4 gives /card/a.b.recovered.mp4.
fs::path RecoveredCopyPath(const fs::path& path) {
    fs::path out = path;
    out.replace_filename(path.stem().string() + ".recovered.mp4");
    return out;
}

// Every way out says what happened: "recovered" only once the result is written, synced, walked
// again and found playable and whole, and only then does it get its final name. Whatever fails
// before that leaves no file behind but the original, as it was.
FileReport RepairRecording(const fs::path& path, bool inPlace) {
    if (const std::string e = ReadableFileError(path); !e.empty())
        return ErrorReport(path, QString::fromLocal8Bit(e));
    FileReport r;
    r.path = path;
    WalkedFile before;
    if (!Walk(path, before))
        return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
    const bool playable = IsPlayable(before.info);
    r.fields["playable_before"] = playable;
    QStringList reasons;
    // Adds why after the reasons gathered earlier. It also serves once the copy exists, as the
    // temporary file deletes itself on return.
    auto cannot = [&](const QStringList& why) {
        r.outcome = Outcome::NotFine;
        r.fields["action"] = "failed";
        reasons << why;
        r.fields["reasons"] = QJsonArray::fromStringList(reasons);
        r.summary = QStringLiteral("cannot be repaired, nothing written") + Joined(reasons);
        return r;
    };

    if (playable) {
        Completeness c;
        if (!JudgeCompleteness(path, before, c))
            return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
        if (c.whole()) {
            r.outcome = Outcome::Fine;
            r.fields["action"] = "none";
            r.fields["reasons"] = QJsonArray();
            r.summary = QStringLiteral("playable and whole, nothing to repair");
            return r;
        }
        // The recovery rebuilds a lost moov from the camera's frame index; it does not cut
        // sample tables down to the data that is left.
        reasons = c.reasons;
        return cannot(
            {QStringLiteral("its moov is intact and the recovery only rebuilds a "
                            "missing moov")});
    }
    reasons = PlayabilityReasons(before);
    // Not an MP4 at all: the walk's reason says it all.
    if (NotAnMp4(before))
        return cannot({});
    if (const QStringList obstacles = RecoveryObstacles(before.info); !obstacles.isEmpty())
        return cannot(obstacles);

    // The rename at the end needs write permission on the folder, not on the file, so without this
    // test a read-only recording would be replaced.
    if (inPlace && ::access(path.c_str(), W_OK) != 0)
        return ErrorReport(path, QStringLiteral("can't write: ") + std::strerror(errno));
    const fs::path target = inPlace ? path : RecoveredCopyPath(path);
    struct stat st {};
    if (!inPlace && ::lstat(target.c_str(), &st) == 0)
        return ErrorReport(path, FromPath(target) + QStringLiteral(" exists; not replaced"));
    // Follows links and refills st with the original's mode, which the copy is given later.
    if (::stat(path.c_str(), &st) != 0)
        return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));

    // Built under a hidden name; removed by the temporary file on every way out but the last.
    QTemporaryFile copy(
        FromPath(path.parent_path() / ("." + path.stem().string() + ".recovered.XXXXXX.part")));
    if (!copy.open())
        return ErrorReport(path, QStringLiteral("can't create the copy: ") + copy.errorString());
    QString error;
    if (!CopyInto(path, copy, error))
        return ErrorReport(path, error);
    const fs::path copyPath = QFile::encodeName(copy.fileName()).toStdString();
    {
        StdioMp4File file;
        if (!file.open(copyPath, StdioMp4File::Mode::ReadWrite))
            return ErrorReport(path,
                               QStringLiteral("can't write the copy: ") + std::strerror(errno));
        WatchedFile watched(file);
        // The copy has the same bytes as the walked original, so the length and box positions in
        // before hold for it. The flush belongs to the result: buffered bytes may fail only there.
        const bool recovered = RecoverMP4(watched, before.length, before.info) && watched.flush();
        file.close();
        // Asked before recovered, because a full disk makes the recovery fail as well and would
        // pass for a recording without usable frames: exit 1 instead of 2.
        if (watched.writeError())
            return ErrorReport(path, QStringLiteral("can't write the copy: ") +
                                         std::strerror(watched.writeError()));
        if (!recovered)
            return cannot({QStringLiteral("no frame the recovery could use")});
    }
    // Syncing through copy's descriptor covers what was written through the other handle, as both
    // refer to one file. It comes before the rename so that the final name doesn't reach the disk
    // ahead of the data.
    if (::fsync(copy.handle()) != 0)
        return ErrorReport(path, QStringLiteral("can't write the copy: ") + std::strerror(errno));

    WalkedFile after;
    Completeness c;
    if (!Walk(copyPath, after) || !JudgeCompleteness(copyPath, after, c))
        return ErrorReport(path,
                           QStringLiteral("can't read the copy back: ") + std::strerror(errno));
    if (!IsPlayable(after.info) || !c.whole()) {
        reasons << PlayabilityReasons(after) << c.reasons;
        return cannot({QStringLiteral("the rebuilt file does not play whole")});
    }
    ::fchmod(copy.handle(), st.st_mode & 07777);
    copy.close();
    if (inPlace) {
        if (std::rename(copyPath.c_str(), target.c_str()) != 0)
            return ErrorReport(path, QStringLiteral("can't put the repaired file in place: ") +
                                         std::strerror(errno));
    } else {
        int renameError = 0;
        if (!RenameNoReplace(copyPath, target, renameError)) {
            if (renameError == EEXIST)
                return ErrorReport(path,
                                   FromPath(target) + QStringLiteral(" exists; not replaced"));
            return ErrorReport(path, QStringLiteral("can't name the copy ") + FromPath(target) +
                                         ": " + std::strerror(renameError));
        }
    }
    // Reached only after a rename that worked; until here a failure lets the destructor delete the
    // hidden copy.
    copy.setAutoRemove(false);
    r.outcome = Outcome::Fine;
    r.fields["action"] = "recovered";
    r.fields["output"] = FromPath(target);
    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    r.summary = inPlace ? QStringLiteral("repaired in place")
                        : QStringLiteral("repaired, written to ") + FromPath(target);
    AddRecoveredFields(r, after.info);
    return r;
}
