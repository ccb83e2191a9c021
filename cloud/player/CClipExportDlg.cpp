/*
 * Shows the planned clip in a modal box and collects the path it is to be saved under. The
 * constructor lays out the controls from the values it is given; after that only the target path
 * can change, through ChangeTarget, which asks for a file and has ShowTarget redraw the label.
 * Button presses reach OnMessage as WM_COMMAND and either change the path or close the box. The
 * caller reads target() once the box was accepted.
 */
#include "CClipExportDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "controls/CVekBut.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace {

constexpr int kWidth = 460;

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

}  // namespace

CClipExportDlg::CClipExportDlg(QWidget* parent, int64_t startMs, int64_t durationMs, int64_t markMs,
                               const QString& target, int verdict)
    : MessageWindow<QDialog>(parent),
      startMs_(startMs),
      durationMs_(durationMs),
      markMs_(markMs),
      verdict_(verdict),
      target_(target) {
    using namespace dialogkit;
    setWindowTitle(Lable("export_clip").remove(QStringLiteral("...")));
    dialogkit::Skin(this);
    setFixedSize(kWidth, 176);
    span_ = Static(this, kIdSpan, spanText(), {20, 16, kWidth - 40, 24});
    Static(this, 0, Lable("clip_target"), {20, 48, kWidth - 40, 20});
    // Made empty because the text has to be shortened to the label's own font and width;
    // ShowTarget fills it in at the end.
    targetLabel_ = Static(this, kIdTarget, QString(), {20, 70, kWidth - 130, 24});
    Button(this, this, kIdChange, Lable("clip_change"), {kWidth - 100, 70, 80, 23});
    Static(this, kIdVerdict, verdictText(), {20, 102, kWidth - 40, 24});
    Button(this, this, IDOK, Lable("export_clip_do"), {kWidth - 190, 138, 80, 23});
    Button(this, this, IDCANCEL, Lable("str_no"), {kWidth - 100, 138, 80, 23});
    ShowTarget();
}

QString CClipExportDlg::TimeText(int64_t ms) {
    // A negative time reads as 0:00.0. Tenths are cut, not rounded: 83456 ms gives 834 tenths,
    // shown as 1:23.4.
    ms = std::max<int64_t>(0, ms);
    const int64_t tenths = ms / 100;
    return QString::asprintf("%lld:%02lld.%lld", (long long)(tenths / 600),
                             (long long)(tenths / 10 % 60), (long long)(tenths % 10));
}

QString CClipExportDlg::spanText() const {
    // Mark and start are compared in tenths, as they are displayed: a mark at 12340 against a
    // start at 12300 adds nothing, one at 12500 is added in brackets.
    QString start = TimeText(startMs_);
    // The clip starts at a key frame: say so when that is before the mark.
    if (markMs_ / 100 != startMs_ / 100)
        start += QStringLiteral(" (%1 %2)").arg(Lable("clip_mark"), TimeText(markMs_));
    return QStringLiteral("%1 %2    %3 %4    %5 %6")
        .arg(Lable("clip_start"), start, Lable("clip_end"), TimeText(startMs_ + durationMs_),
             Lable("clip_length"), TimeText(durationMs_));
}

QString CClipExportDlg::VerdictText(int verdict) {
    return Lable(verdict == 0    ? "clip_original_verified"
                 : verdict == -1 ? "clip_original_altered"
                                 : "clip_original_unchecked");
}

QString CClipExportDlg::verdictText() const {
    return VerdictText(verdict_);
}

void CClipExportDlg::ShowTarget() {
    const QString shown = QDir::toNativeSeparators(target_);
    targetLabel_->setToolTip(shown);
    targetLabel_->setText(
        targetLabel_->fontMetrics().elidedText(shown, Qt::ElideMiddle, targetLabel_->width()));
}

void CClipExportDlg::ChangeTarget() {
    QString path = PickSaveFile(this, Lable("export_clip"), target_, QStringLiteral("MP4 (*.mp4)"));
    // An empty path is a cancelled dialog, so the old target stays.
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".mp4");
    target_ = path;
    ShowTarget();
}

LRESULT CClipExportDlg::OnMessage(Message& m) {
    if (m.msg != WM_COMMAND)
        return 0;
    switch (static_cast<int>(m.wParam)) {
        case kIdChange:
            ChangeTarget();
            break;
        case IDOK:
            accept();
            break;
        case IDCANCEL:
            reject();
            break;
        default:
            break;
    }
    return 0;
}
