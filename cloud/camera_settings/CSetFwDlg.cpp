/*
 * Puts one camera's settings on five tabs and turns the edits into an upload text. The camera's
 * replies come in through ParseVersionInfo and StoreConfigFile; LoadIni then hands the pages their
 * blocks of the shared record config_. Save checks, stores and posts in that order, and stores no
 * page until both checks pass. The flag loaded_ keeps Save and HasChanges idle before a record
 * exists, and live_ silences HasChanges once the edits are abandoned.
 */
#include "camera_settings/CSetFwDlg.h"

#include <QLabel>
#include <QTabWidget>

#include "camera_settings/config/VersionInfo.h"
#include "camera_settings/gsensor/CSetSenDlg.h"
#include "camera_settings/pages/CSetBasicDlg.h"
#include "camera_settings/pages/CSetCloudDlg.h"
#include "camera_settings/pages/CSetEtcDlg.h"
#include "camera_settings/pages/CSetSenseDlg.h"
#include "camera_settings/pages/CSetWifiDlg.h"
#include "controls/CVekBut.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace {

constexpr int kMargin = 8;
constexpr int kLabelHeight = 24;
constexpr int kButtonHeight = 28;

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

// The sensitivity page's "advanced" buttons open the G-sensor dialog with one group's values.
bool TuneSensors(QWidget* parent, int mode, std::array<int, 3>& values) {
    CSetSenDlg dlg(parent, values, mode);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return false;
    // Reached only on acceptance, so after a cancel this function has assigned nothing and its
    // false result says so.
    values = dlg.values();
    return true;
}

}  // namespace

CSetFwDlg::CSetFwDlg(QWidget* parent, QObject* container)
    : MessageWindow<QWidget>(parent), container_(container) {
    setObjectName(QStringLiteral("CSetFwDlg"));
    modelLabel_ =
        dialogkit::Static(this, kIdModel, QString(), {kMargin, kMargin, 300, kLabelHeight});
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QString::number(kIdTabs));
    // The callback belongs to the class, not to one page, and is registered before the page is
    // built.
    CSetSenseDlg::SetSensorTuning(&TuneSensors);
    pages_[kBasic] = new CSetBasicDlg(tabs_);
    pages_[kSensitivity] = new CSetSenseDlg(tabs_);
    pages_[kEtcetera] = new CSetEtcDlg(tabs_);
    pages_[kWifi] = new CSetWifiDlg(tabs_);
    pages_[kCloud] = new CSetCloudDlg(tabs_);
    // The order must follow PageIndex, because the loop below pairs labels and pages by index.
    const QString labels[kPageCount] = {Lable("BASIC_SETTING"), Lable("SENSITIVITY_SETTING"),
                                        Lable("ETCETERA_SETTING"), Lable("AUTH_SETTING"),
                                        QStringLiteral("Cloud")};
    // Adding the pages in array order makes tab index and PageIndex equal, which Save relies on
    // when it jumps to kWifi or kCloud.
    for (int i = 0; i < kPageCount; ++i)
        tabs_->addTab(pages_[i], labels[i]);
    tabs_->setCurrentIndex(kBasic);
    // The Wi-Fi page's start-up switches mean nothing while the camera stays on the cloud.
    connect(cloudPage(), &CSetCloudDlg::serviceClicked, wifiPage(),
            [this](bool on) { wifiPage()->SetCloudServiceOn(on); });

    const char* keys[] = {"initsetup", "wifi_config_save", "wifi_config_quit"};
    const int sections[] = {kTooltip, kLable, kLable};
    // The ids run on from kIdReset: 1193, 1194 and 1195 for i = 0, 1 and 2. They must stay
    // consecutive and in the order of keys, or OnMessage runs the wrong action.
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = dialogkit::Button(this, this, kIdReset + i,
                                        GetText(QString::fromLatin1(keys[i]), sections[i]),
                                        {0, 0, 100, kButtonHeight});
    }
    DoLayout();
}

CSetFwDlg::~CSetFwDlg() = default;

CSetBasicDlg* CSetFwDlg::basicPage() const {
    return static_cast<CSetBasicDlg*>(pages_[kBasic]);
}
CSetSenseDlg* CSetFwDlg::sensitivityPage() const {
    return static_cast<CSetSenseDlg*>(pages_[kSensitivity]);
}
CSetEtcDlg* CSetFwDlg::etceteraPage() const {
    return static_cast<CSetEtcDlg*>(pages_[kEtcetera]);
}
CSetWifiDlg* CSetFwDlg::wifiPage() const {
    return static_cast<CSetWifiDlg*>(pages_[kWifi]);
}
CSetCloudDlg* CSetFwDlg::cloudPage() const {
    return static_cast<CSetCloudDlg*>(pages_[kCloud]);
}

