/*
 * Opens recordings read-only and puts into words what the walk found. Walk fills a WalkedFile with
 * the length and the boxes, and the judging functions work from that, so it has to have succeeded
 * first. PlayabilityReasons and NotAnMp4 need nothing more, while JudgeCompleteness opens the file
 * again to compare where its boxes and samples end with its length. ErrorReport and Joined shape
 * the outcome for the report the commands share.
 */
#include "RecordingWalk.h"

#include <QFile>

#include "mp4/Mp4Extent.h"
#include "mp4/Mp4File.h"

namespace fs = std::filesystem;

QString FromPath(const fs::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

bool Walk(const fs::path& path, WalkedFile& w) {
    StdioMp4File file;
    if (!file.open(path, StdioMp4File::Mode::Read) || !file.size(w.length))
        return false;
    // Like the viewer: a file of 8 bytes or fewer holds no box worth walking.
    if (w.length > 8)
        WalkMP4(file, w.length, w.info);
    // A skipped walk is still a success: w.info then has no boxes, and the functions below give
    // the reason.
    return true;
}

QStringList PlayabilityReasons(const WalkedFile& w) {
    const Mp4Info& info = w.info;
    if (IsPlayable(info))
        return {};
    // Short of 8 bytes there is no room for a box header. A file of exactly 8 gets past this test,
    // but it wasn't walked either and falls under the next reason.
    if (w.length < 8)
        return {QStringLiteral("shorter than 8 bytes")};
    if (NotAnMp4(w))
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

bool JudgeCompleteness(const fs::path& path, const WalkedFile& w, Completeness& out) {
    out = Completeness{};
    StdioMp4File file;
    if (!file.open(path, StdioMp4File::Mode::Read))
        return false;
    const MediaExtent x = ReadMediaExtent(file, w.length, w.info);
    // Call it only when end is greater than w.length, as the unsigned difference would wrap. With
    // a length of 1000 and an mdatEnd of 1300 it gives "300".
    auto past = [&](uint64_t end) { return QString::number(end - w.length); };
    if (x.mdatEnd > w.length) {
        out.truncated = true;
        out.reasons << QStringLiteral("mdat cut: it ends %1 bytes past the end of the file")
                           .arg(past(x.mdatEnd));
    }
    if (x.moovEnd > w.length) {
        out.truncated = true;
        out.reasons << QStringLiteral("moov cut: it ends %1 bytes past the end of the file")
                           .arg(past(x.moovEnd));
    }
    // A track gives at most one reason: its end is compared with the length only when its tables
    // were read. slot counts from 0, the text from 1.
    for (const TrackExtent& t : x.tracks) {
        if (t.tables == TrackExtent::Tables::Cut) {
            out.truncated = true;
            out.reasons << QStringLiteral(
                               "track %1: its sample table is cut by the end of the file")
                               .arg(t.slot + 1);
        } else if (t.tables == TrackExtent::Tables::Damaged) {
            out.damaged = true;
            out.reasons << QStringLiteral(
                               "track %1: a sample table can't be read (it declares more "
                               "entries than it holds)")
                               .arg(t.slot + 1);
        } else if (t.tables == TrackExtent::Tables::Read && t.end > w.length) {
            out.truncated = true;
            out.reasons << QStringLiteral(
                               "track %1: its samples reach %2 bytes past the end of the file")
                               .arg(t.slot + 1)
                               .arg(past(t.end));
        }
    }
    return true;
}

bool NotAnMp4(const WalkedFile& w) {
    return w.length < 8 || (!w.info.ftyp.found() && !w.info.moov.found() && !w.info.mdat.found());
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
