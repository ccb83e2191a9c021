/*
 * Copies or deletes a list of recordings one file at a time, showing each row's outcome. It runs
 * as a chain of posted messages: a step message sends one request, OnReply judges its result, and
 * NextFile or EndRow posts the next step, so requests do not overlap and a cancel can get in
 * between. item_ picks the row, ext_ and remaining_ the file within it, and addressPending_ tells
 * whether a download still has to ask for its address. finished_ stops queued steps once the batch
 * has ended; busy_ marks a request whose result is awaited.
 */
#include "CFileCtrlDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cstring>

#include "LocalFolder.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "service/CloudSession.h"
#include "service/JsonReply.h"
#include "service/RecordingName.h"
#include "service/ServiceRequest.h"
#include "settings/Settings.h"

namespace {

constexpr int kDialogWidth = 520;
constexpr int kDialogHeight = 300;
constexpr int kNameColumn = 176;

// The bar after each completed file: the video's bytes move it to 90, the companions step it.
constexpr int kPercentAfter[4] = {100, 97, 94, 90};  // by extension index

// These tables are indexed by the value of TransferMode, so their order must follow the enum: the
// two downloads, camera to cloud, delete.
const char* const kTitleKeys[4] = {"backup_copy_text", "backup_copy_text", "copy_to_cloud",
                                   "delete_file"};
const int kTitleSections[4] = {kLable, kLable, kTooltip, kTooltip};
const char* const kSummaryKeys[4] = {"copy_file_error", "copy_file_error",
                                     "copy_to_cloud_error_msg", "delete_file_error"};

constexpr const char* kSuccess = "Success";

QString Msg(const char* key) {
    return GetText(QString::fromLatin1(key), kMessage);
}

}  // namespace

CFileCtrlDlg::CFileCtrlDlg(TransferMode mode, const QStringList& rows,
                           std::vector<SourceRow> source, const CameraRecord& camera,
                           const CloudSession& session, const QString& folder, QWidget* parent)
    : MessageWindow<QDialog>(parent),
      mode_(mode),
      rows_(rows),
      source_(std::move(source)),
      camera_(camera),
      session_(session),
      folder_(folder) {
    setModal(true);
    setWindowTitle(QStringLiteral("File(s) Control"));
    dialogkit::Skin(this);
    resize(kDialogWidth, kDialogHeight);

    list_ = new CVekListCtrl(kIdList, this);
    list_->setObjectName(QString::number(kIdList));
    list_->setOwner(this);
    list_->setHeaderHidden(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->InsertColumn(0, QStringLiteral("file"), Qt::AlignLeft, kNameColumn);
    list_->InsertColumn(1, QStringLiteral("msg"), Qt::AlignLeft, kDialogWidth - 20 - 202);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(kIdProgress));
    progress_->setTextVisible(false);
    percent_ = new QLabel(QStringLiteral("0 %"), this);
    percent_->setObjectName(QString::number(kIdPercent));
    percent_->setMinimumWidth(60);
    cancel_ = new CVekTextBut(IDCANCEL, this, QStringLiteral("Cancel"));
    cancel_->setObjectName(QString::number(IDCANCEL));
    cancel_->setOwner(this);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 1);
    bottom->addWidget(percent_);
    bottom->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);
}

CFileCtrlDlg::~CFileCtrlDlg() {
    Detach();
}