void CSetFwDlg::SetModelVersion(double version, std::string_view model) {
    version_ = version;
    // Cuts the code to kModelCodeMax characters first, so the label, the pages and a later SaveIni
    // all see the same shortened text.
    model_ = std::string(model.substr(0, kModelCodeMax));
    modelLabel_->setText(ModelLabel(model_, version_));
    // The sensitivity page is left out, so a model-dependent control there would need kSensitivity
    // added to this list.
    for (int i : {kBasic, kEtcetera, kWifi, kCloud})
        pages_[i]->ModelHook(model_, version_);
}

void CSetFwDlg::ParseVersionInfo(const QByteArray& reply) {
    // The leading :: is required: inside the class the plain name finds this method, not the free
    // parser.
    const VersionInfo info = ::ParseVersionInfo(reply);
    if (info.found)
        SetModelVersion(info.version, info.model);
}

bool CSetFwDlg::StoreConfigFile(const QByteArray& reply) {
    // On failure the pages, the record and loaded_ stay as they were.
    if (!file_.StoreConfigFile(reply))
        return false;
    LoadIni();
    return true;
}

// Expects a fresh StoreConfigFile, since a completed save deletes the working copy. Without the
// copy the pages show defaults and loaded_ still becomes true.
void CSetFwDlg::LoadIni() {
    config_ = CameraConfig{};
    file_.LoadIni(config_);  // an unreadable copy leaves the defaults, already traced
    basicPage()->Load(&config_.tab1);
    sensitivityPage()->Load(&config_.tab2);
    etceteraPage()->Load(&config_.tab3);
    // The Wi-Fi and cloud pages share the network block, so a change to its fields concerns both.
    wifiPage()->Load(&config_.network);
    cloudPage()->Load(&config_.network);
    loaded_ = true;
    DoLayout();
}

void CSetFwDlg::SaveIni() {
    // The model and version take part in choosing which keys are written, so SetModelVersion
    // belongs before a save.
    QByteArray text = file_.SaveIni(config_, model_, version_);
    if (text.isEmpty())
        PostMessage(container_, WM_SETUPCHANGED, 0, 0);
    else
        PostMessageWith(container_.data(), WM_SETUPCHANGED, 0, 0, std::move(text));
}

void CSetFwDlg::Save() {
    if (!loaded_)
        return;
    // Both checks come before the first Store. A refused page is brought to the front and the
    // record has taken nothing from this save.
    if (!wifiPage()->Validate()) {
        tabs_->setCurrentIndex(kWifi);
        return;
    }
    if (!cloudPage()->Validate()) {
        tabs_->setCurrentIndex(kCloud);
        return;
    }
    // Pages without edits are skipped, but the file is written and posted even when no page
    // changed.
    for (CSetPage* page : pages_) {
        if (!page->IsUnchanged())
            page->Store();
    }
    SaveIni();
}

void CSetFwDlg::Reset() {
    if (auto* page = qobject_cast<CSetPage*>(tabs_->currentWidget()))
        page->Reset();
}

void CSetFwDlg::CloseWithoutSaving() {
    // Cleared before the message goes out, so the container gets false from HasChanges when it
    // handles the close.
    live_ = false;
    PostMessage(container_, WM_CLOSE);
}

bool CSetFwDlg::HasChanges() const {
    if (!live_ || !loaded_)
        return false;
    for (const CSetPage* page : pages_) {
        if (!page->IsUnchanged())
            return true;
    }
    return false;
}

LRESULT CSetFwDlg::OnMessage(Message& m) {
    if (m.msg != WM_COMMAND)
        return 0;
    // The whole wParam is compared with the ids, so a command with a notification code in its high
    // word matches no case.
    switch (static_cast<int>(m.wParam)) {
        case kIdReset:
            Reset();
            break;
        case kIdSave:
            Save();
            break;
        case kIdQuit:
            CloseWithoutSaving();
            break;
        default:
            break;
    }
    return 0;
}

void CSetFwDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    DoLayout();
}

// Model label on top, the tabs under it across the whole width, the three buttons sharing the
// bottom row (Reset at the left).
void CSetFwDlg::DoLayout() {
    const int w = width();
    const int h = height();
    modelLabel_->setGeometry(kMargin, kMargin, w - 2 * kMargin, kLabelHeight);
    const int buttonsTop = h - kMargin - kButtonHeight;
    const int tabsTop = kMargin + kLabelHeight + 4;
    tabs_->setGeometry(kMargin, tabsTop, w - 2 * kMargin, buttonsTop - kMargin - tabsTop);
    // Four margins frame three buttons. At w = 316 each is (316 - 32) / 3 = 94 wide, starting at
    // 8, 110 and 212; the division's remainder stays at the right edge.
    const int buttonWidth = (w - 4 * kMargin) / 3;
    for (int i = 0; i < 3; ++i) {
        buttons_[i]->setGeometry(kMargin + i * (buttonWidth + kMargin), buttonsTop, buttonWidth,
                                 kButtonHeight);
    }
}
