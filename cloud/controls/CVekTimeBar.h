#pragma once

#include <QPointer>
#include <QWidget>

// Time bar of recorded playback. The bar is a scale of 400 ms per pixel until the owner fits it
// to the recording (SetScale), so that the whole recording can be reached: played part in accent,
// available part in the buffer colour, the rest grey; a 50-pixel text area at the right shows the
// label ("00 / 00" at first). Dragging posts WM_TIMEBARPOS (wParam 0, lParam the new position in
// ms) to the owner on release.
class CVekTimeBar : public QWidget {
    Q_OBJECT
public:
    CVekTimeBar(int id, QWidget* parent);

    static constexpr int MsPerPixel = 400;
    static constexpr int TextWidth = 50;

    int id() const { return id_; }
    void setOwner(QObject* owner) { owner_ = owner; }

    // Length of the recording in seconds; the label shows it after the current second.
    void SetTotal(int seconds);
    // Milliseconds a pixel (a step) stands for, at least 1. Reset() returns to MsPerPixel.
    void SetScale(int msPerPixel);
    int Scale() const { return msPerPixel_; }
    int Total() const { return totalSec_; }
    // How far the recording can be read, in steps (pixels) of the scale.
    void SetAvailable(int steps);
    int Available() const { return available_; }
    // Ignored while the user drags; clamped to 0 ... available steps.
    void SetPos(int ms);
    int Pos() const { return posMs_; }
    bool IsDragging() const { return dragging_; }
    void SetLabel(const QString& text);
    QString Label() const { return label_; }
    // Back to "00 / 00", position, availability and length 0.
    void Reset();

    int barWidth() const { return std::max(0, width() - TextWidth); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void moveTo(int ms);
    void updateLabel();
    int posPixel() const { return posMs_ / msPerPixel_; }

    int id_;
    QPointer<QObject> owner_;
    int totalSec_ = 0;
    int msPerPixel_ = MsPerPixel;
    int available_ = 0;
    int posMs_ = 0;
    bool dragging_ = false;
    QString label_ = QStringLiteral("00 / 00");
};
