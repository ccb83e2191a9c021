// Secrets masked out of URLs, queries and form bodies before they reach trace.txt. The input is
// split at its first 0 byte into text and a secret: the text is masked as it is, then with the
// secret as the value of a passwd member spliced into its middle. Masking must leave no trace of
// the secret and must be idempotent, for bytes and for (possibly malformed) UTF-16 text; the
// masked text also goes through a trace line.
#include <QByteArray>
#include <QString>

#include "FuzzCommon.h"
#include "http/HttpHelpers.h"

namespace {

// Characters a query value can hold without ending the member or needing encoding.
bool ValueChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '%' || c == '+';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype zero = input.indexOf('\0');
    const QByteArray text = zero < 0 ? input : input.first(zero);
    const QByteArray secretPart = zero < 0 ? QByteArray() : input.mid(zero + 1);

    const QByteArray masked = MaskSecrets(text);
    if (MaskSecrets(masked) != masked)
        __builtin_trap();

    // The same through QString, which the request engine uses for URLs.
    const QString wide = QString::fromUtf8(text);
    const QString wideMasked = MaskSecrets(wide);
    if (MaskSecrets(wideMasked) != wideMasked)
        __builtin_trap();
    // Raw UTF-16 (lone surrogates included), as a URL built from user text might hold.
    const QString raw(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    const QString rawMasked = MaskSecrets(raw);
    if (MaskSecrets(rawMasked) != rawMasked)
        __builtin_trap();

    // A secret of at least 4 value characters that the text does not already hold.
    QByteArray secret;
    for (char c : secretPart)
        if (ValueChar(c))
            secret += c;
    if (secret.size() < 4)
        return 0;
    const qsizetype cut = text.size() / 2;
    const auto splice = [&](const QByteArray& value) {
        return text.first(cut) + "?passwd=" + value + "&" + text.mid(cut);
    };
    if (splice("***").contains(secret))
        return 0;  // the secret is also outside the value
    const QByteArray withSecret = splice(secret);
    const QByteArray hidden = MaskSecrets(withSecret);
    if (hidden.contains(secret))
        __builtin_trap();
    if (MaskSecrets(hidden) != hidden)
        __builtin_trap();
    if (MaskSecrets(QString::fromLatin1(withSecret)).contains(QString::fromLatin1(secret)))
        __builtin_trap();

    // Trace lines take the masked text as an argument, never as the format.
    Trace("fuzz_tracemask", __LINE__, "%s %.*s\n", hidden.constData(),
          static_cast<int>(masked.size()), masked.constData());
    return 0;
}
