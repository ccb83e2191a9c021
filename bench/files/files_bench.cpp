// Builds, sorts and filters the local list of a folder of recordings as the file list pane does,
// and times a peer over the same folder in the same run: Python's sorted() and a filter, and the
// shell's `ls | sort -r | grep`. Prints medians and ratios; asserts nothing.
//
//   tamsorin-files-bench --folder DIR [--runs N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/FileNameList.h"
#include "files/LocalFolder.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The list as the pane fills it: sorted insertion, then the rows the filters let through, each
// row's text in capitals. F off, as a user who hides the front lens.
int BuildAndFilter(const std::vector<FileEntry>& scanned, QStringList& rows) {
    FileNameList list;
    list.InsertAll(scanned);
    FileFilter filter;
    filter.on[FileFilter::kFront] = false;
    rows.clear();
    for (const FileRow& r : FilterRows(list, filter))
        rows << list.at(r.index).name.toUpper();
    return list.size();
}

// Same order (stamp descending, shorter first, stable) and the same filter in Python; prints
// the median milliseconds of the sort and filter alone, the folder read once before.
const char* kPython = R"PY(
import os, sys, time
folder, runs = sys.argv[1], int(sys.argv[2])
names = [f[:-4] for f in sorted(os.listdir(folder)) if f.lower().endswith(".mp4")]
def shown(n):
    u = n.upper()
    lens = u[-1] if u[-1] in "FR" else ""
    kind = u[-2] if lens else u[-1]
    return lens != "F" and kind in "NEPM"
times = []
for _ in range(runs):
    t = time.perf_counter()
    ordered = sorted(names, key=lambda n: (n[:15], -len(n)), reverse=True)
    rows = [n.upper() for n in ordered if shown(n)]
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("%.3f %d" % (times[len(times) // 2], len(rows)))
)PY";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folder;
    int runs = 15;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--folder"))
            folder = args[++i];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: tamsorin-files-bench --folder DIR [--runs N]\n");
        return 2;
    }

    std::vector<double> readMs, oursMs, oursWholeMs;
    QStringList rows;
    int listed = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const std::vector<FileEntry> scanned = ScanRecordingFolder(folder);
        const double read = t.nsecsElapsed() / 1e6;
        t.restart();
        listed = BuildAndFilter(scanned, rows);
        const double build = t.nsecsElapsed() / 1e6;
        readMs.push_back(read);
        oursMs.push_back(build);
        oursWholeMs.push_back(read + build);
    }

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kPython), folder, QString::number(runs)});
    python.waitForFinished(300000);
    const QList<QByteArray> pyOut = python.readAllStandardOutput().trimmed().split(' ');
    const double pyMs = pyOut.value(0).toDouble();
    const int pyRows = pyOut.value(1).toInt();

    // The shell pipeline reads the folder too: compared with our read + build.
    std::vector<double> shellMs;
    const QString pipeline =
        QStringLiteral("ls '%1' | grep -i '\\.mp4$' | sort -r | grep -v 'F\\.mp4$' | wc -l")
            .arg(folder);
    for (int run = 0; run < runs; ++run) {
        QProcess sh;
        QElapsedTimer t;
        t.start();
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), pipeline});
        sh.waitForFinished(60000);
        shellMs.push_back(t.nsecsElapsed() / 1e6);
    }

    const double ours = Median(oursMs);
    const double whole = Median(oursWholeMs);
    std::printf("recordings listed:                 %d (%lld rows shown with F off)\n", listed,
                static_cast<long long>(rows.size()));
    std::printf("read the folder (ours):            %8.2f ms median of %d\n", Median(readMs), runs);
    std::printf("build, sort, filter (ours):        %8.2f ms median   (target < 50 ms)\n", ours);
    std::printf("sorted() + filter (python3):       %8.2f ms median   (%d rows)\n", pyMs, pyRows);
    std::printf("  ratio python / ours:             %8.2f\n", ours > 0 ? pyMs / ours : 0.0);
    std::printf("read + build + filter (ours):      %8.2f ms median\n", whole);
    std::printf("ls | sort -r | grep (shell):       %8.2f ms median (process start included)\n",
                Median(shellMs));
    std::printf("  ratio shell / ours:              %8.2f\n",
                whole > 0 ? Median(shellMs) / whole : 0.0);
    if (pyRows != rows.size())
        std::printf("note: python shows %d rows, ours %lld\n", pyRows,
                    static_cast<long long>(rows.size()));
    return 0;
}
