#include "CAboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Dialogs.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {
constexpr char kDefaultMakerSite[] = "https://www.tamsorin.com";
}

QString CAboutDlg::MakerSite() {
    return ReadProfileString(QStringLiteral("service"), QStringLiteral("maker_site"),
                             QString::fromLatin1(kDefaultMakerSite), App().settingsPath);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText("about_title", kLable));

    auto* layout = new QVBoxLayout(this);
    auto* product = new QLabel(QStringLiteral("Tamsorin Cloud Player"), this);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    layout->addWidget(product);

    auto* version = new QLabel(App().versionText, this);
    version->setObjectName(QString::number(kIdVersion));
    layout->addWidget(version);

    auto* rights =
        new QLabel(QStringLiteral("Copyright (C) 2026 Tamsorin. All rights reserved."), this);
    layout->addWidget(rights);

    auto* site = new QPushButton(MakerSite(), this);
    site->setObjectName(QString::number(kIdWebSite));
    site->setFlat(true);
    site->setCursor(Qt::PointingHandCursor);
    connect(site, &QPushButton::clicked, this, [] { OpenInBrowser(MakerSite()); });
    layout->addWidget(site);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
