#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "files/FileNameList.h"
#include "platform/WinMessage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class CSenDispDlg;
class CVekListCtrl;
class CVekSenSld;

// The G-sensor tuning dialog (template 344): the three sensitivities of one group (normal or
// parking) as sliders over the traces of real recordings. Lists the recordings of a folder that
// have a .3gf track, plays the one double-clicked, and after its end the next newer one. The
// sliders work in half steps: a sensitivity is shown and returned as threshold x 2.
class CSetSenDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 344;
    static constexpr int kIdList = 1200;
    static constexpr int kIdFolder = 1240;
    static constexpr int kIdChooseFolder = 1208;
    static constexpr int kIdFilterN = 1229;
    static constexpr int kIdFilterE = 1230;
    static constexpr int kIdFilterP = 1231;
    static constexpr int kIdFirstValue = 1241;    // 1241..1243, one per axis
    static constexpr int kIdFirstPicture = 1249;  // 1249..1254: car and arrow of each axis
    static constexpr int kIdListGroup = 1248;
    static constexpr int kIdSensitivityGroup = 1247;
    static constexpr int kModeNormal = 0;
    static constexpr int kModeParking = 1;

    // values: the three sensitivities (0..100); mode: kModeNormal or kModeParking.
    CSetSenDlg(QWidget* parent, std::array<int, 3> values, int mode);
    ~CSetSenDlg() override;

    // After exec() == Accepted: each slider's threshold x 2.
    std::array<int, 3> values() const { return values_; }

    // Lists the recordings of folder (the copy-to-local setting stays as it is).
    void ListRecordings(const QString& folder);

    CVekSenSld* slider(int axis) const { return sliders_[size_t(axis)]; }
    CSenDispDlg* player() const { return player_; }
    CVekListCtrl* list() const { return list_; }
    QLabel* valueLabel(int axis) const { return labels_[size_t(axis)]; }
    QCheckBox* filterButton(int type) const { return filterButtons_[size_t(type)]; }
    const QString& folder() const { return folder_; }
    const FileNameList& names() const { return names_; }
    int selectedRow() const { return selected_; }
    int mode() const { return mode_; }

    // Plays the recording of a row, as a double click does.
    void PlayRow(int row);

public slots:
    void done(int result) override;

protected:
    LRESULT OnMessage(Message& m) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void OnCommand(int id);
    void FillList();
    void ChooseFolder();
    void PlayNextNewer();

    int mode_;
    std::array<int, 3> values_;
    // Type filters N, E, P.
    std::array<bool, 3> filters_{true, true, true};
    QString folder_;
    FileNameList names_;
    int selected_ = -1;
    std::array<CVekSenSld*, 3> sliders_{};
    std::array<QLabel*, 3> labels_{};
    std::array<QCheckBox*, 3> filterButtons_{};
    CSenDispDlg* player_ = nullptr;
    CVekListCtrl* list_ = nullptr;
    QLabel* folderLabel_ = nullptr;
};
