/*
 * Formats RTMP trace lines for the program's log and reads the CA file setting, returned in the
 * local 8-bit encoding.
 */
#include "RtmpLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "settings/IniFile.h"
#include "settings/Settings.h"

void RtmpTrace(const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass works on a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        va_end(args);
        return;
    }
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Passed as an argument, so percent signs in the text are not read as formats.
    Trace(function, line, "%s", text.data());
}

std::string RtmpCaFileSetting() {
    if (App().settingsPath.isEmpty())
        return std::string();
    return ReadProfileString(QStringLiteral("service"), QStringLiteral("ca_file"), QString(),
                             App().settingsPath)
        .toLocal8Bit()
        .toStdString();
}
