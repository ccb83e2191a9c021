/*
 * Builds the addresses of the terms, licence, notice, guide and tutorial pages from the program
 * folder, the web host setting and the maker's site. Paths added to WebHost() have no leading
 * slash because it ends with one; paths added to MakerSite() bring their own.
 */
#include "ServicePages.h"

#include "settings/Settings.h"

namespace {

constexpr char kDefaultWebHost[] = "https://web.tamsorin.com/";

const char* const kTermsFiles[kTermsPageCount] = {
    "/terms/terms_app_htm.htm",
    "/terms/terms_persnalinfo_htm.htm",
    "/terms/terms_lbs_htm.html",
};

}  // namespace

QUrl TermsPage(int index) {
    // An index outside 0..2 gives an empty address instead of reading past the table.
    if (index < 0 || index >= kTermsPageCount)
        return {};
    return QUrl::fromLocalFile(App().programFolder + QString::fromLatin1(kTermsFiles[index]));
}

QString WebHost() {
    QString host = ServiceSetting(QStringLiteral("web_host"), QString::fromLatin1(kDefaultWebHost));
    if (!host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    return host;
}

QUrl LicensePage() {
    return QUrl(WebHost() + QStringLiteral("app/app_license.html"));
}

QUrl NoticePage() {
    return QUrl(WebHost() + QStringLiteral("web/notice_inquire.php"));
}

GuideEdition GuideEditionFor(const QString& language) {
    static const struct {
        const char* name;
        const char* code;
    } kCodes[] = {
        {"korea", "ko"},      {"english", "en"},    {"russian", "ru"}, {"japan", "ja"},
        {"china", "sc"},      {"german", "de"},     {"french", "fr"},  {"thai", "th"},
        {"indonesian", "id"}, {"vietnamese", "vi"}, {"spain", "es"},   {"italian", "it"},
        {"dutch", "nl"},
    };
    for (const auto& c : kCodes) {
        // The match is exact, including case: "korea" gives ko and 2, "german" gives de and 1, and
        // "German" falls through to en and 0.
        if (language == QLatin1String(c.name)) {
            const bool second =
                language == QLatin1String("korea") || language == QLatin1String("english");
            return {QString::fromLatin1(c.code), second ? 2 : 1};
        }
    }
    return {QStringLiteral("en"), 0};
}

QUrl GuidePage(const QString& language) {
    const GuideEdition e = GuideEditionFor(language);
    // For "korea" the file name becomes tamsorin_cloud_ko_ver.2.00.pdf; the ".00" is fixed text
    // after the version.
    return QUrl(MakerSite() + QStringLiteral("/support/manual/tamsorin_cloud_%1_ver.%2.00.pdf")
                                  .arg(e.code)
                                  .arg(e.version));
}

QUrl TutorialPage() {
    return QUrl(MakerSite() + QStringLiteral("/support/video_tutorials/"));
}
