#pragma once

#include <QDialog>

// About box (template 100): version, the maker's web site, OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kIdVersion = 1240;
    static constexpr int kIdWebSite = 1002;

    explicit CAboutDlg(QWidget* parent);

    // The maker's web site: setup.ini [service] maker_site, with a compiled-in default.
    static QString MakerSite();
};
