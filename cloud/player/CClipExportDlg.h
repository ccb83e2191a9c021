#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "platform/WinMessage.h"

class QLabel;

// "Export clip...": shows the stretch about to be saved (start, end, length), where it goes and
// what the tamper check said of the original (a clip can't carry the camera's seal), and lets the
// user pick another file through the save-file seam. Modal; the caller writes the clip on OK.
class CClipExportDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kIdSpan = 1301;
    static constexpr int kIdTarget = 1302;
    static constexpr int kIdVerdict = 1303;
    static constexpr int kIdChange = 1304;

    // startMs/durationMs: the clip as it will be cut (from its key frame); markMs: where the
    // user put the start, shown when the key frame lies before it. verdict: of the original
    // (0 verified, -1 invalid, anything else not checked).
    CClipExportDlg(QWidget* parent, int64_t startMs, int64_t durationMs, int64_t markMs,
                   const QString& target, int verdict);

    const QString& target() const { return target_; }
    QString spanText() const;
    QString verdictText() const;
    // The "Change..." button: asks for another file; keeps the old one when cancelled.
    void ChangeTarget();

    // "m:ss.t", the way the dialog shows a time.
    static QString TimeText(int64_t ms);
    // The text for the original's verdict.
    static QString VerdictText(int verdict);

protected:
    LRESULT OnMessage(Message& m) override;

private:
    void ShowTarget();

    int64_t startMs_, durationMs_, markMs_;
    int verdict_;
    QString target_;
    QLabel* span_ = nullptr;
    QLabel* targetLabel_ = nullptr;
};
