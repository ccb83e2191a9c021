#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/CameraKeys.h"
#include "platform/WinMessage.h"

class CVekListCtrl;
class CVekTextBut;
class QLabel;
class QProgressBar;

// The forgery-verification dialog: checks the ticked recordings of the local list against the
// seals the camera wrote, on a worker thread. The worker only posts results; the dialog fills
// the list, so a Cancel that waits for the worker can never wait on itself.
class CFileVerifyDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    // names: the ticked recordings in file-list order; folder: the copy-to-local folder.
    CFileVerifyDlg(const QStringList& names, const QString& folder, const CameraKeys& keys,
                   QWidget* parent = nullptr);
    // The same with the camera keys of setup.ini.
    CFileVerifyDlg(const QStringList& names, const QString& folder, QWidget* parent = nullptr);
    ~CFileVerifyDlg() override;

    CVekListCtrl* list() const { return list_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* percent() const { return percent_; }
    CVekTextBut* button() const { return button_; }
    bool isRunning() const { return running_; }

    // Called on the worker after each recording (row index); tests hold the worker there.
    void setAfterRowHook(std::function<void(int)> hook) { afterRow_ = std::move(hook); }

protected:
    LRESULT OnMessage(Message& m) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void OnInitDialog();
    void OnCancel();
    void Worker(std::vector<std::string> names);
    void SetVerdicts(int row, int mp4, int g3f, int gps);
    void StopWorker();

    QString folder_;
    CameraKeys keys_;
    CVekListCtrl* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    CVekTextBut* button_ = nullptr;
    bool initialised_ = false;
    int done_ = 0;

    std::thread worker_;
    std::atomic<bool> running_{true};
    // The stop event: auto-reset, unsignalled at start.
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopSignalled_ = false;
    std::function<void(int)> afterRow_;
};
