/*
 * Plays a recording together with its track and lets the video window's messages drive the
 * controls. The first picture sets up the time bar and enables the buttons, each shown position
 * moves the bar and feeds the sliders, and the end is passed to the owner. In the other direction,
 * the buttons and the bar act on the video window. playing_ is what the play button shows, while
 * video_->IsPlaying() tells whether a run exists at all: a paused recording has the first false
 * and the second true.
 */
#include "CSenDispDlg.h"

#include <algorithm>

#include "CSenDisp.h"
#include "CVekSenSld.h"
#include "controls/CVekBut.h"
#include "controls/CVekTimeBar.h"
#include "platform/Dialogs.h"
#include "player/engine/PlayerEngine.h"
#include "service/RecordingName.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

// Pictures of the 18 x 18 button list.
constexpr int kImgFlip = 3;
constexpr int kImgPlay = 6;
constexpr int kImgPause = 15;

}  // namespace

CSenDispDlg::CSenDispDlg(QWidget* owner) : MessageWindow<QWidget>(owner), owner_(owner) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
    // Qt holds back the resize event of a hidden widget until it is shown. By then the children
    // that resizeEvent places without a null check have been made.
    resize(kWidth, kHeight);
    video_ = new CSenDisp(this, this);
    flipBut_ = new CVekImgBut(kIdFlip, this, kImgFlip, SkinList::Btn18);
    flipBut_->setObjectName(QString::number(kIdFlip));
    flipBut_->setToolTip(GetText(QStringLiteral("flip_up_down"), kTooltip));
    playBut_ = new CVekImgBut(kIdPlay, this, kImgPlay, SkinList::Btn18);
    playBut_->setObjectName(QString::number(kIdPlay));
    timeBar_ = new CVekTimeBar(kIdTimeBar, this);
    timeBar_->resize(200, 18);
    // A click on these controls leaves the keyboard focus where it was.
    for (QWidget* w : std::initializer_list<QWidget*>{flipBut_, playBut_, timeBar_})
        w->setFocusPolicy(Qt::NoFocus);
    SetPlaying(false);
    EnableButtons(false);
    initialised_ = true;
}

CSenDispDlg::~CSenDispDlg() = default;

void CSenDispDlg::SetSliders(const std::array<CVekSenSld*, 3>& sliders) {
    for (size_t i = 0; i < sliders.size(); ++i)
        sliders_[i] = sliders[i];
}

void CSenDispDlg::resizeEvent(QResizeEvent*) {
    const int w = width();
    video_->setGeometry(2, 2, 352, 240);
    flipBut_->move(3, 242);
    // The button and the bar are placed from the right edge. At a width of 356 the 200 wide bar
    // runs from 153 to 353, and the button ends at 143, 10 before it.
    playBut_->move(w - playBut_->width() - 213, 245);
    timeBar_->move(w - 203, 245);
}

void CSenDispDlg::ClearTraces() {
    for (const auto& s : sliders_) {
        if (s)
            s->ClearTrace();
    }
}

// Changes the flag and the button only; the caller starts or pauses the video itself.
void CSenDispDlg::SetPlaying(bool on) {
    playing_ = on;
    playBut_->setImage(on ? kImgPause : kImgPlay);
    playBut_->setToolTip(GetText(QLatin1String(on ? "pause" : "play"), kTooltip));
}

void CSenDispDlg::EnableButtons(bool on) {
    flipBut_->setEnabled(on);
    playBut_->setEnabled(on);
    timeBar_->setEnabled(on);
}

void CSenDispDlg::Play(const QString& name) {
    video_->StopPlay();
    timeBar_->Reset();
    track_ = GsensorTrack();
    cursor_.reset();
    ClearTraces();
    // They stay off until the first picture is reported as code 0, and remain off when the file
    // fails.
    EnableButtons(false);
    total_ = 0;
    name_ = name;
    if (name.isEmpty()) {
        if (playing_)
            SetPlaying(false);
        return;
    }
    SetPlaying(true);
    // Loaded before the start, so that the cursor is there when the first position message
    // arrives.
    Set3GF(folder_ + QLatin1Char('/') + TrackBaseName(name) + QStringLiteral(".3gf"));
    QString file = folder_ + QStringLiteral("/%1.mp4").arg(name);
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!video_->StartPlay(file)) {
        SetPlaying(false);
        ShowMessage(this, GetText(QStringLiteral("can_not_fileplay"), kMessage));
    }
}

