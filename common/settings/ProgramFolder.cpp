/*
 * Picks the folder by testing each candidate for an lng directory; the one-argument form supplies
 * the compiled-in relative path.
 */
#include "settings/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

#ifndef TAMSORIN_INSTALLED_DATA
#define TAMSORIN_INSTALLED_DATA "../share/tamsorin"
#endif

namespace {

bool holdsLanguages(const QString& folder) {
    return QFileInfo(folder + QStringLiteral("/lng")).isDir();
}

}  // namespace

QString ProgramFilesFolder(const QString& exeFolder, const QString& installedData) {
    const QString own = QDir::cleanPath(exeFolder);
    if (holdsLanguages(own))
        return own;
    // From /opt/t/bin, "../share/tamsorin" is folded by cleanPath into /opt/t/share/tamsorin.
    const QString installed = QDir::cleanPath(own + QLatin1Char('/') + installedData);
    return holdsLanguages(installed) ? installed : own;
}

QString ProgramFilesFolder(const QString& exeFolder) {
    return ProgramFilesFolder(exeFolder, QStringLiteral(TAMSORIN_INSTALLED_DATA));
}
