/*
 * Builds the reports of two commands on a recording: whether it plays and is whole, and whether it
 * and its companions still match their seals. Both first rule out files that can't be read, then
 * turn the results of the walk or the verification into an outcome, JSON fields, a list of reasons
 * and a one-line summary. An unreadable file gives an error report, which is kept apart from a
 * file that was read and found wanting.
 */
#include "RecordingCommands.h"

#include <QJsonArray>
#include <cerrno>
#include <cstring>

#include "RecordingScan.h"
#include "RecordingWalk.h"
#include "mp4/Mp4File.h"
#include "mp4/Mp4Hash.h"

namespace fs = std::filesystem;

// Whatever is neither verified nor invalid reads as "Fail", which includes kFailure.
const char* VerdictText(int verdict) {
    if (verdict == kVerified)
        return "verified";
    if (verdict == kInvalid)
        return "Invalid";
    return "Fail";
}

FileReport CheckRecording(const fs::path& path) {
    if (const std::string e = ReadableFileError(path); !e.empty())
        return ErrorReport(path, QString::fromLocal8Bit(e));
    WalkedFile w;
    // The message uses errno as Walk left it, so no other call may come between the two.
    if (!Walk(path, w))
        return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
    FileReport r;
    r.path = path;
    // The viewer plays a cut file up to where its data ends; for the tool such a file is not
    // whole, and saying "playable" would hide the loss.
    const bool playable = IsPlayable(w.info);
    // These reasons stay only for a file that does not play; for one that plays, the completeness
    // reasons replace them.
    QStringList reasons = PlayabilityReasons(w);
    QString verdict = playable ? QStringLiteral("playable") : QStringLiteral("not playable");
    if (playable) {
        Completeness c;
        if (!JudgeCompleteness(path, w, c))
            return ErrorReport(path, QStringLiteral("can't read: ") + std::strerror(errno));
        reasons = c.reasons;
        // Truncation is tested first, so a file that is both cut and damaged is reported as
        // truncated.
        if (c.truncated)
            verdict = QStringLiteral("truncated");
        else if (c.damaged)
            verdict = QStringLiteral("damaged");
    }
    // The verdict text doubles as the state: only a file that plays and was found neither
    // truncated nor damaged still reads "playable" here.
    const bool fine = verdict == QLatin1String("playable");
    r.outcome = fine ? Outcome::Fine : Outcome::NotFine;
    r.fields["verdict"] = verdict;
    // Stays true for a truncated or damaged file that plays, so it can differ from the verdict.
    r.fields["playable"] = playable;
    r.fields["truncated"] = verdict == QLatin1String("truncated");
    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    // A file the recovery has already rebuilt plays, but no longer passes the tamper check.
    r.fields["recovered_before"] = w.info.vknm.found() && w.info.vknmVersion == 2;
    r.summary = verdict + Joined(reasons);
    return r;
}

// Verifies the recording and both companions in one call, then explains what did not verify.
// Companions are only judged when the .mp4 itself verified, because their seals are stored in it.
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
    // Index 0 is the G-sensor file and 1 the GPS file; checkPaths, verdicts and hasSeal use the
    // same order. A recording 20240101_120000_NF.mp4 leads to 20240101_120000_N.3gf and .gps.
    Companion companions[2] = {{".3gf", path.parent_path() / (base + ".3gf"), false, {}},
                               {".gps", path.parent_path() / (base + ".gps"), false, {}}};
    // A path left empty stands for a companion that is absent or can't be read.
    fs::path checkPaths[2];
    for (int i = 0; i < 2; ++i) {
        Companion& c = companions[i];
        std::error_code ec;
        // With an error code exists() does not throw; if the lookup fails, the companion counts as
        // absent.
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
        // The walk only serves to find better reasons. If it fails, the general text below is
        // used.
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
        // Reads the seals on first use and keeps them for the second companion; a failed open is
        // not tried again.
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
            // A read error is looked at first: such a file was never passed to the check, so its
            // verdict says nothing about its content.
            if (!c.error.isEmpty()) {
                errors << kind + QStringLiteral(" can't be read: ") + c.error;
                reasons << errors.back();
                fine = false;
            } else if (!c.present) {
                // A missing companion counts against the recording only if a seal shows that it
                // once existed; without one it is mentioned and the outcome stays fine.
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
                // With no seal there is nothing to compare the file with, so it can't count as
                // verified.
                reasons << kind + QStringLiteral(" present but the recording has no seal for it");
                fine = false;
            } else {
                reasons << kind + QStringLiteral(" does not match its seal");
                fine = false;
            }
        }
    }
    // An unreadable companion outranks a mismatch: with .gps unreadable and .3gf not matching, the
    // outcome is Error and the reasons name both.
    r.outcome = !errors.isEmpty() ? Outcome::Error : fine ? Outcome::Fine : Outcome::NotFine;
    r.error = errors.join("; ");
    r.fields["mp4"] = VerdictText(v.mp4);
    r.fields["3gf"] = VerdictText(v.gsensor);
    r.fields["gps"] = VerdictText(v.gps);
    // The paths are given even when the files are absent, to show where they were looked for.
    r.fields["3gf_path"] = FromPath(companions[0].path);
    r.fields["gps_path"] = FromPath(companions[1].path);
    r.fields["reasons"] = QJsonArray::fromStringList(reasons);
    r.summary = QStringLiteral(".mp4 %1, .3gf %2, .gps %3")
                    .arg(VerdictText(v.mp4), VerdictText(v.gsensor), VerdictText(v.gps)) +
                Joined(reasons);
    return r;
}
