#include "CDispCtrlDlg.h"

#include "skin/Palette.h"
#include "skin/Skin.h"

CDispCtrlDlg::CDispCtrlDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
}

// The player comes with the playback panel proper; until then the panel remembers what it was
// asked to play so the main view's routing can be followed.
void CDispCtrlDlg::PlayRecordedFile(const QString& gpsSource, const QString& videoSource) {
    gps_ = gpsSource;
    video_ = videoSource;
}

void CDispCtrlDlg::ResetRecordedFile() {
    gps_.clear();
    video_.clear();
}

void CDispCtrlDlg::StopLive() {
    live_ = false;
}
void CDispCtrlDlg::ResetFullScreenButton() {}
void CDispCtrlDlg::StopPlayer() {}
void CDispCtrlDlg::StopVoice() {}
void CDispCtrlDlg::ClearGpsList() {}
void CDispCtrlDlg::ReleasePlayMutex() {}
void CDispCtrlDlg::RecenterWaitOverlay() {}

LRESULT CDispCtrlDlg::OnMessage(Message&) {
    return 0;
}
