#include "RecordingWalk.h"

#include <QFile>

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
    return true;
}

QStringList PlayabilityReasons(const WalkedFile& w) {
    const Mp4Info& info = w.info;
    if (IsPlayable(info))
        return {};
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
