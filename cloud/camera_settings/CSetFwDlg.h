#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <array>
#include <string>
#include <string_view>

#include "camera_settings/config/CameraConfig.h"
#include "camera_settings/config/CameraConfigFile.h"
#include "platform/WinMessage.h"

class QLabel;
class QTabWidget;
class CSetPage;
class CSetBasicDlg;
class CSetSenseDlg;
class CSetEtcDlg;
class CSetWifiDlg;
class CSetCloudDlg;
class CVekTextBut;

// The camera settings editor: the camera's config.ini on five tab pages under a model label,
// with Reset, Save and Close without saving below. It owns the record the pages edit and the
// camera's file; Save posts the upload text to the container as WM_SETUPCHANGED (payload
// QByteArray; none when it couldn't be made). UI thread only.
class CSetFwDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    // Apart from the pages' ids, so a control is found by its id from the dialog down.
    static constexpr int kIdModel = 1191;
    static constexpr int kIdTabs = 1192;
    static constexpr int kIdReset = 1193;
    static constexpr int kIdSave = 1194;
    static constexpr int kIdQuit = 1195;
    enum PageIndex { kBasic = 0, kSensitivity, kEtcetera, kWifi, kCloud, kPageCount };

    CSetFwDlg(QWidget* parent, QObject* container);
    ~CSetFwDlg() override;

    // Keeps version and model, shows the model label, and hands both to the pages.
    void SetModelVersion(double version, std::string_view model);
    // The body of the version.bin reply; calls SetModelVersion when it has a "[firmware]" section.
    void ParseVersionInfo(const QByteArray& reply);
    // The body of the config.ini reply: stored as the working copy and loaded. False (nothing
    // loaded) when it holds no "[Tab1]" or the working copy can't be written.
    bool StoreConfigFile(const QByteArray& reply);
    void LoadIni();
    // Writes the record into the camera's file and posts the upload text to the container.
    void SaveIni();

    // Validates the Wi-Fi and cloud pages, stores the changed pages and saves.
    void Save();
    // Factory values on the selected page.
    void Reset();
    // Abandons the edits and asks the container to close.
    void CloseWithoutSaving();

    // False once abandoned, or while every page still equals the record.
    bool HasChanges() const;
    bool loaded() const { return loaded_; }

    CSetPage* page(int index) const { return pages_[index]; }
    CSetBasicDlg* basicPage() const;
    CSetSenseDlg* sensitivityPage() const;
    CSetEtcDlg* etceteraPage() const;
    CSetWifiDlg* wifiPage() const;
    CSetCloudDlg* cloudPage() const;
    QTabWidget* tabs() const { return tabs_; }
    QLabel* modelLabel() const { return modelLabel_; }
    const CameraConfig& config() const { return config_; }
    const std::string& model() const { return model_; }
    double version() const { return version_; }
    const CameraConfigFile& file() const { return file_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void DoLayout();

    QPointer<QObject> container_;
    CameraConfig config_{};
    CameraConfigFile file_;
    std::string model_;
    double version_ = 0.0;
    bool live_ = true;
    bool loaded_ = false;
    QLabel* modelLabel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<CSetPage*, kPageCount> pages_{};
    std::array<CVekTextBut*, 3> buttons_{};
};
