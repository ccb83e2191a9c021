/*
 * Shows service pages in one embedded browser, with a row of tabs when there are several. Each
 * constructor must fill pages_, and homeTab_ where there is one, before it calls Build, which
 * creates the widgets and opens page 0. A tab change runs OnTab, which picks the page by tab index
 * and hands it to Navigate; the home button and a language change load through Navigate too. The
 * help doesn't close itself: it posts WM_WEBCLOSED and leaves the rest to its owner.
 */
#include "CInfoWebDlg.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "PageCertificate.h"
#include "ServicePages.h"
#include "controls/CVekBut.h"
#include "controls/DialogKit.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

constexpr QSize kStartSize(1024, 720);
constexpr int kBrowserLeft = 1;
// A tab takes 1 pixel of margin, 1 of border and 20 of height, 22 in all, so the page begins just
// below it.
constexpr int kBrowserTop = 23;

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

}  // namespace

CInfoWebDlg::CInfoWebDlg(QWidget* owner, Kind kind)
    : MessageWindow<QDialog>(owner), owner_(owner), kind_(kind) {
    // Captions and pages_ share one index, so both lists must keep the same order.
    switch (kind) {
        case kHelp:
            setWindowTitle(Lable("help"));
            // Modeless beside the main window, so it may be put away.
            setWindowFlag(Qt::WindowMinimizeButtonHint);
            pages_ = {GuidePage(App().language), TutorialPage()};
            homeTab_ = 1;
            Build({Lable("guide"), Lable("video_tutorials")});
            break;
        case kTerms:
            setWindowTitle(Lable("term_and_conditions"));
            pages_ = {TermsPage(0), TermsPage(1), TermsPage(2), LicensePage()};
            homeTab_ = 3;
            Build({Lable("terms_app"), Lable("terms_personal_info"), Lable("terms_lbs"),
                   Lable("license")});
            break;
        case kNotice:
            setWindowTitle(Lable("news"));
            pages_ = {NoticePage()};
            Build({});
            break;
        case kPage:
            // A given page comes with the other constructor; without one there is nothing.
            setWindowTitle(Lable("notifications"));
            pages_ = {QUrl(QStringLiteral("about:blank"))};
            Build({});
            break;
    }
}

CInfoWebDlg::CInfoWebDlg(QWidget* owner, const QUrl& page)
    : MessageWindow<QDialog>(owner), owner_(owner), kind_(kPage) {
    setWindowTitle(Lable("notifications"));
    pages_ = {page};
    Build({});
}

void CInfoWebDlg::Build(const QStringList& captions) {
    setObjectName(QString::number(kTemplateId));
    dialogkit::Skin(this);
    if (!captions.isEmpty()) {
        tabs_ = new QTabBar(this);
        tabs_->setObjectName(QString::number(kIdTabs));
        tabs_->setDrawBase(false);
        tabs_->setExpanding(false);
        // Tabs low enough to stay clear of the page, which starts 23 pixels down.
        tabs_->setStyleSheet(
            QStringLiteral("QTabBar::tab { height: 20px; padding: 0 12px; margin: 1px 2px 0 0;"
                           " color: %1; background: %2; border: 1px solid %3;"
                           " border-bottom: none; }"
                           "QTabBar::tab:selected { color: %4; background: %3; }")
                .arg(Palette::grey.name(), Palette::dark.name(), Palette::mid.name(),
                     Palette::light.name()));
        // The first addTab emits currentChanged, but the signal is connected only further down,
        // once browser_ and home_ exist. Build therefore opens page 0 itself at the end.
        for (const QString& c : captions)
            tabs_->addTab(c);
    }
    browser_ = new QWebEngineView(this);
    browser_->setObjectName(QString::number(kIdBrowser));
    TrustCaFileOn(browser_->page());
    // The user guide is a PDF: shown in place by the browser's own viewer, not downloaded.
    browser_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    browser_->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    if (tabs_) {
        home_ = new CVekImgBut(kIdHome, this, kHomeImage, SkinList::Img23b);
        home_->setObjectName(QString::number(kIdHome));
        home_->setOwner(this);
        const QSize image = Skin::Get().list(SkinList::Img23b).size();
        home_->resize(image);
        home_->raise();
        connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { OnTab(index); });
    }
    resize(kStartSize);
    // Until this is set, a resize event leaves DoLayout at once, since the widgets it places may
    // not exist yet.
    created_ = true;
    DoLayout();
    OnTab(0);
}

void CInfoWebDlg::DoLayout() {
    if (!created_)
        return;
    const int w = width();
    const int h = height();
    if (!tabs_) {
        browser_->setGeometry(0, 0, w, h);
        return;
    }
    // The tab row spans the client area; the page sits inside its frame.
    tabs_->setGeometry(0, 0, w, h);
    // At 1024 by 720 the page gets 1020 by 696, which leaves 3 pixels at the right and 1 at the
    // bottom for the frame.
    browser_->setGeometry(kBrowserLeft, kBrowserTop, w - 4, h - 24);
    // The tab bar fills the whole client area, so the page and the home button must be raised
    // above it to be seen.
    browser_->raise();
    home_->move(w - home_->width() - 1, 1);
    home_->raise();
}

void CInfoWebDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    DoLayout();
}

void CInfoWebDlg::OnTab(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return;
    if (home_)
        home_->setVisible(index == homeTab_);
    Navigate(pages_[static_cast<size_t>(index)]);
}

void CInfoWebDlg::Navigate(const QUrl& page) {
    current_ = page;
    browser_->load(page);
}

void CInfoWebDlg::OnLanguageChanged() {
    if (kind_ != kHelp)
        return;
    // Stored even while the other tab is shown, so OnTab loads the new guide later. tabs_ exists
    // here because the help is always built with captions.
    pages_[0] = GuidePage(App().language);
    if (tabs_->currentIndex() == 0)
        Navigate(pages_[0]);
}

LRESULT CInfoWebDlg::OnMessage(Message& m) {
    // Returns to the tab's start page after links have been followed. The homeTab_ test keeps -1
    // from becoming a huge index.
    if (m.msg == WM_COMMAND && m.wParam == kIdHome && homeTab_ >= 0)
        Navigate(pages_[static_cast<size_t>(homeTab_)]);
    return 0;
}

void CInfoWebDlg::closeEvent(QCloseEvent* e) {
    if (kind_ == kHelp) {
        // The owner keeps the modeless help and destroys it when told.
        e->ignore();
        // owner_ is a QPointer, so it reads as null once the owner has been destroyed.
        if (owner_)
            PostMessage(owner_, WM_WEBCLOSED, 0, 0);
        // The base handler must be skipped: it calls reject() on a visible dialog, which would
        // post the message a second time.
        return;
    }
    QDialog::closeEvent(e);
}

void CInfoWebDlg::reject() {
    if (kind_ == kHelp) {
        // Escape closes the help the same way as its close box.
        if (owner_)
            PostMessage(owner_, WM_WEBCLOSED, 0, 0);
        return;
    }
    QDialog::reject();
}