void CFileCtrlDlg::showEvent(QShowEvent* e) {
    MessageWindow<QDialog>::showEvent(e);
    // A dialog can be shown again after being hidden; the guard keeps the batch from being started
    // twice.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

void CFileCtrlDlg::OnInitDialog() {
    const int m = static_cast<int>(mode_);
    setWindowTitle(GetText(QString::fromLatin1(kTitleKeys[m]), kTitleSections[m]));
    if (IsDownload(mode_) && !QFileInfo::exists(folder_)) {
        // One level only, as a typed folder name means.
        if (!QDir().mkdir(folder_)) {
            Trace("CFileCtrlDlg::OnInitDialog", __LINE__, "Can't create %s\n",
                  qUtf8Printable(folder_));
        }
    }
    CaptionButton("str_no");
    for (const QString& name : rows_)
        list_->InsertItem(list_->GetItemCount(), name.toUpper());  // as the file list shows it
    if (rows_.isEmpty()) {
        finished_ = true;
        QDialog::accept();
        return;
    }
    if (IsDownload(mode_)) {
        progress_->setRange(0, 100);
        progress_->setValue(0);
        // wParam 0 marks the dialog's own step and lParam 1 the start of a row. Posting it lets
        // the showing of the dialog complete before the first request.
        PostMessage(this, WM_HTTP_PROGRESS, 0, 1);
    } else {
        progress_->hide();
        percent_->hide();
        // One flag per row, set by NextFile only when the row's last file is done, so a row that
        // failed midway stays false.
        if (mode_ == TransferMode::DeleteCloud)
            deleted_.assign(static_cast<size_t>(rows_.size()), false);
        PostMessage(this, WM_FILECTRL_STEP, 0, 1);
    }
}

LRESULT CFileCtrlDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_HTTP_PROGRESS:
            // The message has two senders: wParam 0 is a step posted here, other values are the
            // transfer's progress reports for the video.
            if (m.wParam == 0) {
                if (!finished_)
                    OnDownloadStep(m.lParam == 1);
            } else {
                OnProgress(m.wParam, m.lParam);
            }
            return 0;
        case WM_FILECTRL_STEP:
            if (!finished_)
                OnControlStep(m.lParam == 1);
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        case WM_COMMAND:
            if (static_cast<int>(m.wParam) == IDCANCEL)
                reject();
            return 0;
        default:
            return 0;
    }
}

// ---- requests -----------------------------------------------------------------------------

QByteArray CFileCtrlDlg::Form(const QString& fileName) const {
    return CameraFileForm(session_, camera_.psn, fileName);
}

QString CFileCtrlDlg::Query(const QString& fileName) const {
    return u'?' + QString::fromLatin1(Form(fileName));
}

QString CFileCtrlDlg::CurrentFile() const {
    return current_ + QLatin1String(kRecordingExts[ext_]);
}

QString CFileCtrlDlg::FilePath(int ext, int clash) const {
    return RecordingFilePath(folder_, current_, ext, clash, "CFileCtrlDlg::SaveFile");
}

bool CFileCtrlDlg::Send(const QString& url, const QByteArray& form, const QString& streamTo) {
    // Set for each request, as the transfer object is reused: with an empty path the reply is read
    // from memory, as OnAddressReply does with reply.body.
    HttpTransfer.streamFile = streamTo;
    const uint32_t error = StartServiceRequest(HttpTransfer, this, url, form);
    // No result will arrive for a request that didn't start, so the row is ended here and the
    // callers have nothing left to do. busy_ stays false.
    if (error != 0) {
        Trace("CFileCtrlDlg::Send", __LINE__, "Request not started (%u)\n", error);
        HttpTransfer.streamFile.clear();
        HttpTransfer.progressMessage = 0;
        FailRow(QStringLiteral("Fail"));
        return false;
    }
    busy_ = true;
    return true;
}

void CFileCtrlDlg::OnDownloadStep(bool newRow) {
    if (newRow) {
        current_ = rows_.value(item_);
        remaining_ = FilesOfRow(mode_, current_, rows_, source_);
        addressPending_ = true;
        missing_.clear();
        SetRowText(GetText(QStringLiteral("copy_text"), kLable));  // kept with the labels
        ShowPercent(0);
        total_ = 0;
        received_ = 0;
        // An empty path means there is no file to write to; checked here so that no request is
        // sent for the row.
        if (FilePath(kExtMp4, 0).isEmpty()) {
            FailRow(QStringLiteral("Fail"));
            return;
        }
    }
    const QString file = CurrentFile();
    Trace("CFileCtrlDlg::OnHttpProgress", __LINE__, "Down File %s\n", qUtf8Printable(file));
    // Both download modes begin a row by asking for an address. The camera gives one ticket for
    // the video and its companions are then asked for directly, while NextFile sets the flag again
    // for each cloud file.
    if (addressPending_) {
        if (mode_ == TransferMode::CameraToLocal)
            Send(RelayUrl(camera_, "/app/vod_play_req.php") + Query(file), {}, {});
        else
            Send(WasUrl(session_, "/app/user_s3_presigned_url.php") + Query(file), {}, {});
        return;
    }
    // A camera's companion: asked for directly.
    pendingPath_ = FilePath(ext_, clash_);
    if (pendingPath_.isEmpty()) {
        FailRow(Msg("create_file_error"));
        return;
    }
    Send(RelayUrl(camera_, "/proc/vod_file") + Query(file), {}, pendingPath_);
}

