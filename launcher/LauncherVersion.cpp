/*
 * Builds the addresses of the version and download pages, reads the version number out of a reply
 * and fetches the upgrade question. The functions keep no state; the launcher window calls them in
 * turn as its version check proceeds.
 */
#include "LauncherVersion.h"

#include "settings/IniFile.h"
#include "settings/ServiceAddress.h"

namespace {
constexpr char kDefaultVersionPage[] = "/tamsorinc/winver.html";
constexpr char kDefaultDownloadPage[] = "/download/tamsorin-windows-viewer-cloud/";
constexpr int kPromptChars = 126;

QString OnMakerSite(const char* key, const char* fallback) {
    QString path = ServiceSetting(QLatin1String(key), QLatin1String(fallback));
    // A configured path may lack its leading slash; without one it would run into the site's name.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return MakerSite() + path;
}
}  // namespace

QString VersionPageUrl() {
    return OnMakerSite("version_page", kDefaultVersionPage);
}

QString DownloadPageUrl() {
    return OnMakerSite("download_page", kDefaultDownloadPage);
}

// Scans by hand so that text after the number does no harm: "1.2.3" gives 1.2. Signs are not
// accepted, so "-1" gives the fallback, as does a lone ".".
double ReadDecimal(const QByteArray& text, double fallback) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const qsizetype start = i;
    qsizetype digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return fallback;
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : fallback;
}

std::optional<double> OfferedVersion(const QByteArray& page) {
    if (!page.startsWith("v="))
        return std::nullopt;
    return ReadDecimal(page.mid(2), 0);
}

QString UpgradePrompt(const QString& upgradeFile, const QString& language) {
    QString text = ReadProfileString(QStringLiteral("message"), language, QString(), upgradeFile)
                       .left(kPromptChars);
    // The file holds a backslash and an n as two characters, and both count towards the limit, as
    // the cut comes first.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}
