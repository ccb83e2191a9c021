/*
 * Keeps recording names newest first and works out which rows a filtered list shows. ListedName
 * turns a file name into a list name, Insert and InsertAll place entries by the one ordering in
 * ComesBefore, and FilterRows asks RowImage for each entry's icon. Rows hold indexes into the full
 * list, so they have to be built again after an insert or removal.
 */
#include "FileNameList.h"

#include <algorithm>
#include <iterator>

#include "service/RecordingName.h"
#include "settings/Settings.h"

bool ComesBefore(QStringView a, QStringView b) {
    const int order = RecordingStamp(a).compare(RecordingStamp(b), Qt::CaseSensitive);
    if (order != 0)
        return order > 0;
    return a.size() < b.size();
}

namespace {
bool EntryBefore(const FileEntry& a, const FileEntry& b) {
    return ComesBefore(a.name, b.name);
}
}  // namespace

// The list only ever grows by this rule, so it stays ordered and the first entry the new name
// goes before is found by bisection.
int FileNameList::Insert(QString name, QString extra) {
    FileEntry entry{std::move(name), std::move(extra)};
    // The upper bound lies past entries with an equal key, so a later arrival goes behind them.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, EntryBefore);
    const auto pos = entries_.insert(at, std::move(entry));
    return static_cast<int>(pos - entries_.begin());
}

void FileNameList::InsertAll(std::vector<FileEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), EntryBefore);
    std::vector<FileEntry> merged;
    merged.reserve(entries_.size() + entries.size());
    // std::merge takes from the first range on ties: names already listed stay ahead.
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
               std::back_inserter(merged), EntryBefore);
    // The merge has moved the strings out of entries_, so its old contents are unusable until
    // replaced here.
    entries_ = std::move(merged);
}

void FileNameList::RemoveAt(int index) {
    if (index >= 0 && index < size())
        entries_.erase(entries_.begin() + index);
}

int FileNameList::IndexOf(QStringView name) const {
    // A plain scan, since different names can share stamp and length and the list order cannot
    // tell them apart.
    for (int i = 0; i < size(); ++i) {
        if (at(i).name == name)
            return i;
    }
    return -1;
}

int FileFilter::RowImage(QStringView name) const {
    // Only F and R are checked against the lens filters; a name with another direction goes
    // straight to the type test.
    const QChar lens = RecordingDirection(name);
    if (lens == u'F' && !on[kFront])
        return -1;
    if (lens == u'R' && !on[kRear])
        return -1;
    int image = -1;
    switch (RecordingType(name).unicode()) {
        case u'N':
            image = on[kNormal] ? 2 : -1;
            break;
        case u'P':
            image = on[kParking] ? 3 : -1;
            break;
        case u'E':
            image = on[kEvent] ? 4 : -1;
            break;
        case u'M':
            image = on[kManual] ? 5 : -1;
            break;
        default:
            break;
    }
    // The guard keeps a hidden rear row hidden: -1 + 4 would give 3, the parking icon. A shown
    // rear parking row gets 3 + 4 = 7.
    if (image >= 0 && lens == u'R')
        image += 4;
    return image;
}

std::vector<FileRow> FilterRows(const FileNameList& list, const FileFilter& filter) {
    std::vector<FileRow> rows;
    rows.reserve(static_cast<size_t>(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const int image = filter.RowImage(list.at(i).name);
        if (image >= 0)
            rows.push_back({i, image});
    }
    return rows;
}

bool ListedName(QStringView fileName, QString& name, const char* where) {
    if (fileName.size() < 4 || fileName.right(4).compare(u".mp4", Qt::CaseInsensitive) != 0)
        return false;
    const QStringView base = fileName.chopped(4);
    if (!IsPlainRecordingName(base)) {
        // Control characters would break the trace line itself: shown as their code.
        QString shown;
        // A line feed is written as \x0a, and the cut at 80 characters bounds the trace line.
        for (const QChar c : fileName.left(80)) {
            if (c.category() == QChar::Other_Control)
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                shown += c;
        }
        Trace(where, __LINE__, "Refused file name \"%s\"\n", qUtf8Printable(shown));
        return false;
    }
    // Written only on success, so the caller's name is unchanged when the result is false.
    name = base.toString();
    return true;
}