void CFileCtrlDlg::OnControlStep(bool newRow) {
    if (newRow) {
        current_ = rows_.value(item_);
        // The name goes into a delete or upload request, so it is checked before anything is sent.
        if (!IsPlainRecordingName(current_)) {
            Trace("CFileCtrlDlg::OnFileCtrlStep", __LINE__, "Refused name \"%s\"\n",
                  qUtf8Printable(current_));
            FailRow(QStringLiteral("Fail"));
            return;
        }
        if (mode_ == TransferMode::DeleteCloud)
            remaining_ = FilesOfRow(mode_, current_, rows_, source_);
        SetRowText(QString());
    }
    // An upload takes one request per row, naming the video; a delete takes one per file, with
    // CurrentFile() following ext_.
    if (mode_ == TransferMode::CameraToCloud) {
        Send(RelayUrl(camera_, "/app/s3_upload.php"),
             Form(current_ + QLatin1String(kRecordingExts[kExtMp4])), {});
    } else {
        Send(WasUrl(session_, "/app/delete_cloud_file.php"), Form(CurrentFile()), {});
    }
}

void CFileCtrlDlg::OnProgress(WPARAM kind, LPARAM value) {
    // Kind 1 announces the total length; the other kinds carry the bytes that came since the last
    // report and are added up.
    if (kind == 1) {
        total_ = static_cast<double>(value);
        return;
    }
    received_ += static_cast<double>(value);
    if (total_ > 0) {
        // 50 of 200 MB shows 22. The minimum keeps the bar at 90 or less when more bytes come than
        // were announced; the last tenth is left to the companions.
        ShowPercent(static_cast<int>(std::min(received_, total_) / total_ * 90));
    } else {
        // No length announced: the bytes so far are all there is to show.
        percent_->setText(QStringLiteral("%1 MB").arg(received_ / (1024.0 * 1024.0), 0, 'f', 1));
    }
}

// ---- replies ------------------------------------------------------------------------------

void CFileCtrlDlg::OnReply(Message& m) {
    // A result that comes when no request is awaited: the transfer is closed, and the row state
    // stays untouched.
    if (!busy_) {
        if (m.wParam != static_cast<WPARAM>(-1))
            WHttpClose(&HttpTransfer);
        return;
    }
    if (m.wParam == static_cast<WPARAM>(-1)) {
        // A chunked reply's record: the final result follows; only that one counts.
        (void)m.take<WHttpResult>();
        return;
    }
    // Cleared before the reply is handled, because OnAddressReply may send the next request, which
    // sets it again.
    busy_ = false;
    const bool video = IsDownload(mode_) && ext_ == kExtMp4 && !addressPending_;
    if (video)
        HttpTransfer.progressMessage = 0;
    const int64_t written = HttpTransfer.streamedBytes;
    const ServiceReply reply = TakeServiceReply(m, HttpTransfer);

    // The step follows from the mode, ext_ and addressPending_ together. The second cloud file,
    // for example, is first CompanionAddress and, once its address is known, Companion. An upload
    // stays Copy.
    TransferStep step = TransferStep::Copy;
    if (mode_ == TransferMode::DeleteCloud)
        step = TransferStep::Delete;
    else if (IsDownload(mode_) && ext_ == kExtMp4)
        step = addressPending_ ? TransferStep::Address : TransferStep::Content;
    else if (IsDownload(mode_))
        step = addressPending_ ? TransferStep::CompanionAddress : TransferStep::Companion;
    const TransferVerdict v = JudgeTransferReply(mode_, step, reply.error, reply.status,
                                                 reply.error == ERROR_WRITE_FAULT);
    if (reply.error == ERROR_WRITE_FAULT) {
        Trace("CFileCtrlDlg::SaveFile", __LINE__, "create filed faild %s\n",
              qUtf8Printable(pendingPath_));
    } else if (reply.error != 0 || reply.status != 200) {
        Trace("CFileCtrlDlg::OnHttpResult", __LINE__, "%s: error %u status %u\n",
              qUtf8Printable(CurrentFile()), reply.error, reply.status);
    }

    switch (v.kind) {
        case TransferVerdict::Proceed:
            break;
        case TransferVerdict::RowFails:
            FailRow(v.literal ? QString::fromLatin1(v.rowText) : Msg(v.rowText));
            return;
        case TransferVerdict::CompanionMissing:
            missing_ << QLatin1String(kRecordingExts[ext_]);
            // Cleared before NextFile, which sets it again where the next file needs an address.
            addressPending_ = false;
            NextFile();
            return;
        case TransferVerdict::SignOut:
            accountTakenOver_ = true;
            // Set ahead of the message, so a step delivered from here on is ignored.
            finished_ = true;
            ShowMessage(this, Msg(v.message));
            QDialog::accept();
            return;
        case TransferVerdict::Stop:
            // A stop may or may not belong to the current row; rows after it are left unprocessed.
            if (v.rowText) {
                SetRowText(v.literal ? QString::fromLatin1(v.rowText) : Msg(v.rowText));
                failureSeen_ = true;
            }
            StopBatch(v.message);
            return;
    }

    if (mode_ == TransferMode::CameraToCloud) {
        SetRowText(QString::fromLatin1(kSuccess));
        ++succeeded_;
        EndRow();
        return;
    }
    if (mode_ == TransferMode::DeleteCloud) {
        NextFile();
        return;
    }
    // An upload or delete request is complete with its one reply, while a download's address reply
    // only leads to the real transfer.
    if (addressPending_) {
        OnAddressReply(reply);
        return;
    }
    Trace("CFileCtrlDlg::SaveFile", __LINE__, "write file %s - size %lld - %d\n",
          qUtf8Printable(pendingPath_), static_cast<long long>(written), 1);
    ShowPercent(kPercentAfter[ext_]);
    NextFile();
}

