#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

// Keeps a presenter widget over the whole of its window as the window is resized.
class FillWindow : public QObject {
public:
    explicit FillWindow(QWidget* view) : QObject(view), view_(view) {
        view->parentWidget()->installEventFilter(this);
        view->setGeometry(view->parentWidget()->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        return false;
    }

private:
    QWidget* view_;
};

// Puts a new presenter widget into its window: filling it, below the window's own overlays, and
// letting every click, wheel turn and drag through to the window (zoom and pan live there).
inline void PlaceInWindow(QWidget* view) {
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    new FillWindow(view);
    view->lower();
    view->show();
}
