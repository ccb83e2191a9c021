/*
 * Percent-encodes text for URLs, escaping ASCII punctuation and blanks as well: a-b c becomes
 * a%2Db%20c.
 */
#include "settings/Settings.h"

namespace {

bool isAsciiAlnum(unsigned code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z');
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

QByteArray UrlEncodeA(const QByteArray& text) {
    QByteArray out;
    // One input byte gives at most three, so the buffer need not grow.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlnum(byte)) {
            out.append(c);
        } else {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0F]);
        }
    }
    return out;
}

QString UrlEncodeW(const QString& text) {
    QString out;
    out.reserve(text.size() * 3);
    for (const QChar c : text) {
        const unsigned code = c.unicode();
        // Units above 255 pass unescaped, and 128 to 255 become a single escape: U+00E9 gives %E9,
        // while UrlEncodeA on its UTF-8 bytes gives %C3%A9.
        if (isAsciiAlnum(code) || code > 255) {
            out.append(c);
        } else {
            out.append(u'%');
            out.append(QLatin1Char(kHex[code >> 4]));
            out.append(QLatin1Char(kHex[code & 0x0F]));
        }
    }
    return out;
}

QByteArray ToUtf8(const QString& text) {
    return text.toUtf8();
}
