/*
 * Shows a row per recording and fills in three verdicts for each while a worker thread does the
 * checking. The first show starts the worker, which posts one message per recording and a last one
 * at the end; OnMessage turns these into list text and progress on the dialog's thread.
 * Cancelling, closing and destroying the dialog all go through StopWorker, which clears running_,
 * raises the stop signal and joins the thread.
 */
#include "CFileVerifyDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <system_error>

#include "CVekBut.h"
#include "CVekListCtrl.h"
#include "CVekMenu.h"
#include "mp4/Mp4Hash.h"
#include "settings/Settings.h"

namespace {

// Dialog-private: one row checked (wParam row, payload the verdicts), all rows done.
constexpr UINT WM_VERIFY_ROW = WM_USER + 401;
constexpr UINT WM_VERIFY_DONE = WM_USER + 402;

constexpr int kDialogWidth = 560;
constexpr int kDialogHeight = 340;

// Any value other than kVerified and kInvalid reads as a failure.
QString VerdictText(int verdict) {
    if (verdict == kVerified)
        return GetText("verified", kTooltip);
    if (verdict == kInvalid)
        return GetText("Invalid", kTooltip);
    return GetText("Fail", kTooltip);
}

}  // namespace

CFileVerifyDlg::CFileVerifyDlg(const QStringList& names, const QString& folder, QWidget* parent)
    : CFileVerifyDlg(names, folder, LoadCameraKeys(App().settingsPath), parent) {}

CFileVerifyDlg::CFileVerifyDlg(const QStringList& names, const QString& folder,
                               const CameraKeys& keys, QWidget* parent)
    : MessageWindow<QDialog>(parent), folder_(folder), keys_(keys) {
    setModal(true);
    setWindowTitle(GetText("forgery_verification", kTooltip));
    resize(kDialogWidth, kDialogHeight);

    list_ = new CVekListCtrl(1000, this);
    list_->setOwner(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    const int client = kDialogWidth - 20;
    // The first column takes what the three equal ones leave, less 26: with 540 usable pixels, w
    // is 113 and the name column 175.
    const int w = (client - 200) / 3;
    list_->InsertColumn(0, "File name", Qt::AlignLeft, client - 3 * w - 26);
    list_->InsertColumn(1, ".mp4", Qt::AlignHCenter, w);
    list_->InsertColumn(2, ".3gf", Qt::AlignHCenter, w);
    list_->InsertColumn(3, ".gps", Qt::AlignHCenter, w);
    // Each name goes on top: the rows end up in the reverse of the file list's order.
    for (const QString& name : names)
        list_->InsertItem(0, name);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, list_->GetItemCount());
    progress_->setValue(0);
    progress_->setTextVisible(false);
    percent_ = new QLabel(this);
    percent_->setMinimumWidth(50);
    button_ = new CVekTextBut(IDCANCEL, this, GetText("str_no", kLable));
    button_->setOwner(this);
    button_->fitToText();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 1);
    bottom->addWidget(percent_);
    bottom->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);
}

// The worker uses members of this object, and destroying a std::thread that is still joinable ends
// the program, so it must be joined first.
CFileVerifyDlg::~CFileVerifyDlg() {
    StopWorker();
}

void CFileVerifyDlg::showEvent(QShowEvent* e) {
    MessageWindow<QDialog>::showEvent(e);
    // A dialog can be shown more than once; a second start would assign over a running
    // std::thread, which terminates the program. A row hook has to be set before the first show,
    // since the worker reads it without a lock.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
}

void CFileVerifyDlg::OnInitDialog() {
    std::vector<std::string> names;
    // Read back in row order, so the index the worker posts is also the list row.
    for (int row = 0; row < list_->GetItemCount(); ++row)
        names.push_back(list_->GetItemText(row, 0).toStdString());
    try {
        worker_ = std::thread(&CFileVerifyDlg::Worker, this, std::move(names));
    } catch (const std::system_error&) {
        running_ = false;
        Trace("CFileVerifyDlg::OnInitDialog", __LINE__, "Verify thread failed\n");
        for (int row = 0; row < list_->GetItemCount(); ++row)
            SetVerdicts(row, kFailure, kFailure, kFailure);
    }
}

// Worker thread: touches no widget.
void CFileVerifyDlg::Worker(std::vector<std::string> names) {
    const std::filesystem::path folder = folder_.toStdString();
    for (size_t row = 0; row < names.size(); ++row) {
        const RecordingVerdicts v = VerifyRecordingInFolder(folder, names[row], keys_);
        PostMessageWith(this, WM_VERIFY_ROW, WPARAM(row), 0, v);
        if (afterRow_)
            afterRow_(int(row));
        // Checked only after a recording is finished, so a cancel never cuts one short and its
        // verdicts are still posted.
        if (!running_) {
            std::unique_lock<std::mutex> lock(stopMutex_);
            // running_ is cleared before the signal is raised, so the worker may get here first.
            // The predicate also covers a signal that came before the wait.
            stopCv_.wait(lock, [this] { return stopSignalled_; });
            stopSignalled_ = false;
            return;
        }
    }
    PostMessage(this, WM_VERIFY_DONE);
}

void CFileVerifyDlg::SetVerdicts(int row, int mp4, int g3f, int gps) {
    list_->SetItemText(row, 1, VerdictText(mp4));
    list_->SetItemText(row, 2, VerdictText(g3f));
    list_->SetItemText(row, 3, VerdictText(gps));
}

LRESULT CFileVerifyDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_VERIFY_ROW: {
            const auto v = m.take<RecordingVerdicts>();
            const int row = int(m.wParam);
            if (!v || row >= list_->GetItemCount())
                return 0;
            SetVerdicts(row, v->mp4, v->gsensor, v->gps);
            if (auto* item = list_->topLevelItem(row))
                list_->scrollToItem(item);
            // Rows arrive in ascending order, so the row index gives the number done. Integer
            // division rounds down: three rows show 33, 66 and 100.
            done_ = row + 1;
            progress_->setValue(done_);
            const int rows = list_->GetItemCount();
            percent_->setText(QString::asprintf("%d %%", rows ? done_ * 100 / rows : 100));
            return 0;
        }
        case WM_VERIFY_DONE:
            // Only the caption changes; the button keeps IDCANCEL, so it still closes through
            // OnCancel.
            button_->setText(GetText("str_yes", kLable));
            return 0;
        case WM_COMMAND:
            if (int(m.wParam) == IDCANCEL)
                OnCancel();
            return 0;
    }
    return 0;
}

void CFileVerifyDlg::StopWorker() {
    if (running_)
        running_ = false;
    {
        // Set under the mutex, so the worker can't miss the notification between testing the
        // predicate and falling asleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopSignalled_ = true;
    }
    stopCv_.notify_all();
    // The worker never waits on this thread, so this wait ends once the current recording is.
    if (worker_.joinable())
        worker_.join();
}

// Blocks until the recording in progress is done. The qualified call avoids coming back here
// through the override below.
void CFileVerifyDlg::OnCancel() {
    StopWorker();
    QDialog::reject();
}

// Routes Qt's own ways of rejecting, such as the Escape key, through the same stop.
void CFileVerifyDlg::reject() {
    OnCancel();
}
