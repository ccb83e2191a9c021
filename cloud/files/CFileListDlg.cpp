#include "CFileListDlg.h"

#include "skin/Palette.h"

CFileListDlg::CFileListDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::black);
    setPalette(pal);
}

// The lists themselves come with the recorded-file lists; until then these have nothing to reset.
void CFileListDlg::ResetOpenButton() {}
void CFileListDlg::RescanLocal() {}
void CFileListDlg::ReloadTexts() {}
void CFileListDlg::Clear() {}

LRESULT CFileListDlg::OnMessage(Message&) {
    return 0;
}
