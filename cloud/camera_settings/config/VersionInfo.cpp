#include "camera_settings/config/VersionInfo.h"

#include <charconv>
#include <cmath>

namespace {

// One line from pos: up to the LF or the end of the text, without its CR LF or LF, cut at the
// first zero byte and at kVersionLineMax bytes. pos moves past the LF.
QByteArrayView NextLine(QByteArrayView text, qsizetype& pos) {
    const qsizetype start = pos;
    qsizetype lf = text.indexOf('\n', start);
    qsizetype end = lf < 0 ? text.size() : lf;
    pos = lf < 0 ? text.size() : lf + 1;
    if (lf >= 0 && end > start && text[end - 1] == '\r') {
        --end;
    }
    QByteArrayView line = text.sliced(start, end - start);
    const qsizetype zero = line.indexOf('\0');
    if (zero >= 0) {
        line = line.first(zero);
    }
    return line.first(std::min(line.size(), kVersionLineMax));
}

// A leading decimal number, the rest ignored; independent of the C locale's decimal point.
double LeadingNumber(QByteArrayView text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    if (p != end && *p == '+') {
        ++p;
    }
    double value = 0.0;
    const auto [stop, ec] = std::from_chars(p, end, value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value)) {
        return 0.0;
    }
    return value;
}

}  // namespace

VersionInfo ParseVersionInfo(const QByteArray& text) {
    VersionInfo info;
    const QByteArrayView all(text);
    const qsizetype at = all.indexOf(QByteArrayView("[firmware]"));
    if (at < 0) {
        return info;
    }
    info.found = true;
    // The rest of the header line, whatever its line end.
    qsizetype pos = at;
    NextLine(all, pos);
    if (pos >= all.size()) {
        return info;
    }

    constexpr QByteArrayView kVersion("version = ");
    const QByteArrayView versionLine = NextLine(all, pos);
    if (versionLine.startsWith(kVersion)) {
        info.version = LeadingNumber(versionLine.sliced(kVersion.size()));
    }
    if (pos >= all.size()) {
        return info;
    }

    constexpr QByteArrayView kModel("model = ");
    const QByteArrayView modelLine = NextLine(all, pos);
    if (modelLine.startsWith(kModel)) {
        const QByteArrayView model = modelLine.sliced(kModel.size());
        info.model.assign(model.data(), std::min<size_t>(model.size(), kModelCodeMax));
    }
    return info;
}

QString ModelLabel(std::string_view model, double version) {
    return QString::fromUtf8(model.data(), qsizetype(model.size())) +
           QString::asprintf(" V%.3f", version);
}

bool HasProximitySensor(std::string_view model, double version) {
    return model.starts_with("T42R") && version >= 1.003;
}

bool IsOlderT42HX(std::string_view model, double version) {
    return IsT42HXFamily(model) && version <= 2.004;
}

bool IsT42HXFamily(std::string_view model) {
    return model.starts_with("T42HX");
}

bool IsSingleChannel(std::string_view model) {
    return model.starts_with("T42R1") || (model.size() > 7 && model.starts_with("T42HX1ZC"));
}
