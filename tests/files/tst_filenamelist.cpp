/*
 * Checks the order, filtering and naming rules of the recording list, and how a local folder is
 * scanned and cleared of a recording. The order cases send the same names through FileNameList one
 * at a time and in bulk and read entries() back, so both ways of inserting are held to one
 * expected order. The folder cases put empty files into a temporary directory, run the scan or the
 * deletion on it and compare sorted file names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "files/FileNameList.h"
#include "files/LocalFolder.h"

namespace {

// Keeps the list's own order, so a comparison checks the order as well as the content.
QStringList Names(const FileNameList& list) {
    QStringList out;
    for (const FileEntry& e : list.entries())
        out << e.name;
    return out;
}

// Empty parts are skipped, so an empty text gives an empty list: that is how a deletion case says
// that no file stays.
QStringList Split(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Names arriving one by one, and the list they make.
TEST(FileNameList, NewestFirstShorterFirstArrivalOrderOnTies) {
    // The greater stamp is listed first, so "a_N" leads "B_N" because 'a' (97) is above 'B' (66).
    // Within one stamp the shorter name leads, and equal lengths keep their arrival order. A name
    // that arrives twice is listed twice.
    const struct {
        const char* arriving;
        const char* listed;
    } cases[] = {
        {"20161115_093012_N 20161115_093012_NF", "20161115_093012_N 20161115_093012_NF"},
        {"20161115_093012_NF 20161115_093012_N", "20161115_093012_N 20161115_093012_NF"},
        {"20161115_093012_NR 20161115_093012_NF", "20161115_093012_NR 20161115_093012_NF"},
        {"20161114_000000_N 20161116_000000_N 20161115_000000_N",
         "20161116_000000_N 20161115_000000_N 20161114_000000_N"},
        // Only the stamp orders: the type letters do not.
        {"20161115_093012_EF 20161115_093013_NF 20161115_093012_MF",
         "20161115_093013_NF 20161115_093012_EF 20161115_093012_MF"},
        // A clash number lengthens the name: after the plain one of the same stamp.
        {"20161115_093012(1)_NF 20161115_093012_NF 20161115_093012_NR",
         "20161115_093012_NF 20161115_093012_NR 20161115_093012(1)_NF"},
        // Ordinal comparison: upper case sorts before lower case.
        {"a_N B_N", "a_N B_N"},
        {"20161115_093012_NF 20161115_093012_NF", "20161115_093012_NF 20161115_093012_NF"},
    };
    for (const auto& c : cases) {
        FileNameList list;
        for (const QString& n : Split(c.arriving))
            list.Insert(n);
        EXPECT_EQ(Names(list), Split(c.listed)) << c.arriving;

        // The same arrivals in one call. A sort that is not stable could swap _EF and _MF of one
        // stamp here.
        FileNameList bulk;
        std::vector<FileEntry> entries;
        for (const QString& n : Split(c.arriving))
            entries.push_back({n, QString()});
        bulk.InsertAll(entries);
        EXPECT_EQ(Names(bulk), Split(c.listed)) << "all at once: " << c.arriving;
    }
}

// The bulk insertion must give exactly what one-by-one insertion gives, also into a list that
// already holds names, with many equal stamps and equal lengths and the extras kept in step.
TEST(FileNameList, BulkInsertMatchesInsertingOneByOne) {
    std::mt19937 random(20161115);
    const char* kinds[] = {"_N", "_NF", "_NR", "_E", "_EF", "(1)_NF", "(12)_PR", "_X"};
    auto randomName = [&] {
        // Days 10 to 12 and seconds 10 to 13 give 12 stamps, and with 8 endings 96 possible names.
        // A round draws 230, so duplicates are certain.
        return QStringLiteral("201611%1_0930%2").arg(10 + random() % 3).arg(10 + random() % 4) +
               QLatin1String(kinds[random() % std::size(kinds)]);
    };
    for (int round = 0; round < 20; ++round) {
        FileNameList one;
        FileNameList bulk;
        for (int i = 0; i < 30; ++i) {
            const QString n = randomName();
            // The extra numbers the arrivals, "0" to "29" here and "x0" to "x199" below. Two equal
            // names in swapped places therefore still show up as a difference.
            one.Insert(n, QString::number(i));
            bulk.Insert(n, QString::number(i));
        }
        std::vector<FileEntry> more;
        for (int i = 0; i < 200; ++i) {
            const QString n = randomName();
            more.push_back({n, QStringLiteral("x%1").arg(i)});
            one.Insert(n, QStringLiteral("x%1").arg(i));
        }
        bulk.InsertAll(more);
        // Must stop the test on a mismatch, because the loop below reads both lists up to the size
        // of the first.
        ASSERT_EQ(one.size(), bulk.size());
        for (int i = 0; i < one.size(); ++i) {
            ASSERT_EQ(one.at(i).name, bulk.at(i).name) << "round " << round << " row " << i;
            ASSERT_EQ(one.at(i).extra, bulk.at(i).extra) << "round " << round << " row " << i;
        }
    }
}

TEST(FileNameList, FilterDecidesRowsAndIcons) {
    // Filter buttons F R N E P M; expected icon or -1 (hidden).
    const struct {
        const char* name;
        const char* off;  // filter letters switched off
        // A rear letter adds 4 to the icon of the type (N is 2, NR is 6), while a front letter
        // changes nothing. Names without a lens letter ignore the F and R buttons: _N stays with
        // both off.
        int image;
    } cases[] = {
        {"20161115_093012_N", "", 2},    {"20161115_093012_P", "", 3},
        {"20161115_093012_E", "", 4},    {"20161115_093012_M", "", 5},
        {"20161115_093012_NF", "", 2},   {"20161115_093012_NR", "", 6},
        {"20161115_093012_PR", "", 7},   {"20161115_093012_ER", "", 8},
        {"20161115_093012_MR", "", 9},   {"20161115_093012_nr", "", 6},
        {"20161115_093012_NF", "F", -1}, {"20161115_093012_N", "F", 2},
        {"20161115_093012_NR", "F", 6},  {"20161115_093012_NR", "R", -1},
        {"20161115_093012_N", "FR", 2},  {"20161115_093012_NF", "N", -1},
        {"20161115_093012_N", "N", -1},  {"20161115_093012_EF", "N", 4},
        {"20161115_093012_E", "E", -1},  {"20161115_093012_PF", "P", -1},
        {"20161115_093012_MR", "M", -1}, {"20161115_093012_XF", "", -1},
        {"20161115_093012_X", "", -1},   {"F", "", -1},
    };
    // The position of a letter is its index in filter.on, so this order must match the filter's. A
    // letter outside these six would give -1.
    const QString letters = QStringLiteral("FRNEPM");
    for (const auto& c : cases) {
        FileFilter filter;
        for (const QChar off : QString::fromLatin1(c.off))
            filter.on[letters.indexOf(off)] = false;
        EXPECT_EQ(filter.RowImage(QString::fromLatin1(c.name)), c.image)
            << c.name << " with " << c.off << " off";
    }

    FileNameList list;
    for (const QString& n : Split("20161115_093012_NF 20161115_093012_N 20161115_093012_XF "
                                  "20161115_093012_NR"))
        list.Insert(n);
    FileFilter noFront;
    noFront.on[FileFilter::kFront] = false;
    // A row's index points into the unfiltered list, not into the rows. The list holds N, NF, XF,
    // NR; NF goes by the filter and XF by its unlisted type, so the rows carry 0 and 3.
    const std::vector<FileRow> rows = FilterRows(list, noFront);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(list.at(rows[0].index).name, QStringLiteral("20161115_093012_N"));
    EXPECT_EQ(list.at(rows[1].index).name, QStringLiteral("20161115_093012_NR"));
    EXPECT_EQ(rows[1].image, 6);
}

TEST(FileNameList, ListedNames) {
    const struct {
        QString file;
        bool listed;
        const char* name;
    } cases[] = {
        {QStringLiteral("20161115_093012_NF.mp4"), true, "20161115_093012_NF"},
        {QStringLiteral("20161115_093012_NF.MP4"), true, "20161115_093012_NF"},
        {QStringLiteral("20161115_093012_NF.Mp4"), true, "20161115_093012_NF"},
        {QStringLiteral("20161115_093012_NF.gps"), false, ""},
        {QStringLiteral("20161115_093012_NF.mp4.part"), false, ""},
        {QStringLiteral(".mp4"), false, ""},
        {QStringLiteral("mp4"), false, ""},
        {QStringLiteral("../20161115_093012_NF.mp4"), false, ""},
        {QStringLiteral("x/20161115_093012_NF.mp4"), false, ""},
        {QStringLiteral("20161115_093012_NF\r.mp4"), false, ""},
        {QString(70, u'1') + QStringLiteral(".mp4"), false, ""},
    };
    for (const auto& c : cases) {
        QString name;
        EXPECT_EQ(ListedName(c.file, name, "test"), c.listed) << c.file.toStdString();
        // What a refused file leaves in the name is not checked.
        if (c.listed)
            EXPECT_EQ(name, QString::fromLatin1(c.name));
    }
}

// Creates an empty file. The assertion leaves only this function, so after a failure the caller
// runs on with the test already marked as failed.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Folders are left out. The sort is by character code, and expected lists must be written that
// way: '(' comes before '_', and "A_N.gps" before "A_NR.mp4".
QStringList FilesIn(const QString& folder) {
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    return files;
}

TEST(LocalFolder, ScanListsRecordingsOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* f : {"20161115_093012_NF.mp4", "20161115_093012_N.MP4",
                          "20161115_093012_N.gps", "notes.txt", "20161115_093012_NF.thm"})
        Touch(dir.filePath(QLatin1String(f)));
    // A folder with a recording's name must not be taken for a recording.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("20161116_000000_EF.mp4")));
    std::vector<FileEntry> found = ScanRecordingFolder(dir.path());
    QStringList names;
    for (const FileEntry& e : found)
        names << e.name;
    names.sort();
    EXPECT_EQ(names, Split("20161115_093012_N 20161115_093012_NF"));
    EXPECT_TRUE(ScanRecordingFolder(dir.path() + QStringLiteral("/missing")).empty());
}

// Deleting one recording: which of the files in the folder stay.
TEST(LocalFolder, DeleteKeepsSharedTracksForTheOtherLens) {
    // The tracks .gps and .3gf carry the name without the lens letter and go only when the other
    // lens has no .mp4 left. A thumbnail does not count: with only A_NF.thm beside it, deleting
    // A_NR takes A_N.gps too and leaves that picture.
    const struct {
        const char* what;
        const char* present;
        const char* deleted;
        const char* staying;
    } cases[] = {
        {"front whose rear stays", "A_NF.mp4 A_NF.thm A_NR.mp4 A_NR.thm A_N.gps A_N.3gf", "A_NF",
         "A_N.3gf A_N.gps A_NR.mp4 A_NR.thm"},
        {"rear whose front stays", "A_NF.mp4 A_NF.thm A_NR.mp4 A_NR.thm A_N.gps A_N.3gf", "A_NR",
         "A_N.3gf A_N.gps A_NF.mp4 A_NF.thm"},
        {"front alone", "A_NF.mp4 A_NF.thm A_N.gps A_N.3gf B_N.gps", "A_NF", "B_N.gps"},
        {"no lens", "A_E.mp4 A_E.thm A_E.gps A_E.3gf", "A_E", ""},
        {"sibling's picture only", "A_NR.mp4 A_NF.thm A_N.gps", "A_NR", "A_NF.thm"},
        {"missing companions", "A_NF.mp4", "A_NF", ""},
        {"clash numbers", "A(1)_NF.mp4 A(1)_NR.mp4 A(1)_N.gps A_NR.mp4", "A(1)_NF",
         "A(1)_N.gps A(1)_NR.mp4 A_NR.mp4"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const QString& f : Split(c.present))
            Touch(dir.filePath(f));
        // Missing companions are no failure: a lone A_NF.mp4 also gives true.
        EXPECT_TRUE(DeleteLocalRecording(dir.path(), QString::fromLatin1(c.deleted)));
        EXPECT_EQ(FilesIn(dir.path()), Split(c.staying)) << c.what;
    }
}

TEST(LocalFolder, DeleteRefusesNamesThatLeaveTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("copies")));
    // These lie one level above the folder passed below, where "../A_NF" would lead if it were
    // simply joined to the path.
    Touch(dir.filePath(QStringLiteral("A_NF.mp4")));
    Touch(dir.filePath(QStringLiteral("A_N.gps")));
    const QString folder = dir.filePath(QStringLiteral("copies"));
    EXPECT_FALSE(DeleteLocalRecording(folder, QStringLiteral("../A_NF")));
    EXPECT_FALSE(DeleteLocalRecording(folder, QString()));
    EXPECT_EQ(FilesIn(dir.path()), Split("A_N.gps A_NF.mp4"));
}

}  // namespace
