#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "settings/IniFile.h"
#include "settings/Settings.h"

// The cloud service simulator with the demo scenario, started for a test suite, and a viewer
// data folder (TAMSORIN_HOME) whose setup.ini points at it.
class CloudSim {
public:
    bool Start() {
        if (!temp_.isValid())
            return false;
        const QString src = QStringLiteral(TAMSORIN_SOURCE_DIR);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), src + QStringLiteral("/tools"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("python3"),
            {QStringLiteral("-m"), QStringLiteral("cloudsim"), QStringLiteral("--scenario"),
             src + QStringLiteral("/tools/cloudsim/scenarios/demo.json"),
             QStringLiteral("--state-dir"), temp_.path() + QStringLiteral("/sim")});
        if (!process_.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.startsWith("cloudsim ready ")) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(30000))
                return false;
            line = process_.readLine().trimmed();
        }
        QFile f(QString::fromUtf8(line.mid(15)));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        info_ = QJsonDocument::fromJson(f.readAll()).object();

        // The viewer's data folder, with the simulator's service addresses and CA.
        home_ = temp_.path() + QStringLiteral("/home");
        qputenv("TAMSORIN_HOME", home_.toUtf8());
        InitFolders(QStringLiteral(TAMSORIN_PROGRAM_DIR));
        LoadSettings();  // the file paths
        const QJsonObject service = info_.value(QStringLiteral("service")).toObject();
        for (auto it = service.begin(); it != service.end(); ++it) {
            WriteProfileString(QStringLiteral("service"), it.key(), it.value().toString(),
                               App().settingsPath);
        }
        LoadSettings();
        return true;
    }

    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    ~CloudSim() { Stop(); }

    QString Url(const char* role) const {
        return info_.value(QStringLiteral("urls")).toObject().value(QLatin1String(role)).toString();
    }
    QString ControlUrl() const { return info_.value(QStringLiteral("control")).toString(); }

private:
    QTemporaryDir temp_;
    QProcess process_;
    QJsonObject info_;
    QString home_;
};