void CFileCtrlDlg::OnAddressReply(const ServiceReply& reply) {
    addressPending_ = false;
    const bool video = ext_ == kExtMp4;
    QString address;
    if (mode_ == TransferMode::CloudToLocal) {
        address = QString::fromLocal8Bit(reply.body).trimmed();
        // Only the storage's own verified https addresses are followed.
        if (!address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            Trace("CFileCtrlDlg::OnHttpResult", __LINE__,
                  "Presigned reply for %s is not an https address\n",
                  qUtf8Printable(CurrentFile()));
            // A video without an address fails the row; a companion is only noted in missing_ and
            // the row goes on.
            if (video) {
                FailRow(QStringLiteral("Fail"));
            } else {
                missing_ << QLatin1String(kRecordingExts[ext_]);
                NextFile();
            }
            return;
        }
    } else {
        Json::Value root;
        if (!jsonreply::parseJson(reply.body.constData(), static_cast<size_t>(reply.body.size()),
                                  root) ||
            !(root.isObject() || root.isNull())) {
            Trace("CFileCtrlDlg::OnHttpResult", __LINE__, "vod_play_req reply is not JSON\n");
            FailRow(QStringLiteral("Fail"));
            return;
        }
        const Json::Value& token = jsonreply::member(root, "vod_token");
        const QString ticket = token.isString() ? QString::fromUtf8(token.asCString()) : QString();
        // The ticket is encoded so that characters such as & or + can't break up the query.
        address = RelayUrl(camera_, "/proc/vod_file") + Query(CurrentFile()) +
                  QStringLiteral("&vod_token=") + QString::fromLatin1(UrlEncodeA(ticket.toUtf8()));
    }
    if (video) {
        // A recording never replaces one already there: the next free "(n)" name.
        for (;;) {
            // clash_ is settled by the video and kept for the row, so the companions get the same
            // number: with 0 and 1 taken, the video and its companions use 2. An empty path also
            // ends the loop.
            pendingPath_ = FilePath(kExtMp4, clash_);
            if (pendingPath_.isEmpty() || !QFileInfo::exists(pendingPath_))
                break;
            ++clash_;
        }
        // Only the video reports progress; OnReply switches it off again.
        HttpTransfer.progressMessage = WM_HTTP_PROGRESS;
    } else {
        pendingPath_ = FilePath(ext_, clash_);
    }
    if (pendingPath_.isEmpty()) {
        HttpTransfer.progressMessage = 0;
        FailRow(Msg("create_file_error"));
        return;
    }
    Send(address, {}, pendingPath_);
}

