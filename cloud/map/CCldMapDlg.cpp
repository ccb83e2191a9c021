#include "CCldMapDlg.h"

#include "settings/Settings.h"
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

LRESULT CCldMapDlg::OnMessage(Message& m) {
    if (m.msg != WM_GPSDATA)
        return 0;
    if (m.wParam == 2) {
        if (const auto info = m.take<GPSINFO>()) {
            ++livePositions_;
            lastPosition_ = *info;
        }
    } else if (m.wParam == 3) {
        if (const auto psn = m.take<QString>()) {
            noGpsCameras_ << *psn;
            Trace("CCldMapDlg::OnGpsData", __LINE__, "no GPS in the live stream of %s\n",
                  psn->toUtf8().constData());
        }
    }
    return 0;
}
