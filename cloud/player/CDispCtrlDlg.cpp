#include "CDispCtrlDlg.h"

#include "service/CameraList.h"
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

// The stream player comes with the playback panel proper; until then the panel keeps which
// camera it shows, which is what camera selection compares against.
void CDispCtrlDlg::StartLive(const CameraRecord* record, int shared, int showName) {
    if (!record) {
        StopLive();
        return;
    }
    live_ = true;
    livePsn_ = record->psn;
    liveShared_ = shared;
    liveShowName_ = showName;
}

void CDispCtrlDlg::StopLive() {
    live_ = false;
    livePsn_.clear();
    liveShared_ = 0;
    liveShowName_ = 0;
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
