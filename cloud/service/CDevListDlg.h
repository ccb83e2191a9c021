#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "CameraList.h"
#include "platform/WinMessage.h"

struct CloudSession;
class CVekListCtrl;
class CVekMenu;
class CVekTextBut;

// The camera list pane (template 319) in the left column of the main view: the account's
// cameras, refresh, selection, live view, own/public view and unregistering.
class CDevPageHost;

class CDevListDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 319;
    static constexpr int kIdList = 1198;
    static constexpr int kIdViewSwitch = 1104;
    static constexpr int kIdRefresh = 1105;
    static constexpr int kIdLiveView = 1106;
    static constexpr int kIdRegister = 1107;
    static constexpr int kMenuSetting = 32771;
    static constexpr int kMenuInfo = 32772;
    static constexpr int kMenuRename = 32773;
    static constexpr int kMenuUnregister = 32774;

    enum Pending { kUnregister = 0, kRefresh = 1 };

    CDevListDlg(QWidget* mainView, CloudSession* session);

    // The camera settings dialog lives above this module (it reaches the player through the
    // G-sensor dialog), so the program registers how to make it. It edits the record it is given
    // and says afterwards whether the session ended.
    using SettingsDialogMaker = CDevPageHost* (*)(QWidget* parent, CameraRecord* record,
                                                   CloudSession* session);
    static void SetSettingsDialog(SettingsDialogMaker maker);

    // The account's list (owned by the main view; null when signed out) and whether the pane is
    // usable (signed in).
    void SetList(CameraList* list, int enabled);
    bool HasLiveMarker() const { return live_ != 0; }
    // Live view ended elsewhere: the marker goes and the buttons follow the selected camera.
    void ClearLiveMarker();
    // Live view of the selected camera started elsewhere (the main view's selection).
    void SetLiveMarker();
    // Header and "new camera" button texts after a language change.
    void ResetHeaderTexts();

    // The heading: "my_camera" followed by " (count/limit)".
    QString HeadingText() const;
    const QString& selectedPsn() const { return selectedPsn_; }
    int selectedRow() const { return selectedRow_; }
    int ownView() const { return ownView_; }
    CVekListCtrl* listCtrl() const { return list_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void DoLayout();
    void PlaceViewSwitch();
    void FillRows();
    void RefreshHeading();
    const CameraRecord* RecordOfRow(int row) const;
    // No camera selected, Live View off, no row marked; the main view is told.
    void DropSelection();
    void OnRowSelected(int row);
    void OnRowDoubleClicked(int row);
    void OnLiveView();
    void OnViewSwitch();
    void OnRefresh();
    void OnMenu(int command);
    void Unregister();
    void RegisterCamera();
    void Rename(const CameraRecord& record);
    void OpenSettings(const CameraRecord& record);
    CameraRecord* RecordByPsn(const QString& psn);
    int RowByPsn(const QString& psn) const;
    void OnReply(Message& m);
    void OnUnregistered();
    void ClearSelectionAndNotify();
    void PostSelection(WPARAM kind, const CameraRecord* record);

    QWidget* mainView_;
    CloudSession* session_;
    CameraList* cameras_ = nullptr;
    QString selectedPsn_;
    int selectedRow_ = -1;
    int deleteRow_ = -1;
    QString deletePsn_;
    int pending_ = kRefresh;
    bool busy_ = false;
    int live_ = 0;
    int ownView_ = 0;
    bool laidOut_ = false;
    bool filling_ = false;

    CVekListCtrl* list_ = nullptr;
    CVekMenu* menu_ = nullptr;
    CVekTextBut* refresh_ = nullptr;
    CVekTextBut* liveView_ = nullptr;
    CVekTextBut* viewSwitch_ = nullptr;
    CVekTextBut* register_ = nullptr;
};
