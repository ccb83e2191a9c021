#pragma once

#include <QWidget>

#include "platform/WinMessage.h"

struct CloudSession;
struct CameraList;

// The camera list pane (template 319) in the left column of the main view.
class CDevListDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 319;
    static constexpr int kIdRefresh = 1105;

    CDevListDlg(QWidget* mainView, CloudSession* session);

    // Hands the pane the account's list (null when signed out); state is WM_CAMERA_LIST's wParam.
    void SetCameraList(CameraList* list, int state);
    bool HasLiveMarker() const { return liveMarker_; }
    // Clears the live marker and re-enables the buttons of the selected camera.
    void ClearLiveMarker();
    // Header and "new camera" button texts after a language change.
    void ResetHeaderTexts();

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
    CameraList* list_ = nullptr;
    bool liveMarker_ = false;
};
