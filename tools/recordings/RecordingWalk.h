#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "RecordingCommands.h"
#include "mp4/Mp4Info.h"

// What the three commands share: the read-only walk and the words for its verdict.

QString FromPath(const std::filesystem::path& p);

// An Mp4Info released however the function ends, as the walk's callers must.
struct WalkedFile {
    Mp4Info info;
    uint64_t length = 0;
    WalkedFile() = default;
    WalkedFile(const WalkedFile&) = delete;
    WalkedFile& operator=(const WalkedFile&) = delete;
    ~WalkedFile() { FreeMp4Info(info); }
};

// The walk alone, read-only: no verdict is acted upon and nothing is recovered. False when the
// file can't be opened.
bool Walk(const std::filesystem::path& path, WalkedFile& w);

// Why the playability rule turned a walked file down; empty when it is playable.
QStringList PlayabilityReasons(const WalkedFile& w);

// Whether a file the viewer would play holds all the media its boxes and sample tables point
// at.
struct Completeness {
    bool truncated = false;  // a box or a track's sample data reaches past the end of the file
    bool damaged = false;    // a sample table can't be read
    QStringList reasons;
    bool whole() const { return !truncated && !damaged; }
};

// Reads the sample tables of the walked file at path; false when it can't be opened again.
bool JudgeCompleteness(const std::filesystem::path& path, const WalkedFile& w, Completeness& out);

// True when the walk found none of the boxes every MP4 has (or the file is too short for one).
bool NotAnMp4(const WalkedFile& w);

FileReport ErrorReport(const std::filesystem::path& path, const QString& error);

// " (a; b)" for reasons, nothing without.
QString Joined(const QStringList& reasons);
