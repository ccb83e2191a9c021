// tamsorin-recordings: the viewer's structure check, tamper check and recovery for many
// recordings at once, for scripts and for people without the desktop program.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RecordingCommands.h"
#include "RecordingScan.h"
#include "crypto/CameraKeys.h"
#include "map/track/GpsTrack.h"
#include "map/track/TrackExport.h"
#include "settings/Settings.h"

namespace {

// The values scripts rely on, worded in kHelp as well; change both together.
constexpr int kExitFine = 0;
constexpr int kExitNotFine = 1;
constexpr int kExitError = 2;

// Goes out through fputs, so a % in it would need no doubling. Commands and options are parsed by
// hand in main, which has to be kept in step with this text.
const char kHelp[] =
    "usage: tamsorin-recordings COMMAND [OPTIONS] PATH...\n"
    "\n"
    "Checks, verifies or repairs dash-camera recordings. Each PATH is a recording, or a folder\n"
    "whose .mp4 files (subfolders included) are all taken.\n"
    "\n"
    "Commands:\n"
    "  check    whether each recording is playable and whole: \"playable\", \"truncated\"\n"
    "           (media or boxes reach past the end of the file), \"damaged\" or \"not\n"
    "           playable\"; reads only\n"
    "  verify   the tamper check of each recording and its .3gf and .gps companions; prints\n"
    "           \"verified\", \"Invalid\" or \"Fail\" for .mp4, .3gf and .gps\n"
    "  repair   recovers each recording that is not playable into a copy NAME.recovered.mp4\n"
    "           beside it, leaving the original untouched; the copy gets its name only once\n"
    "           it is written and found playable and whole; an existing NAME.recovered.mp4 is\n"
    "           never replaced (the file is reported as an error); a file that can't be\n"
    "           repaired says why and nothing is written\n"
    "  gpx TRACK.gps OUT, kml TRACK.gps OUT\n"
    "           writes a .gps track as GPX 1.1 or KML with its fixes' UTC times; exit\n"
    "           status 1 when the track has no fix with a readable time (nothing written)\n"
    "\n"
    "Options:\n"
    "  --json      one JSON object per file and line on standard output\n"
    "  --in-place  (repair) recover the recording itself, as the viewer does\n"
    "  --quiet     no progress lines (\"file n of N\") on standard error\n"
    "  --help      this text\n"
    "\n"
    "Companions are found as the viewer finds them: the recording name without a trailing\n"
    "lens letter F or R, with .3gf and .gps. Camera key settings come from the viewer's\n"
    "setup.ini (in TAMSORIN_HOME when set, else the user's config folder).\n"
    "\n"
    "Exit status: 0 every file is fine (playable and whole; verified; whole or repaired), 1\n"
    "some file is not (truncated, damaged, not playable, not repaired), 2 a usage error or a\n"
    "file or folder that could not be read or written.\n"
    "See README.md beside the sources for the JSON fields.\n";

// The message goes through %s, so a % in a mistyped option isn't taken as a format. Usage errors
// share status 2 with unreadable files.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "tamsorin-recordings: %s\nTry 'tamsorin-recordings --help'.\n",
                 message.c_str());
    return kExitError;
}

