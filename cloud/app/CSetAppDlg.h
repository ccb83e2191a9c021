#pragma once

#include <QDialog>
#include <QString>

#include "platform/WinMessage.h"

class QComboBox;
class QRadioButton;
class CVekEdit;

// The application settings dialog (template 313): language, copy-to-local folder, speed unit
// and map. It only collects the choices; the toolbar applies and saves them.
class CSetAppDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 313;
    static constexpr int kIdLanguage = 1216;
    static constexpr int kIdFolder = 1210;
    static constexpr int kIdBrowse = 1208;
    static constexpr int kIdKmh = 1261;
    static constexpr int kIdMph = 1262;
    static constexpr int kIdMap0 = 1263;  // map page 0, named by setup.ini [map] name0
    static constexpr int kIdMap1 = 1264;  // map page 1, name1
    static constexpr int kIdLanguageLabel = 1247;
    static constexpr int kIdFolderGroup = 1248;
    static constexpr int kIdSpeedGroup = 1249;
    static constexpr int kIdMapGroup = 1250;

    // Starts from the current settings (App()).
    explicit CSetAppDlg(QWidget* parent);

    // The dialog values; set from the controls on OK.
    int languageIndex = 0;
    QString folder;
    int speedUnit = 0;
    int mapChoice = 0;

    // Makes the chosen language current; false when it is the current one already.
    bool ApplyLanguage();

protected:
    LRESULT OnMessage(Message& m) override;

private:
    void OnBrowse();
    void OnOk();

    QString openedFolder_;  // the folder picker starts here, not at the edited text
    QComboBox* language_ = nullptr;
    CVekEdit* folder_ = nullptr;
    QRadioButton* radios_[4] = {};
};
