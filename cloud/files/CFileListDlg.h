#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "FileNameList.h"
#include "TransferRules.h"
#include "platform/WinMessage.h"
#include "service/CameraList.h"

struct CloudSession;
struct ServiceReply;
class CVekChkBut;
class CVekListCtrl;
class CVekMenu;
class CVekTabBut;
class CVekTextBut;

// The recorded-file pane (template 312) below the camera list: the selected camera's recordings
// on its card and in cloud storage, and the copies in the copy-to-local folder, under three tabs;
// type and lens filters; opening one for playback; batch jobs on the ticked rows.
//
// The camera list is asked for 300 ms after a camera is picked (timer 1225), so running through
// the camera list with the arrow keys sends one request, not one per camera. An online camera's
// card list is followed by its cloud list; an offline camera only has a cloud list.
class CFileListDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 312;

    enum FileSource { kCamera = 0, kCloud = 1, kLocalDisk = 2 };
    enum Pending { kPendingCameraList = 0, kPendingCloudList = 1, kPendingOpen = 2 };

    static constexpr int kIdTab[3] = {1110, 1111, 1112};
    static constexpr int kIdList[3] = {1198, 1199, 1200};
    static constexpr int kIdFilterFirst = 1229;  // F R N E P M
    static constexpr int kIdRefresh = 1105;
    static constexpr int kIdOpen = 1106;
    static constexpr int kIdFolder = 1208;
    static constexpr int kIdAction1 = 1108;  // copy to local disk / verification
    static constexpr int kIdAction2 = 1109;  // copy to cloud / delete
    static constexpr int kTimerList = 1225;
    static constexpr int kFirstTrackItem = 40201;  // the local list's menu: "Export GPS track..."
    static constexpr int kListDelayMs = 300;

    CFileListDlg(QWidget* mainView, CloudSession* session);
    ~CFileListDlg() override;

    void ResetOpenButton();  // playback ended elsewhere: back to "Open"
    void RescanLocal();      // the copy-to-local folder changed
    void ReloadTexts();      // the language changed
    void Clear();            // signed out
    // The camera whose recordings are listed (a copy: the camera list may replace its records);
    // null clears the camera and cloud lists.
    void SetCamera(const CameraRecord* record);
    const std::optional<CameraRecord>& camera() const { return camera_; }

    int currentTab() const { return tab_; }
    CVekListCtrl* listCtrl(int tab) const { return lists_[tab]; }
    const FileNameList& names(int tab) const { return names_[tab]; }
    // The cloud list's second column header: "( usage / limit GB )", empty before a reply.
    QString cloudUsageText() const;
    bool openState() const { return openState_; }
    bool busy() const { return busy_; }
    // A list request is waiting for its timer or for its reply.
    bool listPending() const { return busy_ || listTimer_.isActive(); }
    CVekTextBut* openButton() const { return open_; }
    CVekTextBut* refreshButton() const { return refresh_; }
    CVekTextBut* folderButton() const { return folder_; }
    CVekTextBut* actionButton(int which) const { return which == 1 ? action1_ : action2_; }
    CVekChkBut* filterButton(int index) const { return filters_[index]; }
    CVekTabBut* tabButton(int tab) const { return tabs_[tab]; }
    CVekMenu* localMenu() const { return localMenu_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void OnCommand(int id);
    void SwitchTab(int tab);
    void ToggleFilter(int index);
    void OnRefresh();
    void OnOpenButton();
    void OnRowSelected(int tab, int row);
    void OnRowDoubleClicked(int tab, int row);
    void OpenRow(int row);
    void OpenLocal(const QString& name);
    void OnFirstAction();
    void OnSecondAction();
    void DeleteLocalChecked();
    void RunTransfer(TransferMode mode);
    void RemoveDeletedRows(const std::vector<bool>& deleted);
    void OnFolderButton();
    void OnListTimer();
    void OnLocalMenu(int item);

    void RequestList(int pending);
    void RequestOpen(const QString& name);
    bool StartRequest(int pending, const QString& url, const QByteArray& form);
    void AbandonRequest();
    void OnReply(Message& m);
    void Complete(const ServiceReply& reply);
    void TakeList(int tab, const QByteArray& body);
    void TakeOpenReply(const QByteArray& body);

    void LoadLocalFiles();
    void ClearList(int tab);
    void RefillList(int tab);
    void RefillAll();
    void SetHeader(int tab);
    void UpdateOpenButton();
    void UpdateActionButtons();
    void SetActionLabels();
    QStringList CheckedNames(int tab) const;
    QString RowName(int tab, int row) const;
    void DoLayout();

    QString RelayUrl(const char* path) const;
    QByteArray RequestForm(const QString& fileName = QString()) const;
    QString QueryOf(const QString& fileName) const;

    QWidget* mainView_;
    CloudSession* session_;
    std::optional<CameraRecord> camera_;

    int tab_ = kCamera;
    FileNameList names_[3];
    FileFilter filter_;
    QString cloudUsage_;
    bool openState_ = false;
    bool refreshCloudAfter_ = false;
    bool filling_ = false;

    // The request under way on HttpMain: what it is for and the camera it was made for.
    bool busy_ = false;
    int pending_ = kPendingCameraList;
    CameraRecord requestCamera_;
    QString openedName_;
    int openTab_ = kCamera;

    QTimer listTimer_;

    CVekTabBut* tabs_[3] = {};
    CVekListCtrl* lists_[3] = {};
    CVekChkBut* filters_[FileFilter::kCount] = {};
    CVekTextBut* refresh_ = nullptr;
    CVekTextBut* open_ = nullptr;
    CVekTextBut* folder_ = nullptr;
    CVekTextBut* action1_ = nullptr;
    CVekTextBut* action2_ = nullptr;
    CVekMenu* localMenu_ = nullptr;
};
