#include "CAboutDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/ServicePages.h"
#include "controls/CVekBut.h"
#include "platform/Dialogs.h"
#include "platform/WinMessage.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
constexpr int kIdOk = IDOK;

// Routes the skinned buttons' WM_COMMAND to the dialog's actions.
class AboutCommands : public MessageWindow<QObject> {
public:
    // The dialog is handed to the base as parent, which ties the helper's life to it; dlg_ does
    // not own the dialog.
    explicit AboutCommands(QDialog* dlg) : MessageWindow<QObject>(dlg), dlg_(dlg) {}

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_COMMAND)
            return 0;
        // Opening the site leaves the box open; only OK closes it from here.
        if (m.wParam == CAboutDlg::kIdWebSite)
            OpenInBrowser(CAboutDlg::MakerSite());
        if (m.wParam == kIdOk)
            dlg_->accept();
        return 0;
    }

private:
    QDialog* dlg_;
};

QLabel* AddLabel(QVBoxLayout* layout, QWidget* parent, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::light);
    label->setPalette(pal);
    layout->addWidget(label);
    return label;
}
}  // namespace

QString CAboutDlg::MakerSite() {
    // The leading :: selects the global function; without it this member would call itself without
    // end.
    return ::MakerSite();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText("about_title", kLable));
    SetBackground(this, Palette::black);

    const Skin& skin = Skin::Get();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    AddLabel(layout, this, QStringLiteral("Tamsorin Cloud Player"), skin.boldFont());
    // Only this label gets an object name, so the version text can be found by its id.
    AddLabel(layout, this, App().versionText, skin.normalFont())
        ->setObjectName(QString::number(kIdVersion));
    AddLabel(layout, this, QStringLiteral("Copyright (C) 2026 Tamsorin. All rights reserved."),
             skin.normalFont());

    auto* commands = new AboutCommands(this);
    auto* site = new CVekTextBut(kIdWebSite, this, MakerSite());
    site->setOwner(commands);
    site->fitToText();
    layout->addWidget(site, 0, Qt::AlignLeft);

    auto* ok = new CVekTextBut(kIdOk, this, QStringLiteral("OK"));
    ok->setOwner(commands);
    ok->fitToText();
    layout->addWidget(ok, 0, Qt::AlignRight);
}
