#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <ostream>

#include "EventPump.h"
#include "http/WHttpRequest.h"
#include "platform/WinMessage.h"
#include "settings/IniFile.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Runs the event loop until done() or the time is up; returns done().
template <class Done>
bool WaitFor(Done done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        PumpEvents();
    return done();
}

// One finished request as a test sees it.
struct SimReply {
    bool finished = false;
    WPARAM error = -2;
    uint32_t status = 0;
    QByteArray body;
    QList<QByteArray> records;
};

// Collects the outcome of one request on a channel.
class SimReceiver : public MessageWindow<QObject> {
public:
    SimReply reply;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_HTTP_RESULT)
            return 0;
        if (m.wParam == -1) {
            if (auto r = m.take<WHttpResult>())
                reply.records << r->data.left(r->length);
            return 0;
        }
        auto* ch = reinterpret_cast<WHttpRequest*>(m.lParam);
        WHttpClose(ch);
        reply.finished = true;
        reply.error = m.wParam;
        reply.status = ch->status;
        if (ch->replyBuffer)
            reply.body = QByteArray(ch->replyBuffer.get(), ch->replyLength);
        return 0;
    }
};

// A request made by the test itself, waited for. Tests that drive the viewer's windows use a
// channel the windows don't (HttpTransfer) so the two never meet.
inline SimReply SimCall(WHttpRequest& channel, const QString& url, const QByteArray& form = {}) {
    SimReceiver rx;
    if (form.size() >= kFormBodySize) {
        // Status 0 for a form that doesn't fit: copying it would write past the channel.
        fprintf(stderr, "SimCall: a form of %lld bytes doesn't fit the channel\n",
                static_cast<long long>(form.size()));
        return rx.reply;
    }
    channel.notifyWindow = &rx;
    channel.formLength = static_cast<int>(form.size());
    memcpy(channel.formBody, form.constData(), static_cast<size_t>(form.size()));
    if (WHttpOpen(&channel, url) != 0)
        return rx.reply;
    WaitFor([&] { return rx.reply.finished; });
    return rx.reply;
}

// The cloud service simulator with the demo scenario, started for a test suite, and a viewer
// data folder (TAMSORIN_HOME) whose setup.ini points at it.
class CloudSim {
public:
    // extra: more simulator options (playable recordings: "--media-dir", DIR, "--make-media").
    bool Start(const QStringList& extra = {}) {
        if (!temp_.isValid())
            return false;
        const QString src = QStringLiteral(TAMSORIN_SOURCE_DIR);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), src + QStringLiteral("/tools"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("python3"),
            QStringList{QStringLiteral("-m"), QStringLiteral("cloudsim"),
                        QStringLiteral("--scenario"),
                        src + QStringLiteral("/tools/cloudsim/scenarios/demo.json"),
                        QStringLiteral("--state-dir"), temp_.path() + QStringLiteral("/sim"),
                        // Goes with this test even when it is killed (at a time-out, say) and never
                        // gets to Stop().
                        QStringLiteral("--watch-pid"),
                        QString::number(QCoreApplication::applicationPid())} +
                extra);
        if (!process_.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.startsWith("cloudsim ready ")) {
            if (!process_.canReadLine() &&
                !process_.waitForReadyRead(extra.isEmpty() ? 30000 : 180000))
                return false;
            line = process_.readLine().trimmed();
        }
        QFile f(QString::fromUtf8(line.mid(15)));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        info_ = QJsonDocument::fromJson(f.readAll()).object();

        // The viewer's data folder, with the simulator's service addresses and CA, and its map
        // tiles (no map page reaches the internet).
        home_ = temp_.path() + QStringLiteral("/home");
        qputenv("TAMSORIN_HOME", home_.toUtf8());
        InitFolders(QStringLiteral(TAMSORIN_PROGRAM_DIR));
        LoadSettings();  // the file paths
        for (const QString& section : {QStringLiteral("service"), QStringLiteral("map")}) {
            const QJsonObject keys = info_.value(section).toObject();
            for (auto it = keys.begin(); it != keys.end(); ++it) {
                WriteProfileString(section, it.key(), it.value().toString(), App().settingsPath);
            }
        }
        // Recordings go to a folder of this test's own: tests running side by side must not
        // share the desktop's videos folder.
        WriteProfileString(QStringLiteral("setup"), QStringLiteral("movepath"),
                           home_ + QStringLiteral("/videos"), App().settingsPath);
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

