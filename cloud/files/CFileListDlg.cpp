#include "CFileListDlg.h"

#include "skin/Palette.h"
#include "skin/Skin.h"

CFileListDlg::CFileListDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
}

// The lists themselves come with the recorded-file lists; until then these have nothing to reset.
void CFileListDlg::ResetOpenButton() {}
void CFileListDlg::RescanLocal() {}
void CFileListDlg::ReloadTexts() {}
void CFileListDlg::Clear() {
    camera_.reset();
}

// The lists themselves come with the recorded-file lists; the pane already follows the camera.
void CFileListDlg::SetCamera(const CameraRecord* record) {
    if (record)
        camera_ = *record;
    else
        camera_.reset();
}

LRESULT CFileListDlg::OnMessage(Message&) {
    return 0;
}
