#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/WinMessage.h"

struct CloudSession;
class CVekToolBut;

// The strip below the title bar (template 310): "Setup", "User" and "Info" tool buttons and the
// signed-in e-mail address at the right.
class CToolBarDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 310;
    static constexpr int kIdSetup = 1003;
    static constexpr int kIdUser = 1102;
    static constexpr int kIdInfo = 1103;

    CToolBarDlg(QWidget* mainView, CloudSession* session);

    // Button width for a caption: text width + 48, at least 110.
    static int ButtonWidth(int textWidth);

    void ReloadTexts();
    void SetSignedIn();
    void SignOut(int reason);

    bool signedIn() const { return signedIn_; }
    const QString& emailText() const { return email_; }
    QRect emailRect() const { return emailRect_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void DoLayout();

    QWidget* mainView_;
    int signedIn_ = 0;
    QString email_;
    QRect emailRect_;
    CVekToolBut* setup_ = nullptr;
    CVekToolBut* user_ = nullptr;
    CVekToolBut* info_ = nullptr;
    CloudSession* session_;
};
