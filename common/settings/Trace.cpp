#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <QFile>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "settings/Settings.h"

namespace {

constexpr int kMessageSize = 1024;
constexpr int kFallbackSize = 2048;

// One writer at a time, so lines from player threads and request workers never interleave.
std::mutex traceMutex;

// vsnprintf cuts at a byte count; drop a UTF-8 sequence it left unfinished.
int trimPartialUtf8(const char* text, int length) {
    int start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) {
        return length;
    }
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    if (lead < 0xC0) {
        return length;  // plain ASCII before the continuation bytes, nothing to trim
    }
    const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return length - (start - 1) < need ? start - 1 : length;
}

}  // namespace

void Trace(const char* function, int line, const char* format, ...) {
    if (!format) {
        return;
    }
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (written <= 0) {
        return;
    }
    int length = std::min(written, kMessageSize - 1);
    if (written >= kMessageSize) {
        length = trimPartialUtf8(message, length);
    }
    message[length] = '\0';
    if (length == 0) {
        return;
    }
    const char* name = function ? function : "";

    std::lock_guard<std::mutex> lock(traceMutex);
    const QString& path = App().tracePath;
#ifdef _WIN32
    std::FILE* file = path.isEmpty() ? nullptr : _wfopen(path.toStdWString().c_str(), L"a");
#else
    // The log can name the user's cameras and addresses: a new file is the owner's alone.
    std::FILE* file = nullptr;
    if (!path.isEmpty()) {
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        file = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (fd >= 0 && !file)
            ::close(fd);
    }
#endif
    if (file) {
        std::fprintf(file, "[%s(%d)] %s", name, line, message);
        std::fclose(file);
        return;
    }
    char fallback[kFallbackSize];
    std::snprintf(fallback, sizeof fallback, "[%s(%d)] %s", name, line, message);
    std::fputs(fallback, stderr);
}
