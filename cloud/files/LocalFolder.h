#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "FileNameList.h"

// The copy-to-local folder as the local list sees it.

// The recordings ("*.mp4" files, any case; folders skipped) of the folder in name order; names
// that are not plain recording names are traced and left out.
std::vector<FileEntry> ScanRecordingFolder(const QString& folder);

// Deletes one recording with its companions. A front or rear file whose other lens is still in
// the folder keeps the shared ".gps" and ".3gf" for it. Missing files are no fault; any other
// file that can't be removed is traced. False when name is not a plain recording name.
bool DeleteLocalRecording(const QString& folder, const QString& name);

// The path a recording file named by the service takes in the folder:
// folder/<stamp>[(clash)]<rest of the name><ext>, "(n)" only when clash is above 0. Empty, with a
// trace line naming where, when the name is not a plain recording name, the extension is not a
// recording file's, or the path would lie outside the folder. Every file written under a name
// from the service gets its path here.
QString RecordingFilePath(const QString& folder, QStringView name, int ext, int clash,
                          const char* where);
