#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <ctime>

#include "settings/IniFile.h"
#include "settings/Settings.h"

AppValues& App() {
    static AppValues values;
    return values;
}

// Both programs read and write the same files, so the folder is named after the product
// rather than after whichever program asks.
QString DefaultDataFolder() {
    const QString home = qEnvironmentVariable("TAMSORIN_HOME");
    if (!home.isEmpty()) {
        return QDir::cleanPath(home);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvantech/Tamsorin");
}

void InitFolders(const QString& programFolder) {
    App().programFolder = QDir::cleanPath(programFolder);
    App().dataFolder = DefaultDataFolder();
    if (!QDir().mkpath(App().dataFolder)) {
        std::fprintf(stderr, "InitFolders: can't create %s\n", qUtf8Printable(App().dataFolder));
    }
}

QString DefaultMovePath() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) {
        videos = QDir::homePath() + QStringLiteral("/Videos");
    }
    return videos + QStringLiteral("/TamsorinVideos");
}

int ComputeLocalTimeOffset() {
    tzset();
    // `daylight` says whether the zone has DST rules at all, not whether DST is in force now.
    return (daylight ? 3600 : 0) - static_cast<int>(timezone);
}

void LoadSettings() {
    AppValues& app = App();
    if (app.dataFolder.isEmpty()) {
        app.dataFolder = DefaultDataFolder();
        QDir().mkpath(app.dataFolder);
    }
    app.localTimeOffset = ComputeLocalTimeOffset();
    app.settingsPath = app.dataFolder + QStringLiteral("/setup.ini");
    SelectLanguage();
    BuildLanguagePath();

    IniFile setup;
    setup.load(app.settingsPath);
    const QString setupSection = QStringLiteral("setup");
    const QString movePath = setup.value(setupSection, QStringLiteral("movepath")).left(259);
    app.movePath = movePath.isEmpty() ? DefaultMovePath() : movePath;
    app.speedUnit = ReadProfileInt(setupSection, QStringLiteral("speedunit"), 0, app.settingsPath);
    app.mapChoice = ReadProfileInt(setupSection, QStringLiteral("map"), 0, app.settingsPath);
    app.tracePath = app.dataFolder + QStringLiteral("/trace.txt");
}

void ReadVersion(const QString& fileVersion) {
    int v[4] = {};
    if (std::sscanf(fileVersion.toUtf8().constData(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) !=
        4) {
        return;
    }
    App().versionText = QString::asprintf("%d.%d%d", v[0], v[1], v[2]);
}
