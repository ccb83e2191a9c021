#pragma once

#include <QString>

#include "map/track/GpsTrack.h"

class QWidget;

// "Export GPS track...": asks where to save a recording's track (through PickSaveFile, so tests
// answer it) with the GPX and KML filters, starting at the recordings folder under the
// recording's name, and writes it. A track without timed fixes and a failed write are shown in
// a message box. Returns the path written, empty when nothing was. UI thread.
QString ExportTrackWithPrompt(QWidget* parent, const GpsTrack& track, const QString& recordingName);
