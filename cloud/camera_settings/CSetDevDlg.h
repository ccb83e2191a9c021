#pragma once

#include <QByteArray>
#include <QString>

#include "service/CDevAdminDlgs.h"

class QTabWidget;
class CSetFwDlg;
class CSetPriDlg;
struct CameraRecord;
struct CloudSession;

// The camera settings dialog: the privacy page, and once the camera's config.ini has arrived the
// settings editor. It fetches version.bin and config.ini from the camera's relay, sends the
// edited file back and asks the camera to reboot, one request at a time on HttpMain, under the
// wait state. UI thread only.
class CSetDevDlg : public CDevPageHost {
    Q_OBJECT
public:
    static constexpr int kIdTabs = 1190;
    // The exchange step: what the request under way is.
    enum Step { kVersion = 0, kConfig = 1, kUpload = 2, kReboot = 3 };

    CSetDevDlg(QWidget* parent, CameraRecord* record, CloudSession* session);
    ~CSetDevDlg() override;

    int step() const { return step_; }
    bool busy() const { return busy_; }
    QTabWidget* tabs() const { return tabs_; }
    CSetPriDlg* privacyPage() const { return privacy_; }
    CSetFwDlg* editor() const { return editor_; }
    // The editor's tab is in the tab control.
    bool editorShown() const;

    // The three request addresses, values percent-encoded.
    QString ConfigUrl(const char* fileName) const;
    QString UploadUrl(const QByteArray& uploadText) const;
    QString RebootUrl() const;

    void reject() override;

protected:
    LRESULT OnMessage(Message& m) override;
    void showEvent(QShowEvent* e) override;

private:
    void Send(Step step, const QString& url, bool longQuery = false);
    void EndWaitState();
    void OnReply(Message& m);
    void OnSetDev(Message& m);
    void OnTabChanged(int index);
    bool MayLeaveEditor();

    CameraRecord* record_;
    CloudSession* session_;
    int step_ = kVersion;
    bool busy_ = false;
    bool waiting_ = false;
    QTabWidget* tabs_ = nullptr;
    CSetPriDlg* privacy_ = nullptr;
    CSetFwDlg* editor_ = nullptr;
    int shownTab_ = 0;
    bool started_ = false;
};

// The maker the camera list is given.
CDevPageHost* MakeCameraSettingsDialog(QWidget* parent, CameraRecord* record,
                                       CloudSession* session);
