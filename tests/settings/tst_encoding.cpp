/*
 * Table tests of the two URL encoders: the narrow one works on bytes, the wide one on UTF-16
 * units.
 */
#include <gtest/gtest.h>

#include "settings/Settings.h"

TEST(UrlEncode, NarrowEncodesEveryByteButLettersAndDigits) {
    struct Row {
        QByteArray text;
        const char* expected;
    };
    // The row with a zero byte passes its length, because a plain literal would end there.
    const Row rows[] = {
        {"\xC3\xA9", "%C3%A9"},
        {"a b", "a%20b"},
        {"a-b", "a%2Db"},
        {"user.name_1~x@mail.com", "user%2Ename%5F1%7Ex%40mail%2Ecom"},
        {"AZaz09", "AZaz09"},
        {QByteArray("\x00\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UrlEncodeA(row.text), QByteArray(row.expected)) << row.expected;
    }
}

TEST(UrlEncode, WideCopiesCharactersAbove255) {
    struct Row {
        QString text;
        QString expected;
    };
    // 0xFF and 0x100 sit on either side of the limit: the first becomes %FF, the second is copied
    // unchanged.
    const Row rows[] = {
        {"a b", "a%20b"},
        {"a-b", "a%2Db"},
        {QString(QChar(0xE9)), "%E9"},  // Latin-1 range is encoded as one byte
        {QString(QChar(0xFF)), "%FF"},
        {QString(QChar(0x100)), QString(QChar(0x100))},
        {QStringLiteral("서울 1"), QStringLiteral("서울%201")},
        {QStringLiteral("😀"), QStringLiteral("😀")},  // both surrogates are above 255
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UrlEncodeW(row.text), row.expected) << row.expected.toStdString();
    }
}
