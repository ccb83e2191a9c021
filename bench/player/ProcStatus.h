#pragma once

#include <sys/resource.h>

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>

// A figure of /proc/self/status in KiB ("VmHWM:" the peak resident memory, "VmRSS:" now); 0
// unknown.
inline long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// User plus system CPU time of every thread of this process so far, in seconds.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Where this process's resident memory is now, summed by mapped file ("[anon]" for anonymous
// memory and the heap), largest first: "name KiB" lines, at most n of them.
inline QStringList ResidentByMapping(int n) {
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, long> kb;
    QString current;
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':')) {
            // "start-end perms offset dev inode [path]"
            const QString path = parts.size() >= 6 ? QString::fromLocal8Bit(parts[5]) : QString();
            current = path.isEmpty() || path == QLatin1String("[heap]")
                          ? QStringLiteral("[anon]")
                          : path.section(QLatin1Char('/'), -1);
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            kb[current] += parts[1].toLong();
        }
    }
    QList<QPair<long, QString>> sorted;
    for (auto it = kb.cbegin(); it != kb.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a > b; });
    QStringList out;
    for (int i = 0; i < n && i < sorted.size(); ++i)
        out << QStringLiteral("%1 %2").arg(sorted[i].second).arg(sorted[i].first);
    return out;
}
