#include "RecordingCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "RecordingScan.h"
#include "mp4/Mp4File.h"
#include "mp4/Mp4Hash.h"
#include "mp4/Mp4Info.h"

namespace fs = std::filesystem;

namespace {

QString FromPath(const fs::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

// An Mp4Info released however the function ends, as the walk's callers must.
struct WalkedFile {
    Mp4Info info;
    uint64_t length = 0;
    ~WalkedFile() { FreeMp4Info(info); }
};

// The walk alone, read-only: no verdict is acted upon and nothing is recovered.
bool Walk(const fs::path& path, WalkedFile& w) {
    StdioMp4File file;
    if (!file.open(path, StdioMp4File::Mode::Read) || !file.size(w.length))
        return false;
    // Like the viewer: a file of 8 bytes or fewer holds no box worth walking.
    if (w.length > 8)
        WalkMP4(file, w.length, w.info);
    return true;
}

// Why the playability rule turned a walked file down; empty when it is playable.
QStringList PlayabilityReasons(const WalkedFile& w) {
    const Mp4Info& info = w.info;
    if (IsPlayable(info))
        return {};
    if (w.length < 8)
        return {QStringLiteral("shorter than 8 bytes")};
    if (!info.ftyp.found() && !info.moov.found() && !info.mdat.found())
        return {QStringLiteral("not an MP4 (no ftyp, moov or mdat box)")};
    QStringList reasons;
    if (!info.moov.found())
        reasons << QStringLiteral("moov missing");
    if (!info.mdat.found())
        reasons << QStringLiteral("mdat missing");
    if (info.moov.found()) {
        if (!info.tracks[0])
            reasons << QStringLiteral("first track missing or unreadable");
        else if (!info.tracks[0]->tkhd.box.found())
            reasons << QStringLiteral("tkhd missing in the first track");
        else
            reasons << QStringLiteral("no track with a complete sample table and a known codec");
    }
    return reasons;
}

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

FileReport ErrorReport(const fs::path& path, const QString& error) {
    FileReport r;
    r.path = path;
    r.outcome = Outcome::Error;
    r.error = error;
    r.summary = QStringLiteral("error: ") + error;
    return r;
}

QString Joined(const QStringList& reasons) {
    return reasons.isEmpty() ? QString() : QStringLiteral(" (") + reasons.join("; ") + ")";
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

const char* VerdictText(int verdict) {
    if (verdict == kVerified)
        return "verified";
    if (verdict == kInvalid)
        return "Invalid";
    return "Fail";
}

fs::path RecoveredCopyPath(const fs::path& path) {
    fs::path out = path;
    out.replace_filename(path.stem().string() + ".recovered.mp4");
    return out;
}

FileReport CheckRecording(const fs::path& path) {
    if (const std::string e = ReadableFileError(path); !e.empty())
        return ErrorReport(path, QString::fromLocal8Bit(e));
    WalkedFile w;
    if (!Walk(path, w))
        return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
    FileReport r;
    r.path = path;
    const bool playable = IsPlayable(w.info);
    const QStringList reasons = PlayabilityReasons(w);
    r.outcome = playable ? Outcome::Fine : Outcome::NotFine;
    r.fields["playable"] = playable;
    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    // A file the recovery has already rebuilt plays, but no longer passes the tamper check.
    r.fields["recovered_before"] = w.info.vknm.found() && w.info.vknmVersion == 2;
    r.summary =
        (playable ? QStringLiteral("playable") : QStringLiteral("not playable")) + Joined(reasons);
    return r;
}

FileReport VerifyRecordingFile(const fs::path& path, const CameraKeys& keys) {
    if (const std::string e = ReadableFileError(path); !e.empty())
        return ErrorReport(path, QString::fromLocal8Bit(e));

    // The viewer's naming rule: companions lose the recording name's lens letter.
    const std::string base = CompanionBaseName(path.stem().string());
    struct Companion {
        const char* kind;
        fs::path path;
        bool present = false;
        QString error;
    };
    Companion companions[2] = {{".3gf", path.parent_path() / (base + ".3gf"), false, {}},
                               {".gps", path.parent_path() / (base + ".gps"), false, {}}};
    fs::path checkPaths[2];
    for (int i = 0; i < 2; ++i) {
        Companion& c = companions[i];
        std::error_code ec;
        c.present = fs::exists(c.path, ec);
        if (c.present) {
            c.error = QString::fromLocal8Bit(ReadableFileError(c.path));
            // An unreadable companion (a FIFO would even block the read) is reported, not opened.
            if (c.error.isEmpty())
                checkPaths[i] = c.path;
        }
    }
    const RecordingVerdicts v = VerifyRecording(path, checkPaths[0], checkPaths[1], keys);
    const int verdicts[2] = {v.gsensor, v.gps};

    FileReport r;
    r.path = path;
    QStringList reasons;
    bool fine = v.mp4 == kVerified;
    QStringList errors;
    if (v.mp4 != kVerified) {
        WalkedFile w;
        if (Walk(path, w)) {
            if (w.info.vknm.found() && w.info.vknmVersion == 2)
                reasons << QStringLiteral("recovered recording: a repaired file never verifies");
            reasons << PlayabilityReasons(w);
        }
        if (v.mp4 == kFailure)
            reasons << QStringLiteral("check failed (no memory or no cipher)");
        else if (reasons.isEmpty())
            reasons << QStringLiteral("not as the camera wrote it (layout or seal does not match)");
        reasons << QStringLiteral("companions not checked");
    } else {
        // The seals are only looked at again when a companion did not verify.
        bool haveSeals = false;
        Mp4HashResult seals;
        auto hasSeal = [&](int i) {
            if (!haveSeals) {
                StdioMp4File f;
                if (f.open(path, StdioMp4File::Mode::Read))
                    GetMP4Hash(f, keys, seals);
                haveSeals = true;
            }
            return i == 0 ? seals.hasVkh3 : seals.hasVkhg;
        };
        for (int i = 0; i < 2; ++i) {
            const Companion& c = companions[i];
            const QString kind = QString::fromLatin1(c.kind);
            if (verdicts[i] == kVerified)
                continue;
            if (!c.error.isEmpty()) {
                errors << kind + QStringLiteral(" can't be read: ") + c.error;
                reasons << errors.back();
                fine = false;
            } else if (!c.present) {
                if (hasSeal(i)) {
                    reasons << kind + QStringLiteral(" missing");
                    fine = false;
                } else {
                    // Nothing was sealed and nothing is there: a camera without that sensor.
                    reasons << kind +
                                   QStringLiteral(" missing, and the recording has no seal for it");
                }
            } else if (verdicts[i] == kFailure) {
                reasons << kind + QStringLiteral(" check failed (no memory or no cipher)");
                fine = false;
            } else if (!hasSeal(i)) {
                reasons << kind + QStringLiteral(" present but the recording has no seal for it");
                fine = false;
            } else {
                reasons << kind + QStringLiteral(" does not match its seal");
                fine = false;
            }
        }
    }
    r.outcome = !errors.isEmpty() ? Outcome::Error : fine ? Outcome::Fine : Outcome::NotFine;
    r.error = errors.join("; ");
    r.fields["mp4"] = VerdictText(v.mp4);
    r.fields["3gf"] = VerdictText(v.gsensor);
    r.fields["gps"] = VerdictText(v.gps);
    r.fields["3gf_path"] = FromPath(companions[0].path);
    r.fields["gps_path"] = FromPath(companions[1].path);
    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    r.summary = QStringLiteral(".mp4 %1, .3gf %2, .gps %3")
                    .arg(VerdictText(v.mp4), VerdictText(v.gsensor), VerdictText(v.gps)) +
                Joined(reasons);
    return r;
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
        notMp4 = before.length < 8 || (!before.info.ftyp.found() && !before.info.moov.found() &&
                                       !before.info.mdat.found());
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
