/*
 * Lists, deletes and names the recordings of one local folder. Scanning keeps the ".mp4" files
 * whose names ListedName accepts. Deleting removes a recording with its own companion file and,
 * when the other lens is gone, the tracks the two share. Path building turns a name from the
 * service into a path inside the folder. Deleting and path building both refuse a name that fails
 * IsPlainRecordingName before they compose a path from it.
 */
#include "LocalFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "service/RecordingName.h"
#include "settings/Settings.h"

std::vector<FileEntry> ScanRecordingFolder(const QString& folder) {
    std::vector<FileEntry> found;
    if (folder.isEmpty())
        return found;
    const QDir dir(folder);
    QStringList files = dir.entryList({QStringLiteral("*.mp4")}, QDir::Files | QDir::Hidden);
    // In name order, as the desktop's own file systems list a folder: equal stamps of equal
    // length then keep that order in the list, the same on every disk.
    files.sort(Qt::CaseSensitive);
    found.reserve(static_cast<size_t>(files.size()));
    QString name;
    for (const QString& file : files) {
        if (ListedName(file, name, "CFileListDlg::LoadLocalFiles"))
            found.push_back({name, QString()});
    }
    return found;
}

namespace {
void RemoveFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.remove()) {
        Trace("CFileListDlg::DeleteLocalFile", __LINE__, "Can't delete %s: %s\n",
              qUtf8Printable(path), qUtf8Printable(file.errorString()));
    }
}
}  // namespace

bool DeleteLocalRecording(const QString& folder, const QString& name) {
    if (!IsPlainRecordingName(name)) {
        Trace("CFileListDlg::DeleteLocalFile", __LINE__, "Refused to delete \"%s\"\n",
              qUtf8Printable(name));
        return false;
    }
    const QString base = folder + QLatin1Char('/');
    const QString sibling = SiblingName(name);
    // Looked up on the disk before anything is removed. Just the ".mp4" of the other lens counts,
    // so a leftover companion of it does not keep the tracks.
    const bool siblingStays =
        !sibling.isEmpty() && QFileInfo::exists(base + sibling + QLatin1String(".mp4"));
    if (!siblingStays) {
        const QString track = base + TrackBaseName(name);
        RemoveFile(track + QLatin1String(kRecordingExts[kExt3gf]));
        RemoveFile(track + QLatin1String(kRecordingExts[kExtGps]));
    }
    RemoveFile(base + name + QLatin1String(kRecordingExts[kExtThm]));
    // The ".mp4" goes last: if the process ends halfway, ScanRecordingFolder still finds the
    // recording and it can be deleted again.
    RemoveFile(base + name + QLatin1String(kRecordingExts[kExtMp4]));
    return true;
}

QString RecordingFilePath(const QString& folder, QStringView name, int ext, int clash,
                          const char* where) {
    // The extension has to lie between kExt3gf and kExtMp4 because it indexes kRecordingExts
    // below.
    if (folder.isEmpty() || ext < kExt3gf || ext > kExtMp4 || clash < 0) {
        Trace(where, __LINE__, "No path for \"%s\"\n", qUtf8Printable(name.toString()));
        return {};
    }
    if (!IsPlainRecordingName(name)) {
        Trace(where, __LINE__, "Refused file name \"%s\"\n", qUtf8Printable(name.toString()));
        return {};
    }
    QString file = RecordingStamp(name).toString();
    if (clash > 0)
        file += QStringLiteral("(%1)").arg(clash);
    file += name.mid(RecordingStamp(name).size());
    file += QLatin1String(kRecordingExts[ext]);
    // The name check keeps separators out; this keeps out anything the check would miss.
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath resolves "..", so a climbing file part shows in the parent folder: "../x.mp4"
    // under "/a/b" gives "/a/x.mp4", whose parent "/a" is not "/a/b", and the name is refused.
    const QString path = QDir::cleanPath(dir + QLatin1Char('/') + file);
    if (QFileInfo(path).absolutePath() != dir || QFileInfo(path).fileName() != file) {
        Trace(where, __LINE__, "Refused file name \"%s\"\n", qUtf8Printable(file));
        return {};
    }
    return path;
}
