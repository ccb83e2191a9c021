/*
 * Lets the user set three thresholds while watching recordings and the readings of their tracks.
 * The dialog's values run from 0 to 100 and the sliders from 0 to 50, so values are halved on the
 * way in and doubled for the labels and on OK. A double click plays a row, and each end reported
 * by the player moves on to the row above until the top one has played. A new folder or filter
 * refills the list and forgets the played row, but the recording on screen goes on.
 */
#include "CSetSenDlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "CSenDisp.h"
#include "CSenDispDlg.h"
#include "CVekSenSld.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "files/LocalFolder.h"
#include "platform/Dialogs.h"
#include "player/engine/PlayerEngine.h"
#include "service/RecordingName.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

// The sliders' left edges, 282 apart. The car, arrow and value of an axis are placed from the same
// x.
constexpr int kSliderX[3] = {22, 304, 586};
constexpr int kSliderY = 308;
constexpr int kPictureY = 414;
constexpr int kListColumnWidth = 434;
const QColor kCarBody{150, 160, 168};
const QColor kCarGlass{40, 70, 92};
const QColor kArrow{28, 133, 198};

QString Tip(const char* key) {
    return GetText(QLatin1String(key), kTooltip);
}
QString Lable(const char* key) {
    return GetText(QLatin1String(key), kLable);
}

// An empty picture for the screen's ratio, so the shapes stay sharp there.
QImage Picture(QSize size) {
    QImage img = SkinImage(size, Skin::Get().devicePixelRatio());
    img.fill(Qt::transparent);
    return img;
}

// A car seen from above, nose up.
QPixmap CarPicture() {
    QImage pm = Picture(QSize(24, 40));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kCarBody);
    p.drawRoundedRect(QRectF(2, 1, 20, 38), 6, 6);
    p.setBrush(kCarGlass);
    p.drawRoundedRect(QRectF(5, 8, 14, 8), 2, 2);
    p.drawRoundedRect(QRectF(5, 28, 14, 5), 2, 2);
    p.end();
    return QPixmap::fromImage(pm);
}

// The axis's direction: up and down for axis 1, one diagonal for axis 2, the other for axis 3.
QPixmap ArrowPicture(int axis) {
    QImage pm = Picture(QSize(30, 30));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin in the middle, one upright arrow serves all axes by turning it. Qt turns
    // clockwise for positive angles, so 45 points the upper head to the right and -45 to the left.
    // The tips lie 13 from the centre, inside the half width of 15.
    p.translate(15, 15);
    p.rotate(axis == 0 ? 0 : axis == 1 ? 45 : -45);
    p.setPen(QPen(kArrow, 2));
    p.drawLine(QPointF(0, -11), QPointF(0, 11));
    p.setBrush(kArrow);
    for (const int dir : {-1, 1}) {
        QPainterPath head;
        head.moveTo(0, dir * 13);
        head.lineTo(-4, dir * 7);
        head.lineTo(4, dir * 7);
        head.closeSubpath();
        p.drawPath(head);
    }
    p.end();
    return QPixmap::fromImage(pm);
}

}  // namespace

CSetSenDlg::CSetSenDlg(QWidget* parent, std::array<int, 3> values, int mode)
    : MessageWindow<QDialog>(parent), mode_(mode), values_(values) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Tip("advanced_set"));
    dialogkit::Skin(this);
    setFixedSize(892, 500);

    Group(this, kIdListGroup, QString(), {380, 6, 500, 273});
    player_ = new CSenDispDlg(this);
    player_->setGeometry(12, 12, CSenDispDlg::kWidth, CSenDispDlg::kHeight);

    folderLabel_ = Static(this, kIdFolder, QString(), {390, 26, 300, 22});
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button(this, this, kIdChooseFolder, QStringLiteral("..."), {694, 26, 30, 22});
    const char* filterTexts[3] = {"N", "E", "P"};
    for (int i = 0; i < 3; ++i) {
        QCheckBox* b =
            Check(this, kIdFilterN + i, QLatin1String(filterTexts[i]), {736 + 42 * i, 26, 40, 22});
        b->setChecked(true);
        // setChecked does not send clicked, so ticking the box above does not flip the filter.
        connect(b, &QCheckBox::clicked, this, [this, i] { OnCommand(kIdFilterN + i); });
        filterButtons_[size_t(i)] = b;
    }
    list_ = new CVekListCtrl(kIdList, this);
    list_->setObjectName(QString::number(kIdList));
    list_->setOwner(this);
    list_->setGeometry(390, 56, 470, 211);
    list_->InsertColumn(0, QString(), Qt::AlignLeft, kListColumnWidth);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(list_, &CVekListCtrl::rowDoubleClicked, this, [this](int row) { PlayRow(row); });

    Group(this, kIdSensitivityGroup,
          Tip(mode == kModeParking ? "g_sensor_sensitivity_in_parking_mode"
                                   : "g_sensor_sensitivity_in_normal_mode"),
          {12, 285, 868, 165});
    const QPixmap car = CarPicture();
    for (int i = 0; i < 3; ++i) {
        const size_t a = size_t(i);
        // Values outside 0 to 100 are pulled to the nearer end first. A value of 60 puts the
        // slider at 30, and OK doubles that back to 60.
        const int value = std::clamp(values_[a], 0, 100);
        sliders_[a] = new CVekSenSld(this, this, i, value / 2);
        sliders_[a]->move(kSliderX[i], kSliderY);
        // Each axis uses two picture ids in a row, the even offset for the car and the odd one for
        // the arrow.
        QLabel* carLabel =
            Static(this, kIdFirstPicture + 2 * i, QString(), {kSliderX[i], kPictureY - 6, 24, 40});
        carLabel->setPixmap(car);
        QLabel* arrow = Static(this, kIdFirstPicture + 2 * i + 1, QString(),
                               {kSliderX[i] + 30, kPictureY, 30, 30});
        arrow->setPixmap(ArrowPicture(i));
        labels_[a] = Static(this, kIdFirstValue + i, QString::number(value),
                            {kSliderX[i] + 70, kPictureY, 60, 30});
    }
    player_->SetSliders(sliders_);

    Button(this, this, IDOK, Lable("wifi_config_save"), {560, 462, 150, 28});
    Button(this, this, IDCANCEL, Lable("wifi_config_quit"), {720, 462, 160, 28});

    // Comes last, as it fills the folder label, the player's folder and the list, which must exist
    // by then.
    ListRecordings(App().movePath);
}

