#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The files a command works on: each path given as it is, every .mp4 under a folder (subfolders
// included, in name order). A folder is entered once however many links lead to it, so a link
// back to a parent ends rather than loops.
struct ScanEntry {
    std::filesystem::path path;
    std::string error;  // non-empty: the path or folder can't be read
};

std::vector<ScanEntry> CollectRecordings(const std::vector<std::filesystem::path>& paths);

// Empty when path is a regular file whose first bytes can be read; otherwise what stops it.
// Never opens anything but a regular file, so a FIFO or device can't block the run.
std::string ReadableFileError(const std::filesystem::path& path);
