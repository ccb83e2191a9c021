#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

#include "camera_settings/config/CameraConfig.h"

// The camera's config.ini during one settings session: the file as the camera sent it, the
// working copy on disk, reading it into a CameraConfig and writing a CameraConfig back into it.
//
// Every save starts again from the camera's file as it arrived, so a second save in the same
// session still carries every key the camera sent, not only the program's own. The working copy
// is written at each save, read back for the upload and then deleted.
//
// Trace lines go under the settings editor's method names ("CSetFwDlg::SaveIni", ...), as the
// editor is what calls these. UI thread only.
class CameraConfigFile {
public:
    // Working copy at WorkingCopyPath().
    CameraConfigFile();
    explicit CameraConfigFile(QString workingCopyPath);

    // Stores the camera's reply from the first "[Tab1]" on (what precedes it is dropped) and
    // writes the working copy. 0, with a trace line and no working copy, when the reply holds no
    // "[Tab1]" or the working copy can't be written; 1 otherwise.
    int StoreConfigFile(const QByteArray& reply);

    // Reads the working copy into config (every field; missing keys take their defaults: 0,
    // RearRec/RearLED kNoFeature, sta2_ssid kOneHotspot). Passwords are deciphered; a value that
    // is not 64 hex digits gives an empty password. 0 when the working copy can't be read (the
    // record then holds the defaults), 1 otherwise.
    int LoadIni(CameraConfig& config) const;

    // Writes config into the camera's file and returns the upload text (MakeUploadText of the
    // result). Keys the record doesn't hold, or that the camera lacks (no rear camera, one
    // hotspot, no proximity sensor by model and version), stay as they were. A password the
    // file held in a form that doesn't decipher stays as it was while the plain field is empty.
    // Empty, with a trace line and nothing to send, when no file was stored, a text value to be
    // written holds CR, LF or a zero byte, or the working copy can't be written or read.
    QByteArray SaveIni(const CameraConfig& config, std::string_view model, double version) const;

    bool HasCameraFile() const { return hasFile_; }
    // The camera's file from "[Tab1]" on, as stored.
    const QByteArray& CameraFile() const { return cameraFile_; }
    const QString& WorkingCopy() const { return path_; }

private:
    QString path_;
    QByteArray cameraFile_;
    bool hasFile_ = false;
};

// config.ini in the folder of the files the program writes (App().dataFolder, TAMSORIN_HOME).
QString WorkingCopyPath();

// Base64 (RFC 4648, padded, no line breaks) of the file's bytes and one zero byte after them,
// percent-encoded with UrlEncodeA for the query.
QByteArray MakeUploadText(const QByteArray& fileBytes);
