#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The names behind one recorded-file list, kept in list order, and the type and lens filters
// that decide which of them are shown. No widgets, so the lists can be measured and tested alone.

// One list entry: a recording name (".mp4" cut off) and, in the cloud list, its expiry text.
struct FileEntry {
    QString name;
    QString extra;
};

// List order, newest first: the 15-character stamps compared ordinally, greater first; among
// equal stamps the shorter name first. True when a goes strictly before b (equal keys keep the
// order they arrived in).
bool ComesBefore(QStringView a, QStringView b);

class FileNameList {
public:
    // Inserts before the first entry the name goes before, else at the end; the position.
    int Insert(QString name, QString extra = {});
    // The same result as inserting each entry in turn, in O(n log n): a stable sort of the new
    // entries merged after the equal ones already listed.
    void InsertAll(std::vector<FileEntry> entries);
    void RemoveAt(int index);
    void Clear() { entries_.clear(); }

    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    const FileEntry& at(int index) const { return entries_[static_cast<size_t>(index)]; }
    const std::vector<FileEntry>& entries() const { return entries_; }
    int IndexOf(QStringView name) const;

private:
    std::vector<FileEntry> entries_;
};

// The six filter buttons, in button order F R N E P M; all on at start.
struct FileFilter {
    enum Button { kFront = 0, kRear, kNormal, kEvent, kParking, kManual, kCount };
    bool on[kCount] = {true, true, true, true, true, true};

    // The row's type icon when the filters show the name (2 N, 3 P, 4 E, 5 M, 4 more for a rear
    // name); -1 when they hide it or its type is not one the lists show.
    int RowImage(QStringView name) const;
};

// A row of a filtered list: the entry it shows and its icon.
struct FileRow {
    int index;
    int image;
};
std::vector<FileRow> FilterRows(const FileNameList& list, const FileFilter& filter);

// The list name of a file name from the service or a folder: ".mp4" (any case) cut off. False
// for other files, and, with a trace line naming where, for a name that is not a plain recording
// name (it never becomes a path, an address or a row).
bool ListedName(QStringView fileName, QString& name, const char* where);
