#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The rules of a batch transfer that need no window: which files a row moves, and what a reply
// does to the row and to the batch.

enum class TransferMode { CameraToLocal = 0, CloudToLocal = 1, CameraToCloud = 2, DeleteCloud = 3 };

inline bool IsDownload(TransferMode mode) {
    return mode == TransferMode::CameraToLocal || mode == TransferMode::CloudToLocal;
}

// A row of the list the batch was started from.
struct SourceRow {
    QString name;
    bool checked = false;
};

// How many files a row moves: 4 (recording, thumbnail and the two tracks) or 2 when the tracks
// it shares with its other lens are moved with that one. Downloads fetch them with the front
// file when both lenses are in the batch; a cloud deletion removes them with the front file of a
// pair deleted together, or with a file whose other lens is not listed.
int FilesOfRow(TransferMode mode, const QString& name, const QStringList& batchRows,
               const std::vector<SourceRow>& sourceRows);

// Which request a reply answers.
enum class TransferStep {
    Address,           // the recording's download address (ticket or presigned address)
    Content,           // the recording's bytes
    CompanionAddress,  // a companion's presigned address
    Companion,         // a companion's bytes
    Copy,              // camera to cloud
    Delete,            // one cloud file
};

struct TransferVerdict {
    enum Kind {
        Proceed,           // 200: go on with the row
        RowFails,          // the row shows rowText and counts as failed
        CompanionMissing,  // the companion is left out; the row goes on
        SignOut,           // another sign-in took the account: message, then the dialog ends
        Stop,              // message; nothing further is requested
    };
    Kind kind = Proceed;
    const char* rowText = nullptr;  // language key (section message), or literal when literal
    bool literal = false;
    const char* message = nullptr;  // message box key (section message)
};

// What a finished request (engine error, HTTP status) does. writeFault: the engine's error was
// the target file failing.
TransferVerdict JudgeTransferReply(TransferMode mode, TransferStep step, uint32_t error,
                                   uint32_t status, bool writeFault);
