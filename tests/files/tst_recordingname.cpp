/*
 * Pins down how a recording's name is read: the lens and type letters at its end, the track and
 * sibling names derived from them, the stamp in front, and which names may become part of a path.
 * One table drives the five letter and name functions together, so each row shows how their
 * results fit for the same name; the path rule has its own table.
 */
#include <gtest/gtest.h>

#include <QString>

#include "service/RecordingName.h"

namespace {

struct NameCase {
    const char* name;
    // Zero is turned into a null QChar for the comparison, which is what the functions return when
    // the letter is absent.
    char16_t direction;  // 0 = none
    char16_t type;       // 0 = none
    const char* track;
    const char* sibling;
    bool listed;
};

// Track and sibling are worked out even for types that are not listed: _XF gives _X and _XR. A
// name without a lens letter is its own track name and has an empty sibling.
const NameCase kNames[] = {
    {"20161115_093012_NF", u'F', u'N', "20161115_093012_N", "20161115_093012_NR", true},
    {"20161115_093012_ER", u'R', u'E', "20161115_093012_E", "20161115_093012_EF", true},
    {"20161115_093012_N", 0, u'N', "20161115_093012_N", "", true},
    {"20161115_093012_M", 0, u'M', "20161115_093012_M", "", true},
    // A local copy that clashed still reads by its last two characters.
    {"20161115_093012(1)_PF", u'F', u'P', "20161115_093012(1)_P", "20161115_093012(1)_PR", true},
    // Lower case: letters compare in upper case, the sibling keeps the name's case.
    {"20161115_093012_nr", u'R', u'N', "20161115_093012_n", "20161115_093012_nf", true},
    {"20161115_093012_XF", u'F', u'X', "20161115_093012_X", "20161115_093012_XR", false},
    {"20161115_093012_F", u'F', u'_', "20161115_093012_", "20161115_093012_R", false},
    {"F", u'F', 0, "", "R", false},
    {"N", 0, u'N', "N", "", true},
    {"", 0, 0, "", "", false},
};

TEST(RecordingName, LettersTrackAndSibling) {
    for (const NameCase& c : kNames) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingDirection(name), c.direction ? QChar(c.direction) : QChar());
        EXPECT_EQ(RecordingType(name), c.type ? QChar(c.type) : QChar());
        EXPECT_EQ(TrackBaseName(name), QString::fromLatin1(c.track));
        EXPECT_EQ(SiblingName(name), QString::fromLatin1(c.sibling));
        EXPECT_EQ(IsListedType(RecordingType(name)), c.listed);
    }
    // The stamp is the first 15 characters, so the clash number drops out; a shorter name comes
    // back whole.
    EXPECT_EQ(RecordingStamp(u"20161115_093012(1)_NF"), u"20161115_093012");
    EXPECT_EQ(RecordingStamp(u"2016"), u"2016");
}

TEST(RecordingName, PlainNames) {
    const struct {
        // A QString, because a plain C string would end at the null character of the last case.
        // The length limit lies between 64 and 65 characters.
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("20161115_093012_NF"), true},
        {QStringLiteral("20161115_093012(1)_NF"), true},
        // Characters a request must encode are no danger to a path.
        {QStringLiteral("20161115 093012&+%_NF"), true},
        {QStringLiteral("\u00e9t\u00e9_N"), true},
        {QString(64, u'A'), true},
        {QString(65, u'A'), false},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a..b_NF"), false},
        {QStringLiteral("../20161115_093012_NF"), false},
        {QStringLiteral("sub/20161115_093012_NF"), false},
        {QStringLiteral("sub\\20161115_093012_NF"), false},
        {QStringLiteral("C:20161115_093012_NF"), false},
        {QStringLiteral("20161115_093012_N\tF"), false},
        {QStringLiteral("20161115_093012_NF\n"), false},
        {QStringLiteral("20161115_093012_NF\u007f"), false},
        {QStringLiteral("20161115_093012_NF\u0085"), false},
        {QString(QChar(0)) + QStringLiteral("_NF"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainRecordingName(c.name), c.plain) << c.name.toStdString();
}

}  // namespace
