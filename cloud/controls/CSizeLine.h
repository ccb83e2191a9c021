#pragma once

#include <QWidget>

// Frameless see-through top-level window shown over a screen rectangle while something is
// dragged; alpha 120.
class CDragFeedback : public QWidget {
    Q_OBJECT
public:
    static constexpr int Alpha = 120;

    // Moves and sizes the window to a screen rectangle and shows it.
    void showAt(const QRect& globalRect);

protected:
    explicit CDragFeedback(QWidget* parent);
};

// Rubber band while the main window's border is dragged: a 6-pixel dark frame, see-through
// inside.
class CSizeLine : public CDragFeedback {
    Q_OBJECT
public:
    explicit CSizeLine(QWidget* parent = nullptr);

    static constexpr int FrameWidth = 6;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Splitter feedback while a pane splitter is dragged: the whole rectangle dark.
class CSplitLine : public CDragFeedback {
    Q_OBJECT
public:
    explicit CSplitLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
