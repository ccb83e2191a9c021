#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "map/track/GsensorTrack.h"
#include "platform/WinMessage.h"

class CSenDisp;
class CVekImgBut;
class CVekSenSld;
class CVekTimeBar;

// The G-sensor dialog's player (template 345): the video window, an upside-down switch, play and
// pause, and a time bar. Plays one recording of the folder with its .3gf track and hands the
// track's reading at each shown picture to the three sliders. The end of a recording goes to the
// owner as WM_PLAYPANEL (0, 0) with PlayRunTag{video()->run()}.
class CSenDispDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 345;
    static constexpr int kIdFlip = 1229;
    static constexpr int kIdPlay = 1230;
    static constexpr int kIdTimeBar = 1136;
    static constexpr int kWidth = 356;
    static constexpr int kHeight = 265;

    explicit CSenDispDlg(QWidget* owner);
    ~CSenDispDlg() override;

    // The sliders the readings go to, one per axis; cleared with each new recording and seek.
    void SetSliders(const std::array<CVekSenSld*, 3>& sliders);
    void SetFolder(const QString& folder) { folder_ = folder; }
    const QString& folder() const { return folder_; }

    // Stops, then plays name (a recording of the folder, without ".mp4"); an empty name only
    // stops.
    void Play(const QString& name);

    bool playing() const { return playing_; }
    // The recording last asked to play; empty after a stop.
    const QString& name() const { return name_; }
    int64_t total() const { return total_; }
    CSenDisp* video() const { return video_; }
    CVekImgBut* flipButton() const { return flipBut_; }
    CVekImgBut* playButton() const { return playBut_; }
    CVekTimeBar* timeBar() const { return timeBar_; }
    const GsensorTrack& track() const { return track_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnPlayMsg(int code, int64_t value);
    void OnCommand(int id);
    void Set3GF(const QString& path);
    void SetPlaying(bool on);
    void EnableButtons(bool on);
    void ClearTraces();
    void ShowPosition(int64_t ms);

    QPointer<QObject> owner_;
    bool initialised_ = false;
    bool playing_ = false;
    QString folder_;
    QString name_;
    int64_t total_ = 0;
    CSenDisp* video_ = nullptr;
    CVekImgBut* flipBut_ = nullptr;
    CVekImgBut* playBut_ = nullptr;
    CVekTimeBar* timeBar_ = nullptr;
    std::array<QPointer<CVekSenSld>, 3> sliders_;
    GsensorTrack track_;
    std::unique_ptr<GsensorCursor> cursor_;
};