QString PathText(const std::filesystem::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

void Print(const FileReport& r, bool json) {
    if (json) {
        // Starts from the command's own fields; path, ok and error are set afterwards and win over
        // fields of the same name.
        QJsonObject o = r.fields;
        o["path"] = PathText(r.path);
        o["ok"] = r.outcome == Outcome::Fine;
        if (r.outcome == Outcome::Error)
            o["error"] = r.error;
        // The compact form has no line breaks, so one object stays on one line and a script can
        // read the output line by line.
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    } else {
        std::fprintf(stdout, "%s: %s\n", qUtf8Printable(PathText(r.path)),
                     qUtf8Printable(r.summary));
    }
    // Flushed per file: into a pipe stdout is buffered, and a script would otherwise see nothing
    // of a long run until much later.
    std::fflush(stdout);
    // Errors go to stderr as well, so they stay visible when stdout is redirected. In text mode
    // the summary has already named them on stdout.
    if (r.outcome == Outcome::Error)
        std::fprintf(stderr, "tamsorin-recordings: %s: %s\n", qUtf8Printable(PathText(r.path)),
                     qUtf8Printable(r.error));
}

// gpx / kml: one track to one file, written under a temporary name and renamed when complete.
int ExportCommand(const std::string& command, const std::vector<std::filesystem::path>& paths) {
    const QString in = PathText(paths[0]), out = PathText(paths[1]);
    GpsTrack track;
    if (!ReadGpsTrackFile(in, track)) {
        std::fprintf(stderr, "tamsorin-recordings: %s: can't be read\n", qUtf8Printable(in));
        return kExitError;
    }
    // Drops the last extension only: trip.1.gps is named trip.1.
    const QString name = QFileInfo(in).completeBaseName();
    const TrackFormat format = command == "kml" ? TrackFormat::Kml : TrackFormat::Gpx;
    const std::vector<TrackPoint> points = TrackPointsOf(track);
    // NoTimedPoints is about the track and gives 1; the two file errors leave the switch for the
    // shared message and give 2.
    switch (ExportTrack(points, format, name, out)) {
        case TrackExportError::None:
            std::fprintf(stdout, "%s: %zu points\n", qUtf8Printable(out), points.size());
            return kExitFine;
        case TrackExportError::NoTimedPoints:
            std::fprintf(stderr, "tamsorin-recordings: %s: no GPS fix with a readable time\n",
                         qUtf8Printable(in));
            return kExitNotFine;
        case TrackExportError::OpenFailed:
        case TrackExportError::WriteFailed:
            break;
    }
    std::fprintf(stderr, "tamsorin-recordings: %s: can't be written\n", qUtf8Printable(out));
    return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The viewer's names, so the user's config folder (and its setup.ini) is the viewer's.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));

    std::string command;
    bool json = false, inPlace = false, quiet = false, optionsDone = false;
    std::vector<std::filesystem::path> paths;
    // Arguments are taken in order: --help ends the run as soon as it is met, but an unknown
    // option before it wins. Options may also follow the command or the paths.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!optionsDone && (a == "--help" || a == "-h")) {
            std::fputs(kHelp, stdout);
            return kExitFine;
        }
        // After -- everything is a plain argument, so a file named -x.mp4 can be given.
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a == "--json") {
            json = true;
        } else if (!optionsDone && a == "--in-place") {
            inPlace = true;
        } else if (!optionsDone && (a == "--quiet" || a == "-q")) {
            quiet = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            // A lone - doesn't get here: it counts as a command or path.
            return UsageError("unknown option " + a);
        } else if (command.empty()) {
            // The first argument that isn't an option is the command; the rest are paths.
            command = a;
        } else {
            paths.emplace_back(a);
        }
    }
    if (command.empty())
        return UsageError("no command given");
    const bool exportCommand = command == "gpx" || command == "kml";
    if (command != "check" && command != "verify" && command != "repair" && !exportCommand)
        return UsageError("unknown command " + command);
    // For an export the second path is the output, so a list of recordings makes no sense here,
    // and there are no per-file reports for --json to print.
    if (exportCommand && (paths.size() != 2 || json))
        return UsageError(command + " takes a .gps track and an output file");
    if (inPlace && command != "repair")
        return UsageError("--in-place goes with repair only");
    if (paths.empty())
        return UsageError("no recording or folder given");

    // The usage errors have all returned by now. The folders have to be set up first, since both
    // paths below are built from dataFolder.
    InitFolders(QCoreApplication::applicationDirPath());
    App().settingsPath = App().dataFolder + QStringLiteral("/setup.ini");
    // Trace lines of the MP4 code go where the viewer's go, not into this program's output.
    App().tracePath = App().dataFolder + QStringLiteral("/trace.txt");
    // An export leaves here: its paths are a track and an output, not recordings for
    // CollectRecordings.
    if (exportCommand)
        return ExportCommand(command, paths);
    CameraKeys keys;
    // Only verify needs the keys; for the other commands they stay default-constructed and unused.
    if (command == "verify")
        keys = LoadCameraKeys(App().settingsPath);

    // The whole list is collected before any file is handled, which gives the N of the progress
    // lines. With repair it also keeps copies written during the run from being picked up.
    const std::vector<ScanEntry> entries = CollectRecordings(paths);
    bool anyNotFine = false, anyError = false;
    const size_t total = entries.size();
    for (size_t n = 0; n < total; ++n) {
        const ScanEntry& e = entries[n];
        if (!quiet)
            std::fprintf(stderr, "file %zu of %zu: %s\n", n + 1, total, e.path.c_str());
        FileReport r;
        // The scan already failed on this entry; the command is skipped and the loop goes on with
        // the others.
        if (!e.error.empty()) {
            r.path = e.path;
            r.outcome = Outcome::Error;
            r.error = QString::fromLocal8Bit(e.error);
            r.summary = QStringLiteral("error: ") + r.error;
        } else if (command == "check") {
            r = CheckRecording(e.path);
        } else if (command == "verify") {
            r = VerifyRecordingFile(e.path, keys);
        } else {
            r = RepairRecording(e.path, inPlace);
        }
        Print(r, json);
        anyError |= r.outcome == Outcome::Error;
        anyNotFine |= r.outcome == Outcome::NotFine;
    }
    if (total == 0 && !quiet)
        std::fprintf(stderr, "tamsorin-recordings: no .mp4 file found\n");
    // An error outranks a file that isn't fine: the outcomes Fine, NotFine and Error together give
    // 2, not 1. No entries at all gives 0.
    return anyError ? kExitError : anyNotFine ? kExitNotFine : kExitFine;
}