// The current file is done (or left out): the next one of the row, or the row's end.
void CFileCtrlDlg::NextFile() {
    if (--remaining_ <= 0) {
        if (mode_ == TransferMode::DeleteCloud && item_ < static_cast<int>(deleted_.size()))
            deleted_[static_cast<size_t>(item_)] = true;
        QString text = QString::fromLatin1(kSuccess);
        // Missing companions are named in the text, yet the row still counts as succeeded.
        if (!missing_.isEmpty()) {
            // Which companions did not come, in the words the language has for a missing file.
            text += QStringLiteral(" (%1: %2)")
                        .arg(missing_.join(u", "), Msg("copy_to_internal_fail_overwrite"));
        }
        SetRowText(text);
        ++succeeded_;
        EndRow();
        return;
    }
    --ext_;
    // The name change lasts for the rest of the row; the next row's first step loads current_
    // afresh.
    if (ext_ == kExtGps)
        current_ = TrackBaseName(current_);
    if (mode_ == TransferMode::CloudToLocal)
        addressPending_ = true;
    // lParam 0 continues the same row, so the step doesn't reset its counters.
    PostMessage(this, IsDownload(mode_) ? WM_HTTP_PROGRESS : WM_FILECTRL_STEP, 0, 0);
}

void CFileCtrlDlg::FailRow(const QString& text) {
    // The text has to be set first, as EndRow moves item_ on to the next row.
    SetRowText(text);
    failureSeen_ = true;
    EndRow();
}

void CFileCtrlDlg::EndRow() {
    ++item_;
    if (item_ < rows_.size()) {
        // A start value; downloads and deletes replace it from FilesOfRow in their first step.
        remaining_ = 4;
        ext_ = kExtMp4;
        clash_ = 0;
        PostMessage(this, IsDownload(mode_) ? WM_HTTP_PROGRESS : WM_FILECTRL_STEP, 0, 1);
        return;
    }
    // One failed row doesn't hold up the others: if the second of three fails, the third is still
    // processed and the summary comes last. With no failure the dialog closes itself.
    if (failureSeen_) {
        StopBatch(kSummaryKeys[static_cast<int>(mode_)]);  // stays open
        return;
    }
    finished_ = true;
    QDialog::accept();
}

// Says why and waits for the user to leave with the button.
void CFileCtrlDlg::StopBatch(const char* messageKey) {
    finished_ = true;
    ShowMessage(this, Msg(messageKey));
    // The button keeps the id IDCANCEL, so leaving here goes through reject() even when rows
    // succeeded.
    CaptionButton("str_yes");
}

// The layout sizes the button by its fixed size; a resize alone would be undone.
void CFileCtrlDlg::CaptionButton(const char* key) {
    cancel_->setText(GetText(QString::fromLatin1(key), kLable));
    cancel_->setFixedSize(CVekTextBut::WidthFor(cancel_->text(), false), 23);
}

void CFileCtrlDlg::SetRowText(const QString& text) {
    if (item_ >= list_->GetItemCount())
        return;
    list_->SetItemText(item_, 1, text);
    if (QTreeWidgetItem* row = list_->topLevelItem(item_))
        list_->scrollToItem(row);
}

void CFileCtrlDlg::ShowPercent(int percent) {
    progress_->setValue(percent);
    percent_->setText(QStringLiteral("%1 %").arg(percent));
}

// ---- cancel -------------------------------------------------------------------------------

// No completion or progress of ours arrives after this; the request in flight is aborted and
// the engine drops its unfinished file.
void CFileCtrlDlg::Detach() {
    // notifyWindow is cleared before the close so that the abort can't report back to this dialog.
    // A second call, as from the destructor after reject(), finds no match and only clears busy_.
    if (HttpTransfer.notifyWindow == this) {
        HttpTransfer.notifyWindow = nullptr;
        HttpTransfer.progressMessage = 0;
        WHttpClose(&HttpTransfer);
    }
    busy_ = false;
}

void CFileCtrlDlg::reject() {
    Detach();
    finished_ = true;
    QDialog::reject();
}
