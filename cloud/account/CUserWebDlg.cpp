/*
 * Shows three terms pages with a check box under each and one box for all of them, and enables the
 * OK button only while the all box is ticked. One table drives the layout, so a page, its label,
 * its browser and its box share an index. OnAgreeOne and OnAgreeAll keep the boxes in step, and
 * both finish with UpdateOk, which looks at the all box alone.
 */
#include "CUserWebDlg.h"

#include <QCheckBox>
#include <QWebEngineView>

#include "ServicePages.h"
#include "controls/CVekBut.h"
#include "controls/DialogKit.h"
#include "settings/Settings.h"

namespace {

constexpr int kWidth = 680;
constexpr int kMargin = 16;
constexpr int kPageHeight = 150;
// Comes to 210, so the three blocks start at y = 16, 226 and 436.
constexpr int kBlock = 24 + kPageHeight + 4 + 24 + 8;  // label, page, gap, check box, gap

}  // namespace

CUserWebDlg::CUserWebDlg(QWidget* parent) : MessageWindow<QDialog>(parent) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    // The Korean title is fixed; the others come from the language file.
    setWindowTitle(App().language == QLatin1String("korea")
                       ? QStringLiteral("이용 약관")
                       : GetText(QStringLiteral("terms_app"), kLable));
    dialogkit::Skin(this);

    static const struct {
        int labelId;
        const char* label;
        int browserId;
        int checkId;
        const char* check;
    } kPages[3] = {
        {kIdAppLabel, "terms_app", kIdBrowserApp, kIdAgreeApp, "agree_terms_app"},
        {kIdPersonalLabel, "terms_personal_info", kIdBrowserPersonal, kIdAgreePersonal,
         "agree_terms_personal_info"},
        {kIdLbsLabel, "terms_lbs", kIdBrowserLbs, kIdAgreeLbs, "agree_terms_lbs"},
    };
    const int inner = kWidth - 2 * kMargin;
    int y = kMargin;
    for (int i = 0; i < 3; ++i) {
        const auto& p = kPages[i];
        Static(this, p.labelId, GetText(QString::fromLatin1(p.label), kLable),
               {kMargin, y, inner, 24});
        auto* view = new QWebEngineView(this);
        view->setObjectName(QString::number(p.browserId));
        view->setGeometry(kMargin, y + 24, inner, kPageHeight);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        // The index also picks the file in TermsPage, so kPages must keep the same order as the
        // files there.
        view->load(TermsPage(i));
        browsers_[i] = view;
        agree_[i] = Check(this, p.checkId, GetText(QString::fromLatin1(p.check), kTooltip),
                          {kMargin, y + 24 + kPageHeight + 4, inner, 24});
        // Uses clicked, which setChecked does not emit. With toggled, OnAgreeAll ticking the first
        // box would run OnAgreeOne, which would find the others unticked and clear the all box
        // again.
        connect(agree_[i], &QCheckBox::clicked, this, [this] { OnAgreeOne(); });
        y += kBlock;
    }
    agreeAll_ = Check(this, kIdAgreeAll, GetText(QStringLiteral("agree_terms_all"), kTooltip),
                      {kMargin, y, inner, 24});
    connect(agreeAll_, &QCheckBox::clicked, this, [this] { OnAgreeAll(); });
    y += 24 + 12;
    ok_ = Button(this, this, IDOK, GetText(QStringLiteral("account_create"), kLable),
                 {kWidth - kMargin - 160, y, 160, 23});
    setFixedSize(kWidth, y + 23 + kMargin);
    UpdateOk();
}

LRESULT CUserWebDlg::OnMessage(Message& m) {
    if (m.msg != WM_COMMAND)
        return 0;
    // Tested here as well as through the button's state, so an IDOK that arrives another way
    // cannot accept unagreed terms.
    if (m.wParam == IDOK && agreeAll_->isChecked())
        accept();
    else if (m.wParam == IDCANCEL)
        reject();
    return 0;
}

void CUserWebDlg::OnAgreeAll() {
    for (QCheckBox* box : agree_)
        box->setChecked(agreeAll_->isChecked());
    UpdateOk();
}

// Ticking the last open box also ticks the all box; unticking any one clears it.
void CUserWebDlg::OnAgreeOne() {
    bool all = true;
    for (QCheckBox* box : agree_)
        all = all && box->isChecked();
    agreeAll_->setChecked(all);
    UpdateOk();
}

void CUserWebDlg::UpdateOk() {
    ok_->setEnabled(agreeAll_->isChecked());
}