void CSenDispDlg::Set3GF(const QString& path) {
    // Without its track the recording still plays; the sliders just get nothing (traced).
    LoadGsensorTrack(path, track_);
    cursor_ = std::make_unique<GsensorCursor>(track_);
}

void CSenDispDlg::ShowPosition(int64_t ms) {
    const int scale = timeBar_->Scale();
    const int64_t end = int64_t(timeBar_->Available()) * scale;
    timeBar_->SetPos(int(std::clamp<int64_t>(ms, 0, end)));
}

void CSenDispDlg::OnPlayMsg(int code, int64_t value) {
    switch (code) {
        case 0:
            // With a length of 0 the bar keeps its reset state and does not follow the pictures,
            // but the buttons still work.
            if (value != 0) {
                total_ = value;
                // 400 ms a step while the recording fits the bar; longer ones get coarser steps
                // so that all of it can be reached.
                const int bar = std::max(1, timeBar_->barWidth());
                // Rounded up, so the steps never outnumber the pixels: 100001 ms on a bar of 200
                // gives 100200 / 200 = 501 ms a step, and 100001 / 501 = 199 steps to reach.
                const int scale =
                    int(std::max<int64_t>(CVekTimeBar::MsPerPixel, (total_ + bar - 1) / bar));
                timeBar_->SetScale(scale);
                timeBar_->SetTotal(int((total_ + 500) / 1000));  // 9.96 s reads as 10
                timeBar_->SetAvailable(int(total_ / scale));
            }
            EnableButtons(true);
            return;
        case 1:
            if (value != 0) {
                // The reader gave up; what it read still plays, and its end is the end.
                Trace("CSenDispDlg::OnPlayMsg", __LINE__, "File PlayErr %lld\n",
                      static_cast<long long>(value));
                return;
            }
            // Tagged, so that an end that arrives after the user picked another recording is
            // dropped instead of skipping that one.
            PostMessageWith(owner_, WM_PLAYPANEL, 0, 0, PlayRunTag{video_->run()});
            return;
        case 2:
            // During a drag the bar belongs to the user, while the sliders go on following the
            // pictures.
            if (total_ != 0 && !timeBar_->IsDragging())
                ShowPosition(value);
            if (cursor_) {
                if (const GsensorSample* s = cursor_->Find(value)) {
                    for (size_t i = 0; i < sliders_.size(); ++i) {
                        if (sliders_[i])
                            sliders_[i]->AddValue(s->axis[i]);
                    }
                }
            }
            return;
        case 4:
            // Unlike an end, a failure is not passed to the owner, so the list does not move on to
            // another recording.
            if (playing_)
                SetPlaying(false);
            ShowMessage(this, GetText(QStringLiteral("can_not_fileplay"), kMessage));
            return;
        default:
            Trace("CSenDispDlg::OnPlayMsg", __LINE__, "PlayErr %d : %lld\n", code,
                  static_cast<long long>(value));
            return;
    }
}

void CSenDispDlg::OnCommand(int id) {
    if (id == kIdFlip) {
        video_->SetFlip(!video_->flip());
        return;
    }
    if (id == kIdPlay) {
        if (!video_->IsPlaying())
            return;
        const bool play = !playing_;
        video_->Pause(!play);
        SetPlaying(play);
    }
}

LRESULT CSenDispDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_PLAYMSG: {
            const auto tag = m.take<PlayRunTag>();
            if (!tag || tag->run != video_->run() || !video_->IsPlaying())
                return 0;  // from a recording that was stopped meanwhile
            // Takes the low 32 bits as a signed number, so a negative error code stays negative:
            // 0xFFFFFFFF becomes -1.
            OnPlayMsg(int(m.wParam), int64_t(int32_t(m.lParam)));
            return 0;
        }
        case WM_TIMEBARPOS:
            if (!video_->IsPlaying())
                return 0;
            // Readings from before the jump do not lead up to those after it, so the traces start
            // anew.
            ClearTraces();
            video_->SeekTo(int64_t(m.lParam));
            return 0;
        case WM_COMMAND:
            OnCommand(int(m.wParam));
            return 0;
        default:
            return 0;
    }
}