CSetSenDlg::~CSetSenDlg() = default;

// QDialog's accept and reject both end here, so playing stops whichever way the dialog is closed.
void CSetSenDlg::done(int result) {
    // Both player threads end with the session, not when the dialog object goes.
    player_->Play(QString());
    QDialog::done(result);
}

void CSetSenDlg::ListRecordings(const QString& folder) {
    folder_ = folder;
    folderLabel_->setText(folder);
    // Used from the next Play on; a recording already playing is not touched.
    player_->SetFolder(folder);
    BeginWait(this);
    names_.Clear();
    std::vector<FileEntry> kept;
    for (FileEntry& e : ScanRecordingFolder(folder)) {
        // Only recordings with a G-sensor track can tune anything.
        const QFileInfo track(folder + QLatin1Char('/') + TrackBaseName(e.name) +
                              QStringLiteral(".3gf"));
        if (track.isFile())
            kept.push_back(std::move(e));
    }
    for (FileEntry& e : kept)
        names_.Insert(std::move(e.name));
    // Counts the names kept for the folder, not the rows, so the filters do not change it.
    list_->SetColumnText(0, QString::asprintf("Total ( %d )\n", names_.size()));
    FillList();
    EndWait(this);
}

void CSetSenDlg::FillList() {
    list_->setUpdatesEnabled(false);
    list_->DeleteAllItems();
    // The old row number means nothing in the new list. With -1, the end of a recording that is
    // still playing stops the player instead of starting an unrelated neighbour.
    selected_ = -1;
    static constexpr char kTypes[3] = {'N', 'E', 'P'};
    for (const FileEntry& e : names_.entries()) {
        const QString upper = e.name.toUpper();
        const QChar type = RecordingType(upper);
        // A name's type equals at most one of the letters, so it gets one row or none. A recording
        // of another type is not listed.
        for (size_t t = 0; t < 3; ++t) {
            if (type == QLatin1Char(kTypes[t]) && filters_[t]) {
                const int row = list_->InsertItem(list_->GetItemCount(), upper);
                // The name as the folder spells it: file names are case-sensitive here.
                list_->SetItemData(row, e.name);
            }
        }
    }
    list_->setUpdatesEnabled(true);
}

void CSetSenDlg::PlayRow(int row) {
    if (row < 0 || row >= list_->GetItemCount())
        return;
    selected_ = row;
    // Uses the name stored with the row, since the row's text is in capitals and might not match
    // the file.
    player_->Play(list_->GetItemData(row).toString());
}

void CSetSenDlg::PlayNextNewer() {
    // From row 2, rows 1 and 0 follow. After row 0, or with no row remembered, the empty name
    // below stops the player.
    if (selected_ > 0) {
        --selected_;
        list_->SetSelectedRow(selected_);
        list_->scrollToItem(list_->topLevelItem(selected_));
        list_->setFocus(Qt::OtherFocusReason);
        player_->Play(list_->GetItemData(selected_).toString());
        return;
    }
    player_->Play(QString());
}

void CSetSenDlg::ChooseFolder() {
    const QString chosen = PickFolder(this, Lable("copy_to_localdisk_path"), folder_);
    // An empty answer leaves the present folder and its list as they are.
    if (!chosen.isEmpty())
        ListRecordings(chosen);
}

void CSetSenDlg::OnCommand(int id) {
    switch (id) {
        case IDOK:
            // Stored before accept ends the dialog; Cancel leaves values_ as they came in.
            for (size_t i = 0; i < 3; ++i)
                values_[i] = sliders_[i]->threshold() * 2;
            accept();
            return;
        case IDCANCEL:
            reject();
            return;
        case kIdChooseFolder:
            ChooseFolder();
            return;
        case kIdFilterN:
        case kIdFilterE:
        case kIdFilterP: {
            // Relies on the ids of N, E and P following one another in that order, which is also
            // the order of the letters in FillList.
            const size_t t = size_t(id - kIdFilterN);
            filters_[t] = !filters_[t];
            BeginWait(this);
            FillList();
            EndWait(this);
            return;
        }
        default:
            return;
    }
}

LRESULT CSetSenDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            OnCommand(int(m.wParam));
            return 0;
        // Sent by the sliders, with the axis from 0 to 2 in wParam and the threshold in lParam.
        // The player's time bar uses the same message, but its panel handles that one.
        case WM_TIMEBARPOS: {
            const int axis = int(m.wParam);
            if (axis >= 0 && axis < 3)
                labels_[size_t(axis)]->setText(QString::number(int(m.lParam) * 2));
            return 0;
        }
        case WM_PLAYPANEL: {
            const auto tag = m.take<PlayRunTag>();
            // Starting another recording raises the run number, so an end still queued from the
            // one before does not skip the new choice.
            if (tag && tag->run == player_->video()->run())
                PlayNextNewer();
            return 0;
        }
        default:
            return 0;
    }
}

void CSetSenDlg::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // When the dialog moves, the video window keeps its place inside it and gets no move event of
    // its own, so it has to be told from here.
    player_->video()->Recenter();
}
