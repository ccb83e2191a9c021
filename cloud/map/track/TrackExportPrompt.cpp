/*
 * Turns a recording's track into a file the user picks: it gathers the points, asks for a path,
 * settles the format from the path or else from the chosen filter, and hands all of it to
 * ExportTrack. Every way out but success returns an empty string, and a cancelled dialog does so
 * without a message.
 */
#include "map/track/TrackExportPrompt.h"

#include <QDir>

#include "map/track/TrackExport.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace {

const char* const kGpxFilter = "GPX 1.1 (*.gpx)";
const char* const kKmlFilter = "KML (*.kml)";

}  // namespace

QString ExportTrackWithPrompt(QWidget* parent, const GpsTrack& track,
                              const QString& recordingName) {
    const std::vector<TrackPoint> points = TrackPointsOf(track);
    // Checked before the dialog, so the user isn't asked for a name when there is nothing to
    // write.
    if (points.empty()) {
        ShowMessage(parent, GetText(QStringLiteral("export_gps_no_time"), kMessage));
        return {};
    }
    QString filter = QString::fromLatin1(kGpxFilter);
    const QString start = App().movePath + QLatin1Char('/') + recordingName + QLatin1String(".gpx");
    QString path = PickSaveFile(
        parent, GetText(QStringLiteral("export_gps_track"), kLable), start,
        QStringLiteral("%1;;%2").arg(QLatin1String(kGpxFilter), QLatin1String(kKmlFilter)),
        &filter);
    if (path.isEmpty())
        return {};
    // A format read from the path wins; the filter counts only when the path gives none.
    std::optional<TrackFormat> format = TrackFormatOf(path);
    if (!format) {
        // A name typed without the suffix gets the one of the filter it was typed under.
        format = filter == QLatin1String(kKmlFilter) ? TrackFormat::Kml : TrackFormat::Gpx;
        path += *format == TrackFormat::Kml ? QLatin1String(".kml") : QLatin1String(".gpx");
    }
    switch (ExportTrack(points, *format, recordingName, path)) {
        case TrackExportError::None:
            return path;
        case TrackExportError::NoTimedPoints:
            ShowMessage(parent, GetText(QStringLiteral("export_gps_no_time"), kMessage));
            return {};
        // Both leave the switch for the shared message below, which names the path.
        case TrackExportError::OpenFailed:
        case TrackExportError::WriteFailed:
            break;
    }
    ShowMessage(parent, GetText(QStringLiteral("export_gps_fail"), kMessage)
                            .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)));
    return {};
}
