#pragma once

#include <QWidget>

#include <optional>

#include "platform/WinMessage.h"
#include "service/CameraList.h"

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
    // The camera whose recordings are listed (a copy: the camera list may replace its records);
    // null clears the list.
    void SetCamera(const CameraRecord* record);
    const std::optional<CameraRecord>& camera() const { return camera_; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
    std::optional<CameraRecord> camera_;
};
