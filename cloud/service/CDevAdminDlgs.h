#pragma once

#include <QDialog>

#include "CServiceDialog.h"
#include "CameraList.h"

class QCheckBox;
class QLabel;
class CVekEdit;
class CVekTextBut;
struct CloudSession;

// Registering a new camera with its serial number and cloud code (template 322).
class CDevRegDlg : public CServiceDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 322;
    static constexpr int kIdSerial = 1210;
    static constexpr int kIdCloudCode = 1211;
    static constexpr int kIdShareGps = 1229;

    CDevRegDlg(QWidget* parent, CloudSession* session);

protected:
    void OnCommand(int id) override;
    void OnDecision(const ReplyDecision& d, const ServiceReply& reply) override;

private:
    CloudSession* session_;
    CVekEdit* serial_ = nullptr;
    CVekEdit* code_ = nullptr;
    QCheckBox* shareGps_ = nullptr;
};

// Renaming a camera (template 323). On success the record holds the new name.
class CDevNameDlg : public CServiceDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 323;
    static constexpr int kIdName = 1210;
    static constexpr int kNameLimit = 30;
    // Bytes of the escaped name the service takes.
    static constexpr int kNameBytes = 63;

    CDevNameDlg(QWidget* parent, CameraRecord* record, CloudSession* session);

protected:
    void OnCommand(int id) override;
    void OnDecision(const ReplyDecision& d, const ServiceReply& reply) override;

private:
    CameraRecord* record_;
    CloudSession* session_;
    CVekEdit* name_ = nullptr;
    QString sentName_;
};

// A camera's details (template 321); no requests.
class CDevInfoDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 321;

    CDevInfoDlg(QWidget* parent, const CameraRecord& record);

protected:
    LRESULT OnMessage(Message& m) override;
};

// A dialog that hosts camera setting pages: a page marks it signed out and closes it with
// WM_CLOSE.
class CDevPageHost : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    explicit CDevPageHost(QWidget* parent) : MessageWindow<QDialog>(parent) {}
    bool signedOut() const { return signedOut_; }
    void MarkSignedOut() { signedOut_ = true; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    bool signedOut_ = false;
};

// The privacy page of the camera settings (template 320): what the camera shares publicly and
// whether the app may read the camera's GPS data.
class CSetPriDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 320;
    static constexpr int kIdVideo = 1229;
    static constexpr int kIdAudio = 1230;
    static constexpr int kIdName = 1231;
    static constexpr int kIdGpsState = 1240;
    static constexpr int kIdAllow = 1103;

    CSetPriDlg(CDevPageHost* parent, CameraRecord* record, CloudSession* session);

    bool changed() const { return changed_; }
    bool busy() const { return busy_; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    void OnBoxChanged(bool videoClicked);
    void OnSave();
    void OnAllow();
    void Send(const char* path, const QByteArray& form);
    void OnReply(Message& m);
    void ShowGpsState();

    CDevPageHost* host_;
    CameraRecord* record_;
    CloudSession* session_;
    QCheckBox* boxes_[3] = {};
    QLabel* gpsState_ = nullptr;
    CVekTextBut* allow_ = nullptr;
    CVekTextBut* ok_ = nullptr;
    bool changed_ = false;
    bool gpsGrantPending_ = false;
    bool busy_ = false;
};
