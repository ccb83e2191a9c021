#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "TransferRules.h"
#include "platform/WinMessage.h"
#include "service/CameraList.h"

struct CloudSession;
struct ServiceReply;
class CVekListCtrl;
class CVekTextBut;
class QLabel;
class QProgressBar;

// The "File(s) Control" dialog: one batch job over the ticked recordings of a file list, one
// recording and one request at a time on HttpTransfer, driven by messages. Each recording is a
// row whose second column says how it went.
//
// Downloads stream into the copy-to-local folder: the engine writes under a temporary name and
// renames only a complete file, so a cut connection, Cancel or a full disk never leaves a half
// file under a recording's name.
class CFileCtrlDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kIdProgress = 1209;
    static constexpr int kIdPercent = 1240;
    static constexpr int kIdList = 1200;

    // rows: the ticked recordings in list order; source: every row of the list they came from
    // (the cloud deletion looks for the other lens there). folder: the copy-to-local folder.
    CFileCtrlDlg(TransferMode mode, const QStringList& rows, std::vector<SourceRow> source,
                 const CameraRecord& camera, const CloudSession& session, const QString& folder,
                 QWidget* parent = nullptr);
    ~CFileCtrlDlg() override;

    // Read by the caller once the dialog has ended.
    bool accountTakenOver() const { return accountTakenOver_; }
    // Deletion: one flag per row, true when that recording was deleted.
    const std::vector<bool>& deleted() const { return deleted_; }
    // Rows that ended in "Success".
    int succeeded() const { return succeeded_; }
    bool failureSeen() const { return failureSeen_; }

    CVekListCtrl* list() const { return list_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* percent() const { return percent_; }
    CVekTextBut* cancelButton() const { return cancel_; }
    // The batch has nothing more to do (finished, stopped or cancelled).
    bool finished() const { return finished_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void OnInitDialog();
    void OnDownloadStep(bool newRow);
    void OnControlStep(bool newRow);
    void OnProgress(WPARAM kind, LPARAM value);
    void OnReply(Message& m);
    void OnAddressReply(const ServiceReply& reply);
    void NextFile();
    void EndRow();
    void FailRow(const QString& text);
    void StopBatch(const char* messageKey);
    void CaptionButton(const char* key);
    void SetRowText(const QString& text);
    void ShowPercent(int percent);
    bool Send(const QString& url, const QByteArray& form, const QString& streamTo);
    void Detach();

    QString FilePath(int ext, int clash) const;
    QByteArray Form(const QString& fileName) const;
    QString Query(const QString& fileName) const;  // "?" + Form
    QString CurrentFile() const;  // current name + current extension

    TransferMode mode_;
    QStringList rows_;
    std::vector<SourceRow> source_;
    CameraRecord camera_;
    const CloudSession& session_;
    QString folder_;

    int item_ = 0;
    int remaining_ = 4;
    int ext_ = 3;
    bool addressPending_ = false;
    int clash_ = 0;
    QString current_;
    bool failureSeen_ = false;
    bool accountTakenOver_ = false;
    std::vector<bool> deleted_;
    int succeeded_ = 0;
    double total_ = 0;
    double received_ = 0;
    QStringList missing_;     // companions the row could not fetch
    QString pendingPath_;     // where the content in flight goes
    bool busy_ = false;       // a request of ours is in flight
    bool finished_ = false;
    bool initialised_ = false;

    CVekListCtrl* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    CVekTextBut* cancel_ = nullptr;
};
