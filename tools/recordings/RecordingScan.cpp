/*
 * Turns a list of paths into a flat list of recordings, and tests whether a single one can be
 * read. Scanner looks up each path, descends into folders and takes their .mp4 files; device and
 * inode numbers in two sets keep a file or folder from being taken twice. What can't be read
 * becomes an entry with an error text, so the caller can report it and carry on with the others.
 */
#include "RecordingScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Ignores case, so REC.MP4 counts. The unsigned char parameter keeps bytes above 127 from reaching
// tolower as negative values.
bool HasMp4Extension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".mp4";
}

class Scanner {
public:
    std::vector<ScanEntry> entries;

    void addPath(const fs::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            entries.push_back({path, std::strerror(errno)});
            return;
        }
        // A file named outright is taken whatever its extension; the .mp4 filter applies only
        // inside folders.
        if (S_ISDIR(st.st_mode))
            addFolder(path, st);
        else
            addFile(path, st);
    }

private:
    std::set<FileId> folders_;
    std::set<FileId> files_;

    void addFile(const fs::path& path, const struct stat& st) {
        // The same file reached twice (a link, or named twice) is reported once.
        if (files_.insert({st.st_dev, st.st_ino}).second)
            entries.push_back({path, {}});
    }

    void addFolder(const fs::path& folder, const struct stat& st) {
        // Marked before its contents are read, so a link back to this folder met further down ends
        // here.
        if (!folders_.insert({st.st_dev, st.st_ino}).second)
            return;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            entries.push_back({folder, "can't read folder: " + ec.message()});
            return;
        }
        std::vector<fs::path> names;
        // A failed increment makes the iterator equal to the end and leaves ec set, so the names
        // found until then are still scanned.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path());
        }
        if (ec)
            entries.push_back({folder, "can't read folder: " + ec.message()});
        std::sort(names.begin(), names.end());
        for (const fs::path& p : names) {
            struct stat child {};
            if (::stat(p.c_str(), &child) != 0) {
                // A dangling link or a vanished file: only worth a word when it looks like a
                // recording.
                if (HasMp4Extension(p))
                    entries.push_back({p, std::strerror(errno)});
                continue;
            }
            if (S_ISDIR(child.st_mode))
                addFolder(p, child);
            else if (HasMp4Extension(p))
                addFile(p, child);
        }
    }
};

}  // namespace

std::vector<ScanEntry> CollectRecordings(const std::vector<fs::path>& paths) {
    Scanner scanner;
    for (const fs::path& p : paths)
        scanner.addPath(p);
    return std::move(scanner.entries);
}

std::string ReadableFileError(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    // Some files open but fail on the first read (I/O errors, special files that claim to be
    // regular); the walks below would take that for a short file.
    char head[8];
    const ssize_t n = ::read(fd, head, sizeof head);
    // close may change errno, so the read's is put aside first.
    const int readErrno = errno;
    ::close(fd);
    // An empty file reads 0 bytes and passes; only a failed read is reported.
    if (n < 0)
        return std::strerror(readErrno);
    return {};
}
