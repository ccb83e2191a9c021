#include "CCldMapDlg.h"

#include "skin/Palette.h"
#include "skin/Skin.h"

CCldMapDlg::CCldMapDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
}

// The map page and its polling come with the map pane itself; these keep the mode flags only.
void CCldMapDlg::StopWork() {}

void CCldMapDlg::StopCameraTracking() {
    cameraTrack_ = false;
}

void CCldMapDlg::SetFileMode() {
    fileMode_ = true;
}

void CCldMapDlg::ResetLiveTrack(int shared) {
    cameraTrack_ = false;
    fileMode_ = false;
    sharedLive_ = shared;
}

void CCldMapDlg::SetSignedIn(bool signedIn) {
    signedIn_ = signedIn;
}
void CCldMapDlg::ReloadTexts() {}
void CCldMapDlg::ReloadMapPage() {}
void CCldMapDlg::AlignFloatingButton() {}
void CCldMapDlg::ResetFullScreenButton() {}

LRESULT CCldMapDlg::OnMessage(Message&) {
    return 0;
}
