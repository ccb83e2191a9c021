#pragma once

#include <QJsonObject>
#include <QString>
#include <filesystem>

#include "crypto/CameraKeys.h"

// What happened to one file: fine (exit 0), not fine (1), or an error reading or writing it (2).
enum class Outcome { Fine, NotFine, Error };

struct FileReport {
    std::filesystem::path path;
    Outcome outcome = Outcome::Error;
    QString error;       // set with Outcome::Error
    QString summary;     // the text line after "PATH: "
    QJsonObject fields;  // command-specific JSON fields (verdicts, reasons, ...)
};

// The playability verdict of the box walk; the file is only read.
FileReport CheckRecording(const std::filesystem::path& path);

// The tamper check of the recording and its .3gf and .gps companions.
FileReport VerifyRecordingFile(const std::filesystem::path& path, const CameraKeys& keys);

// The recovery of a recording that isn't playable. Without inPlace it works on a copy that
// becomes NAME.recovered.mp4 beside the original only once recovered; an existing file of that
// name is never replaced.
FileReport RepairRecording(const std::filesystem::path& path, bool inPlace);

// The name of the repaired copy of path.
std::filesystem::path RecoveredCopyPath(const std::filesystem::path& path);

// The texts the viewer shows for a verdict: "verified", "Invalid", "Fail".
const char* VerdictText(int verdict);
