/*
 * Turns the JSON account reply into the finished texts of the account dialog. ReadAccountInfo
 * parses the body once, then takes out each value through the small member readers, where a
 * missing or non-numeric figure becomes 0 instead of an error. Figures pass through FormatHms and
 * UsagePercent, and dates through UtcToLocalText, before they go into the text patterns. Nothing
 * is remembered between calls, and an odd field affects only the text it belongs to.
 */
#include "AccountInfo.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "service/JsonReply.h"
#include "settings/Settings.h"

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A JSON number as a double; anything else (missing, text, array) reads as 0.
double NumberMember(const Json::Value& root, const char* name) {
    const Json::Value& v = jsonreply::member(root, name);
    if (!v.isNumeric())
        return 0.0;
    const double d = v.asDouble();
    // Infinity or NaN would spread through the divisions and formatting further down, so both
    // become 0.
    return std::isfinite(d) ? d : 0.0;
}

// Truncated toward zero and kept inside int, so a huge value can't overflow the conversion.
int ClampToInt(double d) {
    // Negated so that NaN, which fails every ordered comparison, enters this branch too; d != d
    // then picks it out and gives 0.
    if (!(d > std::numeric_limits<int>::min()))
        return d != d ? 0 : std::numeric_limits<int>::min();
    if (d >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(d);
}

int IntMember(const Json::Value& root, const char* name) {
    return ClampToInt(NumberMember(root, name));
}

QString TextMember(const Json::Value& root, const char* name) {
    return QString::fromStdString(jsonreply::memberText(root, name));
}

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

}  // namespace

QString FormatHms(long long seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[64];
    // Only the hours can grow past two digits: 3725 gives 01:02:05 and 360000 gives 100:00:00.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return QString::fromLatin1(text);
}

int UsagePercent(double usage, double limit) {
    if (!(limit > 0.0))
        return 0;
    // Not capped at 100: 90 of 60 gives 150. The fraction is dropped, so 2 of 3 gives 66.
    return ClampToInt(usage / limit * 100.0);
}

QString UtcToLocalText(const QString& utc) {
    // Digits only, a few of them: the numbers can't overflow on their way in.
    static const QRegularExpression kDate(QStringLiteral(
        R"(^\s*([0-9]{1,4})-([0-9]{1,2})-([0-9]{1,2})\s+([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})\s*$)"));
    const QRegularExpressionMatch m = kDate.match(utc);
    int v[6] = {};
    // Without a match the loop never runs and v stays all zeros.
    for (int i = 0; i < 6 && m.hasMatch(); ++i)
        v[i] = m.captured(i + 1).toInt();
    const auto [y, mo, d, h, mi, s] = v;
    if (!m.hasMatch() || y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 60) {
        // An empty text comes back without a trace line; a long one is cut to 64 characters in the
        // trace.
        if (!utc.isEmpty())
            Trace("CUserInfoDlg::OnDecision", __LINE__, "not a date: %s\n",
                  utc.left(64).toUtf8().constData());
        return utc;
    }
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC. mktime would take them as local time, and localtime_r would
    // then shift nothing.
    const std::time_t when = timegm(&t);
    std::tm local{};
    // timegm reports failure as -1, which is also the last second of 1969, so that one date is
    // shown as it came.
    if (when == static_cast<std::time_t>(-1) || !localtime_r(&when, &local))
        return utc;
    char out[64];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(out);
}

std::optional<AccountInfoTexts> ReadAccountInfo(const QByteArray& body) {
    Json::Value root;
    if (!jsonreply::parseJson(body.constData(), static_cast<size_t>(body.size()), root) ||
        !root.isObject()) {
        return std::nullopt;
    }
    const QString used = Lable("used");
    const QString reset = Lable("reset");
    AccountInfoTexts t;

    const double liveUsage = NumberMember(root, "live_usage");
    const double liveLimit = NumberMember(root, "max_live_usage_time");
    // A single arg call fills all the places in one pass. Chained calls would scan inserted text
    // again, and a %5 inside a translated label could be taken for a place.
    t.live = QStringLiteral("%1 / %2 ( %3% %4 )\r\n( %5 : %6 )")
                 .arg(FormatHms(static_cast<long long>(liveUsage)),
                      FormatHms(static_cast<long long>(liveLimit)),
                      QString::number(UsagePercent(liveUsage, liveLimit)), used, reset,
                      UtcToLocalText(TextMember(root, "live_reset_time")));

    t.ticket = QStringLiteral("%1 (%2)").arg(
        FormatHms(static_cast<long long>(NumberMember(root, "live_ticket_limit"))),
        GetText(QStringLiteral("hh_mm_ss"), kTooltip));

    // Made whole numbers first, so the percentage is worked out from the same figures the text
    // shows.
    const int vodUsage = IntMember(root, "vod_usage");
    const int vodLimit = IntMember(root, "vod_limit");
    t.vod = QStringLiteral("%1 / %2 ( %3% %4 )\r\n( %5 : %6 )")
                .arg(QString::number(vodUsage), QString::number(vodLimit),
                     QString::number(UsagePercent(vodUsage, vodLimit)), used, reset,
                     UtcToLocalText(TextMember(root, "vod_reset_date")));

    // Both are byte counts: 1610612736 of 6442450944 reads 1.50 / 6.00 GB and 25%.
    const double cloudUsage = NumberMember(root, "cloud_usage");
    const double cloudLimit = NumberMember(root, "cloud_limit");
    // QString::number keeps the full stop whatever the user's locale says.
    t.cloud = QStringLiteral("%1 / %2 GB ( %3% %4 )")
                  .arg(QString::number(cloudUsage / kGiB, 'f', 2),
                       QString::number(cloudLimit / kGiB, 'f', 2),
                       QString::number(UsagePercent(cloudUsage, cloudLimit)), used);

    t.cameras = QStringLiteral("%1 / %2")
                    .arg(IntMember(root, "camera_reg_cnt"))
                    .arg(IntMember(root, "camera_limit"));
    t.joined = UtcToLocalText(TextMember(root, "joined_date"));
    return t;
}
