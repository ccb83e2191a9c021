#pragma once

#include <QDialog>

#include "platform/WinMessage.h"

class QCheckBox;
class QWebEngineView;
class CVekTextBut;

// The terms agreement (template 317) before an account is created: the three terms pages, one
// check box for each and one for all of them. Ends with OK only when all were agreed.
class CUserWebDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 317;
    static constexpr int kIdBrowserApp = 1000;
    static constexpr int kIdBrowserPersonal = 1001;
    static constexpr int kIdBrowserLbs = 1100;
    static constexpr int kIdAgreeApp = 1229;
    static constexpr int kIdAgreePersonal = 1230;
    static constexpr int kIdAgreeLbs = 1231;
    static constexpr int kIdAgreeAll = 1232;
    static constexpr int kIdAppLabel = 1247;
    static constexpr int kIdPersonalLabel = 1248;
    static constexpr int kIdLbsLabel = 1249;

    explicit CUserWebDlg(QWidget* parent);

    QWebEngineView* browser(int index) const { return browsers_[index]; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    void OnAgreeAll();
    void OnAgreeOne();
    void UpdateOk();

    QWebEngineView* browsers_[3] = {};
    QCheckBox* agree_[3] = {};
    QCheckBox* agreeAll_ = nullptr;
    CVekTextBut* ok_ = nullptr;
};
