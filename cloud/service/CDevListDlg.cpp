#include "CDevListDlg.h"

#include "CameraList.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

CDevListDlg::CDevListDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
}

void CDevListDlg::SetCameraList(CameraList* list, int state) {
    list_ = state ? list : nullptr;
    liveMarker_ = false;
    update();
}

void CDevListDlg::ClearLiveMarker() {
    liveMarker_ = false;
}

void CDevListDlg::ResetHeaderTexts() {
    update();
}

LRESULT CDevListDlg::OnMessage(Message& m) {
    if (m.msg == WM_COMMAND && m.wParam == kIdRefresh) {
        // The refresh request comes with the camera list itself.
        return 0;
    }
    return 0;
}
