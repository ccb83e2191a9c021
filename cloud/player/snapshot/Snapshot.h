#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "player/present/Picture.h"

class QPrinter;

// Saving and printing the paused picture. No widgets: the panel asks for the path and sets up
// the printer, then calls these on the UI thread.

struct Rgb24Image {
    int width = 0, height = 0;
    bool bgrBottomUp = false;
    std::vector<uint8_t> data;  // rows tightly packed, width * 3 bytes
};

// The player's picture (player/present/Picture.h, planar 4:2:0) as 24-bit colour: RGB top-down,
// or BGR bottom-up for BMP. Bicubic swscale. nullopt for an invalid picture.
std::optional<Rgb24Image> PictureToRgb24(const Picture& picture, bool bgrBottomUp);

// JPEG (libjpeg-turbo's jpeglib API, quality 100, baseline) when the path's extension is not
// exactly "bmp", else BMP (54-byte headers, rows padded to four bytes). Written under a temporary
// name and renamed. Traces "GetImage Failed.\n" / "Image File Open Failed.\n" (function
// "CDispCtrlDlg::OnBnClickedCapture"); false on failure.
bool SaveSnapshot(const QString& path, const Picture& picture);

// The caption time: the recording name's date and time (YYYYMMDD_HHMMSS...) plus the whole
// seconds of the position; "" when the name has no valid stamp. Format "yyyy-MM-dd HH:mm:ss".
QString CaptionText(const QString& recordingName, int64_t positionMs);

// Prints the picture with the caption onto an already set-up printer (document "TamsorinImage"):
// the picture fitted to the printable area at one scale, a little above its centre, the caption
// in 18-unit Arial just over its top-left corner. False and trace "Print Start Failed.\n"
// (function "CDispCtrlDlg::OnBnClickedPrint") when the page can't be started.
bool PrintSnapshot(QPrinter& printer, const Picture& picture, const QString& caption);
