/*
 * Holds the settings shared by the whole process and works out the folders they live in.
 * InitFolders comes first with the program folder; LoadSettings then reads setup.ini from the data
 * folder, picks the language and sets the paths of the language file and the log. SaveSettings
 * writes four of the values back to the same file, so it needs the path that LoadSettings set.
 */
#include <QCoreApplication>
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

// Both programs set the same organisation and application names, so they share this folder.
QString DefaultDataFolder() {
    const QString home = qEnvironmentVariable("TAMSORIN_HOME");
    if (!home.isEmpty()) {
        return QDir::cleanPath(home);
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

// The log is state, not configuration: XDG keeps it apart so that backing up or syncing the
// config folder leaves it out.
QString DefaultTraceFolder() {
    const QString home = qEnvironmentVariable("TAMSORIN_HOME");
    if (!home.isEmpty()) {
        return QDir::cleanPath(home);
    }
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative values are invalid and to be ignored.
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    // With organisation Org, program App and no XDG_STATE_HOME this gives ~/.local/state/Org/App;
    // an empty name adds no level.
    QString folder = QDir::cleanPath(state);
    const QString org = QCoreApplication::organizationName();
    const QString name = QCoreApplication::applicationName();
    if (!org.isEmpty()) {
        folder += QLatin1Char('/') + org;
    }
    if (!name.isEmpty()) {
        folder += QLatin1Char('/') + name;
    }
    return folder;
}

void InitFolders(const QString& programFolder) {
    App().programFolder = QDir::cleanPath(programFolder);
    App().dataFolder = DefaultDataFolder();
    if (!QDir().mkpath(App().dataFolder)) {
        Trace("InitFolders", __LINE__, "can't create %s\n", qUtf8Printable(App().dataFolder));
    }
}

QString DefaultMovePath() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) {
        videos = QDir::homePath() + QStringLiteral("/Videos");
    }
    return videos + QStringLiteral("/TamsorinVideos");
}

// timezone counts seconds west of UTC, hence the minus: a zone one hour east has -3600 and,
// without DST rules, gives 3600.
int ComputeLocalTimeOffset() {
    tzset();
    // `daylight` says whether the zone has DST rules at all, not whether DST is in force now.
    return (daylight ? 3600 : 0) - static_cast<int>(timezone);
}

void LoadSettings() {
    AppValues& app = App();
    // A data folder set beforehand stays; only without one is the default worked out and created.
    if (app.dataFolder.isEmpty()) {
        app.dataFolder = DefaultDataFolder();
        QDir().mkpath(app.dataFolder);
    }
    app.localTimeOffset = ComputeLocalTimeOffset();
    // SelectLanguage reads the file at this path, and BuildLanguagePath uses the language it
    // picks, so these three steps keep their order.
    app.settingsPath = app.dataFolder + QStringLiteral("/setup.ini");
    SelectLanguage();
    BuildLanguagePath();

    const QString setupSection = QStringLiteral("setup");
    const QString movePath =
        ReadProfileString(setupSection, QStringLiteral("movepath"), QString(), app.settingsPath)
            .left(259);
    app.movePath = movePath.isEmpty() ? DefaultMovePath() : movePath;
    app.speedUnit = ReadProfileInt(setupSection, QStringLiteral("speedunit"), 0, app.settingsPath);
    app.mapChoice = ReadProfileInt(setupSection, QStringLiteral("map"), 0, app.settingsPath);
    // A data folder of its own (TAMSORIN_HOME, a test's) keeps its log beside it.
    const bool xdgData =
        app.dataFolder == QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString traceFolder = xdgData ? DefaultTraceFolder() : app.dataFolder;
    if (!QDir().mkpath(traceFolder)) {
        // Goes to stderr, as tracePath is only set below.
        fprintf(stderr, "can't create %s\n", qUtf8Printable(traceFolder));
    }
    app.tracePath = traceFolder + QStringLiteral("/trace.txt");
}

bool SaveSettings() {
    const AppValues& app = App();
    IniFile setup;
    // Loading first keeps the sections, keys and comments that are not set here; a missing file
    // just starts empty.
    setup.load(app.settingsPath);
    const QString setupSection = QStringLiteral("setup");
    setup.setValue(setupSection, QStringLiteral("language"), app.language);
    setup.setValue(setupSection, QStringLiteral("movepath"), app.movePath);
    setup.setValue(setupSection, QStringLiteral("speedunit"), QString::number(app.speedUnit));
    setup.setValue(setupSection, QStringLiteral("map"), QString::number(app.mapChoice));
    if (!setup.save(app.settingsPath)) {
        Trace("SaveSettings", __LINE__, "%s write failed\n", qUtf8Printable(app.settingsPath));
        return false;
    }
    return true;
}

void ReadVersion(const QString& fileVersion) {
    int v[4] = {};
    if (std::sscanf(fileVersion.toUtf8().constData(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) !=
        4) {
        return;
    }
    App().versionText = QString::asprintf("%d.%d%d", v[0], v[1], v[2]);
}
