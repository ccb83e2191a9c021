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
        reasons << QStringLiteral("no recovery description (vkrc or vkrh)");
        return reasons;
    }
    const VkviRecord& vkvi = useVkrc ? info.vkrcVkvi : info.vkrhVkvi;
    const VksoRecord& vkso = useVkrc ? info.vkrcVkso : info.vkrhVkso;
    if (!vkvi.box.found() || vkvi.codec != kVideoCodecAvc1 || vkvi.configCount != 2)
        reasons << QStringLiteral("video description is not H.264 with its two parameter sets");
    if (vkso.box.found() && vkso.codec != kAudioCodecMp4a)
        reasons << QStringLiteral("sound description is not AAC");
    if (useVkrc && !info.vkme.found())
        reasons << QStringLiteral("frame index (vkme) missing");
    return reasons;
}

struct FrameCounts {
    uint32_t video = 0;
    uint32_t audio = 0;
};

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
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return false;
    }
#endif
    // File systems without the flag (FAT on a memory card): check, then rename.
    struct stat st {};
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
    if (!to.flush()) {
        error = QStringLiteral("can't write the copy: ") + to.errorString();
        return false;
    }
    return true;
}

void AddRecoveredFields(FileReport& r, const fs::path& recovered) {
    WalkedFile after;
    FrameCounts n;
    bool playable = false;
    if (Walk(recovered, after)) {
        n = CountFrames(after.info);
        playable = IsPlayable(after.info);
    }
    r.fields["frames_recovered"] =
        QJsonObject{{"video", qint64(n.video)}, {"audio", qint64(n.audio)}};
    r.fields["playable_after"] = playable;
    r.summary += QStringLiteral(" (%1 video and %2 audio frames)").arg(n.video).arg(n.audio);
}

}  // namespace

fs::path RecoveredCopyPath(const fs::path& path) {
    fs::path out = path;
    out.replace_filename(path.stem().string() + ".recovered.mp4");
    return out;
}

FileReport RepairRecording(const fs::path& path, bool inPlace) {
    if (const std::string e = ReadableFileError(path); !e.empty())
        return ErrorReport(path, QString::fromLocal8Bit(e));
    FileReport r;
    r.path = path;
    QStringList reasons, obstacles;
    bool notMp4 = false;
    {
        WalkedFile before;
        if (!Walk(path, before))
            return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
        const bool playable = IsPlayable(before.info);
        r.fields["playable_before"] = playable;
        if (playable) {
            r.outcome = Outcome::Fine;
            r.fields["action"] = "none";
            r.fields["reasons"] = QJsonArray();
            r.summary = QStringLiteral("playable, nothing to repair");
            return r;
        }
        reasons = PlayabilityReasons(before);
        // Not an MP4 at all: the walk's reason says it all.
        notMp4 = NotAnMp4(before);
        if (!notMp4)
            obstacles = RecoveryObstacles(before.info);
    }
    auto failed = [&] {
        if (obstacles.isEmpty() && !notMp4)
            obstacles << QStringLiteral(
                "no usable frame records, or the file could not be written");
        r.outcome = Outcome::NotFine;
        r.fields["action"] = "failed";
        reasons << obstacles;
        r.fields["reasons"] = QJsonArray::fromStringList(reasons);
        r.summary = QStringLiteral("not playable, recovery failed") + Joined(reasons);
        return r;
    };

    if (inPlace) {
        if (::access(path.c_str(), W_OK) != 0)
            return ErrorReport(path, QStringLiteral("can't write: ") + std::strerror(errno));
        // Exactly the viewer's path: walk, judge, recover the file itself.
        Mp4Info info;
        const int recovered = ValidMP4(info, path);
        FreeMp4Info(info);
        if (!recovered)
            return failed();
        r.outcome = Outcome::Fine;
        r.fields["action"] = "recovered";
        r.fields["output"] = FromPath(path);
        r.fields["reasons"] = QJsonArray::fromStringList(reasons);
        r.summary = QStringLiteral("recovered in place");
        AddRecoveredFields(r, path);
        return r;
    }

    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    const fs::path target = RecoveredCopyPath(path);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0)
        return ErrorReport(path, FromPath(target) + QStringLiteral(" exists; not replaced"));
    if (::stat(path.c_str(), &st) != 0)
        return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));

    // The copy is built under a hidden name and only gets its final name once recovered, so an
    // interruption never leaves a half file that looks like a result.
    QTemporaryFile copy(
        FromPath(path.parent_path() / ("." + path.stem().string() + ".recovered.XXXXXX.part")));
    if (!copy.open())
        return ErrorReport(path, QStringLiteral("can't create the copy: ") + copy.errorString());
    QString error;
    if (!CopyInto(path, copy, error))
        return ErrorReport(path, error);
    const fs::path copyPath = QFile::encodeName(copy.fileName()).toStdString();
    Mp4Info info;
    const int recovered = ValidMP4(info, copyPath);
    FreeMp4Info(info);
    if (!recovered)
        return failed();
    ::fchmod(copy.handle(), st.st_mode & 07777);
    if (::fsync(copy.handle()) != 0)
        return ErrorReport(path, QStringLiteral("can't write the copy: ") + std::strerror(errno));
    copy.close();
    int renameError = 0;
    if (!RenameNoReplace(copyPath, target, renameError)) {
        if (renameError == EEXIST)
            return ErrorReport(path, FromPath(target) + QStringLiteral(" exists; not replaced"));
        return ErrorReport(path, QStringLiteral("can't name the copy ") + FromPath(target) + ": " +
                                     std::strerror(renameError));
    }
    copy.setAutoRemove(false);
    r.outcome = Outcome::Fine;
    r.fields["action"] = "recovered";
    r.fields["output"] = FromPath(target);
    r.summary = QStringLiteral("recovered to ") + FromPath(target);
    AddRecoveredFields(r, target);
    return r;
}
