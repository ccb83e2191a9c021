#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A stretch of a recording saved as a recording of its own: the MP4 remuxed from the key frame at
// or before the start to the end (stream copy, sound too, time stamps from 0) and its .gps and
// .3gf companions cut to the same stretch. Plain C++ with FFmpeg and Qt Core, no widgets; runs
// on whichever thread calls it.
//
// Every file goes to a temporary name in the target's folder first and is renamed only when all
// of them are complete, so a failure never leaves anything under a final name.

struct ClipRequest {
    std::filesystem::path source;  // the recording's MP4 (a local file or a player's copy)
    // The recording's name ("20161115_093012_NF"): its stamp places the .gps lines, which carry
    // absolute times. Without a stamp the track's first line stands for the start.
    std::string recordingName;
    int64_t startMs = 0;           // from the start of the recording
    int64_t endMs = -1;            // the last picture wanted; < 0: to the end
    std::filesystem::path target;  // the new MP4
    // The companions' content; nullopt: the recording has none, so none is written.
    std::optional<std::string> gps;
    std::optional<std::string> gsensor;
};

struct ClipResult {
    bool ok = false;
    std::string error;       // why not, for the user and the trace log
    int64_t startMs = 0;     // the key frame the clip really starts at, in the recording
    int64_t durationMs = 0;  // of the clip's pictures
    std::vector<std::filesystem::path> written;  // final paths: MP4 first, then .gps, .3gf
};

ClipResult ClipExport(const ClipRequest& request);

// What ClipExport would cut, without writing: ok, startMs and durationMs of the result, or the
// error. Reads the recording's packets once (no decoding).
ClipResult PlanClip(const std::filesystem::path& source, int64_t startMs, int64_t endMs);

// The .gps lines whose stamp lies in [fromStampMs, toStampMs], unchanged and in order; lines
// without a readable "[ms]" stamp are dropped.
std::string CutGpsTrack(std::string_view text, int64_t fromStampMs, int64_t toStampMs);

// The .3gf records whose time lies in [fromMs, toMs] of the recording, their time made relative
// to fromMs; a trailing incomplete record is dropped.
std::string CutGsensorTrack(std::string_view data, int64_t fromMs, int64_t toMs);

// The stamp of a recording name read as the .gps lines read theirs (calendar fields as UTC),
// ms since 1970; nullopt when the name has no valid "YYYYMMDD_HHMMSS" stamp.
std::optional<int64_t> RecordingStampMs(std::string_view name);

// The name a clip starting startMs into the recording goes by: the stamp moved on by startMs
// to the nearest second, the rest kept (20161115_093012_NF at 11.96 s -> 20161115_093024_NF);
// a "(n)" of the original is dropped. An unstamped name gets "_clip" + the seconds instead.
QString ClipRecordingName(const QString& recordingName, int64_t startMs);

// folder/name.mp4, or with "(n)" after the stamp when the MP4 or one of its companions is taken.
QString FreeClipPath(const QString& folder, const QString& name);

// The companions' paths for an MP4 path: beside it, named without the lens letter.
std::filesystem::path CompanionPath(const std::filesystem::path& mp4, const char* extension);