    qint64 Pid() const { return process_.processId(); }

    QString Url(const char* role) const {
        return info_.value(QStringLiteral("urls")).toObject().value(QLatin1String(role)).toString();
    }
    QString ControlUrl() const { return info_.value(QStringLiteral("control")).toString(); }

    // POST of a JSON body to a control path ("/control/account", ...); the reply's status.
    uint32_t Control(const char* path, const QByteArray& json,
                     WHttpRequest& channel = HttpTransfer) const {
        return SimCall(channel, ControlUrl() + QLatin1String(path), json).status;
    }

private:
    QTemporaryDir temp_;
    QProcess process_;
    QJsonObject info_;
    QString home_;
};

// Whether `secret` appears in `text` as it was sent or percent-encoded. Short values (the demo's
// cloud codes are four digits) count only as a whole member value or a quoted string, so that a
// time or a size in a trace line does not pass for one.
inline bool ContainsSecret(const QByteArray& text, const QByteArray& secret) {
    for (const QByteArray& form : {secret, QUrl::toPercentEncoding(QString::fromUtf8(secret))}) {
        if (form.size() >= 8) {
            if (text.contains(form))
                return true;
            continue;
        }
        for (qsizetype at = text.indexOf(form); at >= 0; at = text.indexOf(form, at + 1)) {
            const char before = at > 0 ? text[at - 1] : '\n';
            const qsizetype end = at + form.size();
            const char after = end < text.size() ? text[end] : '\n';
            if ((before == '=' || before == ':') &&
                !std::isalnum(static_cast<unsigned char>(after)))
                return true;
            if (before == '"' && after == '"')
                return true;
        }
    }
    return false;
}

// Fails the test when a secret the simulator was sent (passwords, tokens, logout ids, cloud codes,
// signatures, settings uploads), or one of `extra`, is in the viewer's trace log, setup.ini or
// registry store.
inline void ExpectNoSecretsWritten(const QString& controlUrl, const QList<QByteArray>& extra = {}) {
    WHttpRequest channel;
    if (!WHttpInitChannel(channel, 4096, 16 << 20)) {
        ADD_FAILURE() << "no request channel";
        return;
    }
    const SimReply reply = SimCall(channel, controlUrl + QStringLiteral("/control/secrets"));
    WHttpFree(channel);
    // A suite that never signed in sent none: then only `extra` is looked for.
    if (reply.status != 200) {
        ADD_FAILURE() << "the simulator did not name the secrets (status " << reply.status << ")";
        return;
    }
    QList<QByteArray> secrets = extra;
    for (const QJsonValue v : QJsonDocument::fromJson(reply.body).array())
        secrets << v.toString().toUtf8();
    for (const QString& path : {App().tracePath, App().settingsPath, RegistryStorePath()}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        for (const QByteArray& secret : secrets) {
            if (secret.isEmpty() || !ContainsSecret(text, secret))
                continue;
            // The line it is on, the secret itself left out, says which trace let it through.
            qsizetype at = text.indexOf(secret);
            if (at < 0)
                at = text.indexOf(QUrl::toPercentEncoding(QString::fromUtf8(secret)));
            const qsizetype from = at < 0 ? 0 : text.lastIndexOf('\n', at) + 1;
            QByteArray line = text.mid(from, text.indexOf('\n', from) - from).left(300);
            line.replace(secret, "<secret>");
            ADD_FAILURE() << path.toStdString()
                          << " holds a secret that was sent, in: " << line.toStdString();
        }
    }
}

// One simulator and the request channels for a whole test program.
inline bool StartSuiteSim(CloudSim*& sim, const QStringList& extra = {}) {
    sim = new CloudSim;
    return sim->Start(extra) && WHttpInit();
}

inline void StopSuiteSim(CloudSim*& sim) {
    if (sim && !sim->ControlUrl().isEmpty())
        ExpectNoSecretsWritten(sim->ControlUrl());
    WHttpFree(HttpMain);
    WHttpFree(HttpTransfer);
    WHttpFree(HttpMap);
    delete sim;
    sim = nullptr;
}
