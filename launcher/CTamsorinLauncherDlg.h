#pragma once

#include <QWidget>

// The launcher's window: for now its background only; the viewer buttons come with the launcher.
class CTamsorinLauncherDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 734;

    CTamsorinLauncherDlg();

protected:
    void paintEvent(QPaintEvent*) override;
};
