#pragma once

#include <QWidget>

#include "platform/WinMessage.h"

struct CloudSession;

// The recorded-file list pane (template 312) below the camera list.
class CFileListDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 312;

    CFileListDlg(QWidget* mainView, CloudSession* session);

    void ResetOpenButton();  // back to its closed state
    void RescanLocal();      // the copy-to-local folder changed
    void ReloadTexts();
    void Clear();  // signed out

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
};
