/*
 * Types and pastes into a CVekEdit and compares the text that results under different filters and
 * length limits. Most of it is a table: TypedKeys sets up the field from an EditCase, sends its
 * keys in order through Press and checks the final text. The tests after the table cover pastes
 * that are only partly accepted, Shift+Insert and the navigation keys. The clipboard is shared by
 * the whole program, so each test that pastes fills it first.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "CVekEdit.h"

namespace {

// One key press: a character to type, or a key with modifiers.
struct Key {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    // When this isn't empty, Press sends it as a typed character and ignores key and mods.
    QString text;
};
Key Type(const char* utf8) {
    return {Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(utf8)};
}
Key Ctrl(Qt::Key k) {
    return {k, Qt::ControlModifier, {}};
}
const Key Backspace{Qt::Key_Backspace, Qt::NoModifier, {}};

// A null filter accepts every character and a limit of 0 means no limit. The start text goes in
// through setText before any key is pressed.
struct EditCase {
    const char* name;
    EditFilter filter;
    int limit;
    const char* start;
    bool selectAll;
    std::vector<Key> keys;
    const char* expect;
};

void Press(QLineEdit& e, const Key& k) {
    if (k.text.isEmpty()) {
        QTest::keyClick(&e, k.key, k.mods);
    } else {
        // Built by hand because the character may lie outside ASCII and have no key code of its
        // own. The press is enough, as a line edit inserts text on the press and not on the
        // release.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, k.text);
        QApplication::sendEvent(&e, &press);
    }
}

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, TypedKeys) {
    const EditCase& c = GetParam();
    // Set for every row, so that a paste that gets through is recognisable as "paste" in the
    // result.
    QGuiApplication::clipboard()->setText(QStringLiteral("paste"));
    CVekEdit e(1210, nullptr, c.limit, c.filter);
    e.setText(QString::fromUtf8(c.start));
    // Without the selection the cursor stands at the end after setText, so Backspace turns "abcd"
    // into "abc".
    if (c.selectAll)
        e.selectAll();
    for (const Key& k : c.keys)
        Press(e, k);
    EXPECT_EQ(e.text().toStdString(), c.expect);
}

using namespace EditFilters;
// At the limit a character is refused even if it would replace a selection: "abcd" fully selected
// stays "abcd" on x, while Backspace still empties it. Ctrl+A followed by x shows how the two
// printable filters differ. PrintableAscii blocks the shortcut, so x is appended and "ab" becomes
// "abx"; PrintableAsciiEditKeys lets it select, so x replaces everything.
INSTANTIATE_TEST_SUITE_P(
    CVekEdit, EditTable,
    ::testing::Values(
        EditCase{"LimitRefusesEvenWithSelection", nullptr, 4, "abcd", true, {Type("x")}, "abcd"},
        EditCase{"LimitLetsBackspaceThrough", nullptr, 4, "abcd", false, {Backspace}, "abc"},
        EditCase{"BackspaceDeletesSelectionAtLimit", nullptr, 4, "abcd", true, {Backspace}, ""},
        EditCase{
            "BelowLimitTakesOneMore", nullptr, 4, "abc", false, {Type("x"), Type("y")}, "abcx"},
        EditCase{"NoLimitNoFilter", nullptr, 0, "", false, {Type("\""), Type("é")}, "\"é"},
        EditCase{"PrintableTakesSpaceAndTilde",
                 PrintableAscii,
                 32,
                 "",
                 false,
                 {Type(" "), Type("~"), Type("A")},
                 " ~A"},
        EditCase{"PrintableRefusesNonAscii",
                 PrintableAscii,
                 32,
                 "a",
                 false,
                 {Type("é"), Type("한")},
                 "a"},
        EditCase{"PrintableRefusesSelectAll",
                 PrintableAscii,
                 32,
                 "ab",
                 false,
                 {Ctrl(Qt::Key_A), Type("x")},
                 "abx"},
        EditCase{"PrintableRefusesPaste", PrintableAscii, 32, "ab", false, {Ctrl(Qt::Key_V)}, "ab"},
        EditCase{"EditKeysSelectAll",
                 PrintableAsciiEditKeys,
                 32,
                 "ab",
                 false,
                 {Ctrl(Qt::Key_A), Type("x")},
                 "x"},
        EditCase{
            "EditKeysPaste", PrintableAsciiEditKeys, 32, "ab", false, {Ctrl(Qt::Key_V)}, "abpaste"},
        EditCase{"EditKeysStillRefusedAtLimit",
                 PrintableAsciiEditKeys,
                 2,
                 "ab",
                 false,
                 {Ctrl(Qt::Key_A), Type("x")},
                 "ab"},
        EditCase{"CameraNameRefusesQuoteAndBackslash",
                 CameraName,
                 30,
                 "",
                 false,
                 {Type("\""), Type("\\"), Type("a"), Type("한"), Type(" ")},
                 "a한 "},
        EditCase{"SettingsTextSymbols",
                 SettingsText,
                 20,
                 "",
                 false,
                 {Type("#"), Type("$"), Type("'"), Type("("), Type(")"), Type("+"), Type("-"),
                  Type("/"), Type(":"), Type(";"), Type("\\"), Type("_")},
                 "#$'()+-/:;\\_"},
        EditCase{"SettingsTextRefusesOthers",
                 SettingsText,
                 20,
                 "",
                 false,
                 {Type(" "), Type("!"), Type("\""), Type("."), Type("é"), Type("z"), Type("Z"),
                  Type("0")},
                 "zZ0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CVekEdit, PasteKeepsOnlyWhatTheFilterAndLimitAllow) {
    struct Row {
        EditFilter filter;
        int limit;
        const char* start;
        const char* clip;
        const char* expect;
    };
    // A paste is thinned out character by character, not refused as a whole. With limit 6 and "ab"
    // in the field there is room for four, so "cdefgh" adds "cdef". The spaces, tab and newline of
    // the third row are dropped and the letters close up.
    const Row rows[] = {
        {EditFilters::CameraName, 30, "", "my \"car\"\\", "my car"},
        {EditFilters::PrintableAsciiEditKeys, 6, "ab", "cdefgh", "abcdef"},
        {EditFilters::SettingsText, 20, "", "a b\tc\nd", "abcd"},
        {nullptr, 5, "", "12345678", "12345"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.clip);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(r.clip));
        CVekEdit e(1, nullptr, r.limit, r.filter);
        e.setText(r.start);
        QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(e.text().toStdString(), r.expect);
    }
}

TEST(CVekEdit, ShiftInsertPastesThroughTheFilter) {
    QGuiApplication::clipboard()->setText(QStringLiteral("x\"y"));
    CVekEdit name(1, nullptr, 30, EditFilters::CameraName);
    QTest::keyClick(&name, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(name.text(), QStringLiteral("xy"));
    // This filter refuses the paste altogether: not even x and y arrive, though each could be
    // typed.
    CVekEdit password(2, nullptr, 32, EditFilters::PrintableAscii);
    QTest::keyClick(&password, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(password.text(), QString());
}

TEST(CVekEdit, NavigationKeysWorkAtTheLimit) {
    CVekEdit e(1, nullptr, 3, EditFilters::PrintableAscii);
    e.setText("abc");
    QTest::keyClick(&e, Qt::Key_Home);
    // Home has put the cursor in front of the a, so Delete removes it although the field is full.
    // That frees one place, and the x typed next goes in at the front.
    QTest::keyClick(&e, Qt::Key_Delete);
    EXPECT_EQ(e.text(), QStringLiteral("bc"));
    QTest::keyClick(&e, 'x');
    EXPECT_EQ(e.text(), QStringLiteral("xbc"));
}

}  // namespace
