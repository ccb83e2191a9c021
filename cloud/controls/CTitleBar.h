#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/WinMessage.h"

class CVekImgBut;

// Title bar of the main window: black, a title bitmap at the left and four 12 x 12 buttons at
// the right (1201 about, 1202 minimise, 1203 maximise/restore, 1204 close) that post their
// commands to the frame. Dragging the bar moves the frame once the pointer has gone more than
// 5 pixels; a double click acts as button 1203.
class CTitleBar : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    // titleBitmap: 205 or 216.
    CTitleBar(QWidget* parent, QWidget* frame, int titleBitmap);

    static constexpr int Template = 331;
    static constexpr int AboutId = 1201;
    static constexpr int MinimizeId = 1202;
    static constexpr int MaximizeId = 1203;
    static constexpr int CloseId = 1204;
    static constexpr int DragThreshold = 5;

    // The frame tells the bar its state so button 1203 shows maximise or restore.
    void setMaximized(bool maximized);
    bool isMaximized() const { return maximized_; }
    CVekImgBut* button(int id) const;

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void toggleMaximize();
    void layoutButtons();

    QPointer<QWidget> frame_;
    int titleBitmap_;
    bool maximized_ = false;
    CVekImgBut* buttons_[4] = {};  // in button order 1201 ... 1204

    bool pressed_ = false;
    bool moving_ = false;
    QPoint pressGlobal_;
    QPoint frameStart_;
};
