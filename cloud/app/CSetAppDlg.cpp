/*
 * Shows the application settings and collects the user's choices. The constructor fills the
 * controls from App(), OnOk copies them into the public members before closing, and the caller
 * reads those members afterwards. Cancelling leaves the members at their starting values. Only
 * ApplyLanguage writes to App(), and the caller has to call it after OK, when languageIndex holds
 * the new choice.
 */
#include "CSetAppDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>

#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "map/MapConfig.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace {
// Longest language name kept in the settings, in characters; ApplyLanguage cuts to it before
// comparing and storing.
constexpr int kLanguageNameMax = 15;
}

CSetAppDlg::CSetAppDlg(QWidget* parent)
    : MessageWindow<QDialog>(parent),
      folder(App().movePath),
      speedUnit(App().speedUnit),
      mapChoice(App().mapChoice),
      openedFolder_(App().movePath) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("setup"), kLable));
    dialogkit::Skin(this);
    setFixedSize(420, 330);

    QLabel* prompt =
        Static(this, kIdLanguageLabel, GetText(QStringLiteral("language_select_prompt"), kLable),
               {20, 18, 180, 24});
    language_ = new QComboBox(this);
    language_->setObjectName(QString::number(kIdLanguage));
    language_->setGeometry(210, 18, 190, 24);
    const QStringList& names = LanguageNames();
    // Stays at the first entry when the current language is not in the list.
    languageIndex = 0;
    for (int i = 0; i < names.size(); ++i) {
        language_->addItem(GetText(names[i], kTooltip));
        if (names[i] == App().language)
            languageIndex = i;
    }
    language_->setCurrentIndex(languageIndex);
    // A longer prompt takes room from the box while every language name still fits it; what
    // is still missing widens the dialog.
    const int wanted = prompt->sizeHint().width() - prompt->width();
    const int spare = std::max(0, language_->width() - language_->sizeHint().width());
    const int taken = std::clamp(wanted, 0, spare);
    prompt->resize(prompt->width() + taken, prompt->height());
    language_->setGeometry(language_->x() + taken, language_->y(), language_->width() - taken,
                           language_->height());

    Group(this, kIdFolderGroup, GetText(QStringLiteral("copy_to_localdisk_path"), kLable),
          {20, 54, 380, 62});
    folder_ = new CVekEdit(kIdFolder, this, 259);
    folder_->setGeometry(32, 80, 310, 24);
    folder_->setText(folder);
    Button(this, this, kIdBrowse, QStringLiteral("..."), {350, 80, 38, 24});

    Group(this, kIdSpeedGroup, GetText(QStringLiteral("select_speed_unit"), kLable),
          {20, 126, 380, 54});
    radios_[0] = Radio(this, kIdKmh, QStringLiteral("km/h"), {32, 150, 150, 22});
    radios_[1] = Radio(this, kIdMph, QStringLiteral("MPH"), {200, 150, 150, 22});
    Group(this, kIdMapGroup, GetText(QStringLiteral("select_default_map"), kLable),
          {20, 190, 380, 54});
    // The two choices are the tile sources the map pages use, named as setup.ini names them.
    radios_[2] = Radio(this, kIdMap0, ReadMapTileSource(0).name, {32, 214, 160, 22});
    radios_[3] = Radio(this, kIdMap1, ReadMapTileSource(1).name, {200, 214, 190, 22});
    // Radio buttons under one parent exclude each other by default. A group for each pair (0 and
    // 1, 2 and 3) keeps a choice of map from clearing the speed unit.
    for (int pair = 0; pair < 2; ++pair) {
        auto* group = new QButtonGroup(this);
        group->addButton(radios_[pair * 2]);
        group->addButton(radios_[pair * 2 + 1]);
    }
    // Any stored value other than 1 selects the first button of its pair.
    radios_[speedUnit == 1 ? 1 : 0]->setChecked(true);
    radios_[mapChoice == 1 ? 3 : 2]->setChecked(true);

    Button(this, this, IDOK, GetText(QStringLiteral("apply"), kLable), {150, 280, 120, 28});
    Button(this, this, IDCANCEL, GetText(QStringLiteral("str_no"), kLable), {280, 280, 120, 28});
    FitColumn(this, {prompt});
}

// Changes only the language in App(); saving it and reloading texts is left to the caller.
bool CSetAppDlg::ApplyLanguage() {
    const QStringList& names = LanguageNames();
    // An empty combo box reports index -1, which ends here as no change.
    if (languageIndex < 0 || languageIndex >= names.size())
        return false;
    const QString chosen = names[languageIndex].left(kLanguageNameMax);
    if (chosen == App().language)
        return false;
    App().language = chosen;
    return true;
}

void CSetAppDlg::OnBrowse() {
    const QString picked =
        PickFolder(this, GetText(QStringLiteral("copy_to_localdisk_path"), kLable), openedFolder_);
    // An empty result means that no folder was picked; the text already in the field stays.
    if (!picked.isEmpty())
        folder_->setText(picked);
}

void CSetAppDlg::OnOk() {
    // All values are read before accept(), because the caller may use them as soon as the dialog
    // closes.
    languageIndex = language_->currentIndex();
    folder = folder_->text();
    speedUnit = radios_[1]->isChecked() ? 1 : 0;
    mapChoice = radios_[3]->isChecked() ? 1 : 0;
    accept();
}

LRESULT CSetAppDlg::OnMessage(Message& m) {
    if (m.msg != WM_COMMAND)
        return 0;
    switch (m.wParam) {
        case IDOK:
            OnOk();
            break;
        case IDCANCEL:
            reject();
            break;
        case kIdBrowse:
            OnBrowse();
            break;
        default:
            break;
    }
    return 0;
}
