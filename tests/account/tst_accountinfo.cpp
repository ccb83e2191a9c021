/*
 * Checks the texts built from an account reply (durations, percentages, dates, storage) and the
 * addresses of the guide and terms pages. The small formatters are tested alone first, then
 * through ReadAccountInfo, which turns a JSON body into a set of display strings. The date texts
 * depend on the process-wide time zone, so tests that expect a converted date hold a ZoneGuard
 * while they run. The page tests compare addresses and open nothing.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <ctime>

#include "account/AccountInfo.h"
#include "account/ServicePages.h"
#include "settings/Settings.h"

// The account information texts and the service page addresses, without windows.
namespace {

// Sets the C library's zone for one test and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        else
            hadNone_ = true;
        setenv("TZ", tz, 1);
        // The C library keeps its own parsed copy of TZ; tzset makes it read the new value.
        tzset();
    }
    ~ZoneGuard() {
        // An unset TZ means the system's zone while an empty one is read as UTC, so the two cases
        // are put back differently.
        if (hadNone_)
            unsetenv("TZ");
        else
            setenv("TZ", old_.constData(), 1);
        tzset();
    }

private:
    QByteArray old_;
    bool hadNone_ = false;
};

// Hours are not wrapped into days: 360005 seconds is 100 full hours and 5 seconds, "100:00:05". A
// negative duration counts as 0.
TEST(AccountInfo, DurationsAsHoursMinutesSeconds) {
    const struct {
        long long seconds;
        const char* text;
    } rows[] = {
        {0, "00:00:00"},    {59, "00:00:59"},   {1800, "00:30:00"},
        {3600, "01:00:00"}, {3661, "01:01:01"}, {100 * 3600 + 5, "100:00:05"},
        {-30, "00:00:00"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatHms(r.seconds), QLatin1String(r.text)) << r.seconds;
}

// The fraction is cut, not rounded: 2 of 3 is 66.67 and gives 66. Use beyond the limit is not
// capped at 100, a limit of 0 or less gives 0, and a result too big for int stops at 2147483647.
TEST(AccountInfo, PercentagesAreTheIntegerPartAndZeroWithoutALimit) {
    const struct {
        double usage, limit;
        int percent;
    } rows[] = {
        {1800, 3600, 50}, {1, 3, 33}, {2, 3, 66},  {3600, 3600, 100},      {7200, 3600, 200},
        {5, 0, 0},        {0, 0, 0},  {5, -10, 0}, {1e300, 1, 2147483647},
    };
    for (const auto& r : rows)
        EXPECT_EQ(UsagePercent(r.usage, r.limit), r.percent) << r.usage << " / " << r.limit;
}

TEST(AccountInfo, ServiceDatesAreShownInLocalTime) {
    {
        // In a POSIX zone text the sign counts westwards, so "KST-9" is nine hours ahead of UTC.
        ZoneGuard zone("KST-9");
        EXPECT_EQ(UtcToLocalText(QStringLiteral("2027-1-1 0:0:0")),
                  QStringLiteral("2027-01-01 09:00:00"));
        EXPECT_EQ(UtcToLocalText(QStringLiteral("2026-3-14 9:26:53")),
                  QStringLiteral("2026-03-14 18:26:53"));
        // 20:00 plus nine hours is 05:00 on the next day, here also in the next year.
        EXPECT_EQ(UtcToLocalText(QStringLiteral("2026-12-31 20:00:00")),
                  QStringLiteral("2027-01-01 05:00:00"));
    }
    {
        // Summer time where the zone has it.
        ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
        // July lies between the second Sunday of March and the first of November, so the offset is
        // -4 hours; January below gets -5.
        EXPECT_EQ(UtcToLocalText(QStringLiteral("2026-7-1 12:00:00")),
                  QStringLiteral("2026-07-01 08:00:00"));
        EXPECT_EQ(UtcToLocalText(QStringLiteral("2026-1-1 12:00:00")),
                  QStringLiteral("2026-01-01 07:00:00"));
    }
    // Texts that are no such date are shown as they came.
    for (const char* bad : {"", "soon", "2026-13-01 00:00:00", "2026-1-1", "2026-1-1 0:0:0x",
                            "99999999999-1-1 0:0:0", "2026-1-1 0:0:99999999999"})
        EXPECT_EQ(UtcToLocalText(QLatin1String(bad)), QLatin1String(bad)) << bad;
}

TEST(AccountInfo, ReplyFillsEveryText) {
    // With UTC as local time the dates keep their hours, and only the zero padding differs from
    // the reply.
    ZoneGuard zone("UTC0");
    const QByteArray body = R"({"live_usage":1800,"max_live_usage_time":3600,
        "live_reset_time":"2027-1-1 0:0:0","live_ticket_limit":600,"vod_usage":3,
        "vod_limit":100,"vod_reset_date":"2027-2-1 0:0:0","cloud_usage":1073741824,
        "cloud_limit":5368709120,"camera_reg_cnt":3,"camera_limit":4,
        "joined_date":"2026-3-14 9:26:53"})";
    const auto t = ReadAccountInfo(body);
    // Stops the test here on an empty result, because the lines below dereference it.
    ASSERT_TRUE(t);
    // The words are looked up like this so that the expected texts hold in whichever language is
    // loaded.
    const QString used = GetText(QStringLiteral("used"), kLable);
    const QString reset = GetText(QStringLiteral("reset"), kLable);
    EXPECT_EQ(t->live,
              QStringLiteral("00:30:00 / 01:00:00 ( 50% %1 )\r\n( %2 : 2027-01-01 00:00:00 )")
                  .arg(used, reset));
    EXPECT_EQ(t->ticket,
              QStringLiteral("00:10:00 (%1)").arg(GetText(QStringLiteral("hh_mm_ss"), kTooltip)));
    EXPECT_EQ(t->vod,
              QStringLiteral("3 / 100 ( 3% %1 )\r\n( %2 : 2027-02-01 00:00:00 )").arg(used, reset));
    // A GB is 1073741824 bytes here: 5368709120 / 1073741824 = 5.00.
    EXPECT_EQ(t->cloud, QStringLiteral("1.00 / 5.00 GB ( 20% %1 )").arg(used));
    EXPECT_EQ(t->cameras, QStringLiteral("3 / 4"));
    EXPECT_EQ(t->joined, QStringLiteral("2026-03-14 09:26:53"));
}

TEST(AccountInfo, OddRepliesNeverBreakTheTexts) {
    // Not an object: nothing is shown.
    for (const char* body : {"", "not json", "[1,2]", "\"text\"", "42", "null"})
        EXPECT_FALSE(ReadAccountInfo(body)) << body;

    // Missing members, texts where numbers belong, limits of 0 and numbers too big for int.
    const auto t = ReadAccountInfo(R"({"live_usage":"1800","max_live_usage_time":0,
        "vod_usage":1e30,"vod_limit":0,"cloud_usage":[1],"cloud_limit":0,
        "camera_reg_cnt":-1e30,"joined_date":7})");
    ASSERT_TRUE(t);
    const QString used = GetText(QStringLiteral("used"), kLable);
    // The text "1800" is not converted to a number and counts as 0. Only the start is compared,
    // since the label and the missing reset date follow.
    EXPECT_TRUE(t->live.startsWith(QStringLiteral("00:00:00 / 00:00:00 ( 0% ")));
    EXPECT_TRUE(t->vod.startsWith(QStringLiteral("2147483647 / 0 ( 0% ")));
    EXPECT_EQ(t->cloud, QStringLiteral("0.00 / 0.00 GB ( 0% %1 )").arg(used));
    // -1e30 is held at the smallest int, and the absent camera_limit reads as 0.
    EXPECT_EQ(t->cameras, QStringLiteral("-2147483648 / 0"));
    // A number in place of the date becomes its text, which is no date and so is shown as it came.
    EXPECT_EQ(t->joined, QStringLiteral("7"));
}

// An unknown or empty language gets the English code but version 0, so its address ends in
// "_en_ver.0.00.pdf" and not in the "_en_ver.2.00.pdf" of "english".
TEST(ServicePages, GuideFollowsTheLanguage) {
    const struct {
        const char* language;
        const char* code;
        int version;
    } rows[] = {
        {"korea", "ko", 2},      {"english", "en", 2}, {"russian", "ru", 1},
        {"japan", "ja", 1},      {"china", "sc", 1},   {"german", "de", 1},
        {"french", "fr", 1},     {"thai", "th", 1},    {"indonesian", "id", 1},
        {"vietnamese", "vi", 1}, {"spain", "es", 1},   {"italian", "it", 1},
        {"dutch", "nl", 1},      {"klingon", "en", 0}, {"", "en", 0},
    };
    for (const auto& r : rows) {
        const GuideEdition e = GuideEditionFor(QLatin1String(r.language));
        EXPECT_EQ(e.code, QLatin1String(r.code)) << r.language;
        EXPECT_EQ(e.version, r.version) << r.language;
        EXPECT_TRUE(GuidePage(QLatin1String(r.language))
                        .toString()
                        .endsWith(QStringLiteral("_%1_ver.%2.00.pdf").arg(r.code).arg(r.version)))
            << r.language;
    }
}

TEST(ServicePages, TermsAreLocalFilesOfTheProgramFolder) {
    // TermsPage builds its paths from this global setting, so it is set before the calls. An index
    // outside 0 to 2 gives an empty address.
    App().programFolder = QStringLiteral("/opt/tamsorin");
    EXPECT_EQ(TermsPage(0),
              QUrl::fromLocalFile(QStringLiteral("/opt/tamsorin/terms/terms_app_htm.htm")));
    EXPECT_EQ(TermsPage(1),
              QUrl::fromLocalFile(QStringLiteral("/opt/tamsorin/terms/terms_persnalinfo_htm.htm")));
    EXPECT_EQ(TermsPage(2),
              QUrl::fromLocalFile(QStringLiteral("/opt/tamsorin/terms/terms_lbs_htm.html")));
    EXPECT_TRUE(TermsPage(3).isEmpty());
    EXPECT_TRUE(TermsPage(-1).isEmpty());
}

}  // namespace
