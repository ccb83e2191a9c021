#pragma once

#include <QString>
#include <QUrl>

#include "settings/ServiceAddress.h"

// Addresses of the pages the account dialogs show: the terms shipped beside the program, the
// service's web host and the maker's web site (setup.ini [service] web_host / maker_site).

// The three terms pages in the order the dialogs show them: terms of service, privacy policy,
// location-based services.
inline constexpr int kTermsPageCount = 3;
// Program folder + "/terms/<file>" as a local file address; index 0..2.
QUrl TermsPage(int index);

// setup.ini [service] web_host, always ending with "/".
QString WebHost();

// The service's licence page and notice page on the web host.
QUrl LicensePage();
QUrl NoticePage();

// The user-guide document for a language name ("korea", "english", ...) on the maker's site.
QUrl GuidePage(const QString& language);
// The two-letter code and guide version in the guide's file name; unknown names give "en", 0.
struct GuideEdition {
    QString code;
    int version = 0;
};
GuideEdition GuideEditionFor(const QString& language);
// The maker's video tutorial page.
QUrl TutorialPage();
