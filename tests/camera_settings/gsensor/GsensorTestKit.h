#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "../../player/PlayerTestKit.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace gsensor_test {

inline bool WriteFile(const QString& path, const QByteArray& bytes = {}) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QString TraceText() {
    QFile f(App().tracePath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A recordings folder of the test's own as the copy-to-local folder, every message box answered
// and remembered, and a trace log of its own.
class GsensorFixture {
public:
    GsensorFixture() {
        App().movePath = dir_.path() + QStringLiteral("/videos");
        QDir().mkpath(App().movePath);
        App().tracePath = dir_.path() + QStringLiteral("/trace.txt");
        SetMessageResponder([this](const QString& text, int) {
            messages.append(text);
            return 1;  // IDOK
        });
    }
    ~GsensorFixture() {
        SetMessageResponder({});
        SetFolderPicker({});
    }
    QString folder() const { return App().movePath; }
    QString path(const QString& file) const { return folder() + QLatin1Char('/') + file; }

    QStringList messages;

private:
    QTemporaryDir dir_;
};

}  // namespace gsensor_test
