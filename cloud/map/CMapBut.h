#pragma once

#include <QWidget>

// The small full-screen toggle floating over the map's top-right corner.
class CMapBut : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 334;
    static constexpr int kSize = 23;

    CMapBut(QWidget* pane, QObject* mainView);

    int fullScreen() const { return fullScreen_; }
    void Reset();
    void ReloadTexts();  // after a language change

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QObject* mainView_;
    int fullScreen_ = 0;
};
