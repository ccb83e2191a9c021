#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <vector>

#include "platform/WinMessage.h"

class QTabBar;
class QWebEngineView;
class CVekImgBut;

// Service pages in an embedded browser (template 318): help (guide and video tutorials;
// modeless, its owner is told with WM_WEBCLOSED when the user closes it), terms (the three
// terms pages and the licence), notices, or one page given by the opener.
class CInfoWebDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 318;
    static constexpr int kIdTabs = 1205;
    static constexpr int kIdBrowser = 1000;
    static constexpr int kIdHome = 1002;
    static constexpr int kHomeImage = 20;

    enum Kind { kHelp = 0, kTerms = 1, kNotice = 2, kPage = 3 };

    // The help, terms or notice pages.
    CInfoWebDlg(QWidget* owner, Kind kind);
    // One page given by the opener.
    CInfoWebDlg(QWidget* owner, const QUrl& page);

    Kind kind() const { return kind_; }
    QTabBar* tabs() const { return tabs_; }
    QWebEngineView* browser() const { return browser_; }
    CVekImgBut* homeButton() const { return home_; }
    // The start page of each tab (one entry without tabs).
    const std::vector<QUrl>& pages() const { return pages_; }
    // The address the browser was last sent to.
    QUrl currentPage() const { return current_; }

    // The language changed: the help's guide follows it, reloaded when its tab is shown.
    void OnLanguageChanged();

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Build(const QStringList& captions);
    void DoLayout();
    void OnTab(int index);
    void Navigate(const QUrl& page);

    QPointer<QWidget> owner_;
    Kind kind_;
    QTabBar* tabs_ = nullptr;
    QWebEngineView* browser_ = nullptr;
    CVekImgBut* home_ = nullptr;
    std::vector<QUrl> pages_;
    int homeTab_ = -1;  // the tab that shows the home button; -1 none
    QUrl current_;
    bool created_ = false;
};
