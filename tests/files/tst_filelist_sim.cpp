/*
 * These tests drive the file pane through its three lists, the camera's card, the cloud and the
 * local disk, and check both what it shows and what it sends. A test picks a camera or fills the
 * folder, issues button commands, then compares rows, headers, recorded requests and the messages
 * posted to the host window. Replies come from a simulator, and a scripted reply has to be queued
 * before the request it is meant for. Lists and playback arrive asynchronously, so checks follow a
 * wait. Message boxes, posted messages and the request mark build up during a test, and a loop
 * over cases has to reset them.
 */
#include "FileListFixture.h"

namespace {

TEST_F(FileListTest, OnlineCameraListsItsCardThenItsCloudNewestFirst) {
    Select(Camera("TSDEMO000001"));
    // The order matters as much as the set: the cloud is asked only after the card list has been
    // dealt with, which is why some card failures further down leave the second request out.
    EXPECT_EQ(Paths(), (QStringList{"/proc/vod_list", "/app/s3_filelist2.php"}));
    const QJsonObject card = LastRequest("/proc/vod_list");
    EXPECT_EQ(card["method"].toString(), QStringLiteral("GET"));
    EXPECT_EQ(card["params"]["psn"].toString(), QStringLiteral("TSDEMO000001"));
    EXPECT_EQ(card["params"]["user_token"].toString(), QString::fromLatin1(session_.user_token));
    const QJsonObject cloud = LastRequest("/app/s3_filelist2.php");
    EXPECT_EQ(cloud["method"].toString(), QStringLiteral("POST"));
    // The form body escapes more than a query strictly needs: '@' becomes %40 and the dot becomes
    // %2E. Comparing the whole text also fixes the order of the fields.
    EXPECT_EQ(cloud["body"].toString(), QStringLiteral("email=demo%40tamsorin%2Etest&user_token=") +
                                            QString::fromLatin1(session_.user_token) +
                                            QStringLiteral("&psn=TSDEMO000001"));

    // Equal stamps of equal length keep the order the camera gave them in.
    EXPECT_EQ(Rows(CFileListDlg::kCamera), Split("20261215_101500_EF 20261215_093012_NR "
                                                 "20261215_093012_NF 20261214_220130_PF"));
    CVekListCtrl* cardList = pane_->listCtrl(CFileListDlg::kCamera);
    // The image index depends on both letters at the end of the name: EF gives 4, NR 6, NF 2 and
    // PF 3. The rear picture of type N is thus four above its front picture.
    EXPECT_EQ(cardList->GetItemImage(0), 4);
    EXPECT_EQ(cardList->GetItemImage(1), 6);
    EXPECT_EQ(cardList->GetItemImage(2), 2);
    EXPECT_EQ(cardList->GetItemImage(3), 3);
    EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera ( 4 )"));

    EXPECT_EQ(Rows(CFileListDlg::kCloud), Split("20261213_174502_ER 20261213_174502_EF"));
    // Column 1 of the cloud list holds a date, here 30 days after the recording's own stamp of
    // 2026-12-13.
    EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCloud)->GetItemText(0, 1),
              QStringLiteral("2027-01-12"));
    EXPECT_EQ(Header(CFileListDlg::kCloud), QStringLiteral("Cloud ( 2 )"));
    // The used amount is matched as a pattern because it depends on what the simulator stores;
    // only the two decimals and the 5.00 limit are fixed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\( \d+\.\d\d / 5\.00 GB \)$)"))
                    .match(pane_->cloudUsageText())
                    .hasMatch())
        << pane_->cloudUsageText().toStdString();
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_TRUE(pane_->refreshButton()->isEnabled());
    EXPECT_FALSE(IsWaiting());

    // Another language relabels the headers, counts kept.
    App().language = QStringLiteral("korea");
    // The language path is rebuilt before the pane reloads its texts, so that both the pane and
    // the GetText calls below read the new language.
    BuildLanguagePath();
    pane_->ReloadTexts();
    EXPECT_EQ(Header(CFileListDlg::kCamera),
              GetText(QStringLiteral("camera_files"), kTooltip) + QStringLiteral(" ( 4 )"));
    EXPECT_EQ(pane_->actionButton(2)->text(), GetText(QStringLiteral("copy_to_cloud"), kTooltip));
    // Without this check the two comparisons above would also pass if the language had never
    // changed, since both sides would still be English.
    EXPECT_NE(Header(CFileListDlg::kCamera), QStringLiteral("Camera ( 4 )"));

    // No camera: both lists empty, their headers without a count.
    pane_->SetCamera(nullptr);
    EXPECT_TRUE(Rows(CFileListDlg::kCamera).isEmpty());
    EXPECT_TRUE(Rows(CFileListDlg::kCloud).isEmpty());
    // The language switched above is still in force, so the expected header is looked up instead
    // of written out in English.
    EXPECT_EQ(Header(CFileListDlg::kCloud), GetText(QStringLiteral("Cloud"), kTooltip));
    EXPECT_FALSE(pane_->refreshButton()->isEnabled());
}

// A camera that is not online skips the card request altogether, and the cloud request goes out
// without it. The refresh button follows the current tab: off on the camera tab, on once the cloud
// tab is chosen.
TEST_F(FileListTest, OfflineCameraGetsOnlyItsCloudList) {
    Select(Camera("TSDEMO000003"));
    EXPECT_EQ(Paths(), QStringList{"/app/s3_filelist2.php"});
    EXPECT_TRUE(Rows(CFileListDlg::kCamera).isEmpty());
    EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera"));
    EXPECT_EQ(Rows(CFileListDlg::kCloud), QStringList{"20261130_190000_EF"});
    EXPECT_FALSE(pane_->refreshButton()->isEnabled());
    Command(CFileListDlg::kIdTab[CFileListDlg::kCloud]);
    EXPECT_TRUE(pane_->refreshButton()->isEnabled());

    // Refresh asks again for the current tab's list only.
    const int before = static_cast<int>(Requests().size());
    Command(CFileListDlg::kIdRefresh);
    // Refresh only starts the request, so the row check has to wait until the pane has no list
    // outstanding.
    ASSERT_TRUE(WaitFor([&] { return !pane_->listPending(); }));
    // Dropping the first "before" entries leaves just what refresh itself sent; a card request
    // here would mean that it ignored the current tab.
    EXPECT_EQ(Paths().mid(before), QStringList{"/app/s3_filelist2.php"});
    EXPECT_EQ(Rows(CFileListDlg::kCloud), QStringList{"20261130_190000_EF"});
}

TEST_F(FileListTest, ScriptedCardListIsOrderedCountedAndFiltered) {
    // The reply body is JSON held as text inside the rule's own JSON, hence the escaped quotes.
    // The entries are deliberately out of order and mix .mp4 with .MP4, to show that the extension
    // is matched without regard to case.
    Script(R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":[)"
           R"(\"20161115_093012_NF.mp4\",\"20161115_093012_N.mp4\",\"20161115_093012_XF.mp4\",)"
           R"(\"20161116_080000_ER.MP4\",\"20161114_070000_M.mp4\",\"20161114_070000_M.jpg\",)"
           R"(\"20161115_093012_NR.mp4\"]}"})");
    Select(Camera("TSDEMO000001"));
    // The type X name is counted but never shown; the .jpg is no recording.
    EXPECT_EQ(pane_->names(CFileListDlg::kCamera).size(), 6);
    EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera ( 6 )"));
    // N was sent after NF with the same stamp but is listed ahead of it: among equal stamps the
    // shorter name goes first. NF and NR are equally long and keep the order they were sent in.
    EXPECT_EQ(Rows(CFileListDlg::kCamera),
              Split("20161116_080000_ER 20161115_093012_N 20161115_093012_NF "
                    "20161115_093012_NR 20161114_070000_M"));

    // Each row toggles one filter button (F R N E P M), in turn; every list follows.
    const struct {
        int button;
        const char* card;
        const char* cloud;
    } steps[] = {
        {0, "20161116_080000_ER 20161115_093012_N 20161115_093012_NR 20161114_070000_M",
         "20261213_174502_ER"},
        {1, "20161115_093012_N 20161114_070000_M", ""},
        {0, "20161115_093012_N 20161115_093012_NF 20161114_070000_M", "20261213_174502_EF"},
        {2, "20161114_070000_M", "20261213_174502_EF"},
        {3, "20161114_070000_M", ""},
        {5, "", ""},
        {1, "", ""},
        {2, "20161115_093012_N 20161115_093012_NF 20161115_093012_NR", ""},
        {3, "20161116_080000_ER 20161115_093012_N 20161115_093012_NF 20161115_093012_NR",
         "20261213_174502_ER 20261213_174502_EF"},
    };
    // The steps build on each other, since a button stays as the previous step left it. After
    // buttons 0 and 1 both F and R are off, yet N and M remain because a name without a channel
    // letter passes those two filters. Turning R back on in the seventh step shows nothing, as N,
    // E and M are still off. A recording therefore needs its type on and, if it has a channel
    // letter, that channel on too.
    for (const auto& s : steps) {
        Command(CFileListDlg::kIdFilterFirst + s.button);
        EXPECT_EQ(Rows(CFileListDlg::kCamera), Split(s.card)) << "after button " << s.button;
        // An empty text must split into an empty list, not into one empty entry, for the steps
        // that expect no rows.
        EXPECT_EQ(Rows(CFileListDlg::kCloud), Split(s.cloud)) << "after button " << s.button;
    }
    // Button 5 was pressed once and stays off, while button 0 was pressed twice and is back on.
    EXPECT_FALSE(pane_->filterButton(5)->isTicked());
    EXPECT_TRUE(pane_->filterButton(0)->isTicked());
    // The header counts the names the pane holds, not the rows that pass the filters, so it still
    // says 6 although M and XF are hidden.
    EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera ( 6 )"));
}

// Opening from the card takes two steps: the pane first asks the service for a ticket, then builds
// the relay addresses with it and posts them to the host window.
TEST_F(FileListTest, OpeningACameraRecordingTakesATicketAndPostsItsAddress) {
    Select(Camera("TSDEMO000001"));
    const int row = RowOf(CFileListDlg::kCamera, QStringLiteral("20261215_093012_NF"));
    // Stopping here keeps a negative row from being used as a selection when the name is not
    // listed.
    ASSERT_GE(row, 0);
    EXPECT_FALSE(pane_->openButton()->isEnabled());
    pane_->listCtrl(CFileListDlg::kCamera)->SetSelectedRow(row);
    EXPECT_TRUE(pane_->openButton()->isEnabled());
    Command(CFileListDlg::kIdOpen);
    // The text changes as soon as the command is handled, before the ticket has arrived, so the
    // same button can also stop an opening that is still under way.
    EXPECT_EQ(pane_->openButton()->text(), QStringLiteral("Close"));
    const PlayPanelRequest* play = WaitForPlay(0);
    ASSERT_TRUE(play);

    const QJsonObject ticket = LastRequest("/app/vod_play_req.php");
    EXPECT_EQ(ticket["method"].toString(), QStringLiteral("POST"));
    EXPECT_EQ(ticket["params"]["filename"].toString(), QStringLiteral("20261215_093012_NF.mp4"));
    EXPECT_EQ(ticket["params"]["psn"].toString(), QStringLiteral("TSDEMO000001"));

    const QString relay = sim->Url("relay");
    EXPECT_TRUE(play->videoSource.startsWith(relay + QStringLiteral("/proc/vod_file?")))
        << play->videoSource.toStdString();
    EXPECT_EQ(QueryValue(play->videoSource, "filename"), QStringLiteral("20261215_093012_NF.mp4"));
    const QString vodToken = QueryValue(play->videoSource, "vod_token");
    EXPECT_FALSE(vodToken.isEmpty());
    EXPECT_TRUE(play->gpsSource.startsWith(relay + QStringLiteral("/proc/vod_file?")));
    // The track's name drops the channel letter: NF.mp4 leads to N.gps. Front and rear recordings
    // of one moment share a single track.
    EXPECT_EQ(QueryValue(play->gpsSource, "filename"), QStringLiteral("20261215_093012_N.gps"));
    EXPECT_EQ(QueryValue(play->gpsSource, "psn"), QStringLiteral("TSDEMO000001"));
    // Both addresses work as they are: the ticket opens the recording.
    EXPECT_EQ(SimCall(HttpTransfer, play->videoSource).status, 200u);
    EXPECT_EQ(SimCall(HttpTransfer, play->gpsSource).status, 200u);

    // The tokens are masked wherever the pane traced them.
    QFile trace(App().tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray log = trace.readAll();
    EXPECT_TRUE(log.contains("CFileListDlg::OnOpen"));
    EXPECT_TRUE(log.contains("vod_token=***"));
    // The masked form alone would not prove much, since one line could be masked and another not;
    // the real values must be absent from the whole trace.
    EXPECT_FALSE(log.contains(vodToken.toUtf8()));
    EXPECT_FALSE(log.contains(session_.user_token));

    // The button closes what it opened.
    Command(CFileListDlg::kIdOpen);
    // The count is 2 because the opening posted the first message. Closing uses the same message
    // with both parameters zero, so a receiver has to check lParam before it reads a request from
    // it.
    ASSERT_TRUE(WaitFor([&] { return host_->Count(WM_PLAYPANEL) == 2; }));
    EXPECT_EQ(host_->Last(WM_PLAYPANEL)->wParam, 0);
    EXPECT_EQ(host_->Last(WM_PLAYPANEL)->lParam, 0);
    EXPECT_EQ(pane_->openButton()->text(), QStringLiteral("Open"));
    EXPECT_FALSE(pane_->openState());
}

// The name and the ticket contain '&', '+', a space, '/' and '=', which would split or change a
// query if they were inserted as they are. For instance, a bare '+' in a form body is read back as
// a space.
TEST_F(FileListTest, NamesAndTokensArePercentEncoded) {
    Script(R"({"endpoint":"/proc/vod_list","status":200,)"
           R"("body":"{\"filelist\":[\"20261215_093012&+ _NF.mp4\"]}"})");
    Select(Camera("TSDEMO000001"));
    // The name is shown unescaped; encoding belongs to the addresses and form bodies alone.
    ASSERT_EQ(Rows(CFileListDlg::kCamera), QStringList{"20261215_093012&+ _NF"});
    Script(R"({"endpoint":"/app/vod_play_req.php","status":200,)"
           R"("body":"{\"vod_token\":\"t&k+n/=\"}"})");
    pane_->listCtrl(CFileListDlg::kCamera)->SetSelectedRow(0);
    Command(CFileListDlg::kIdOpen);
    const PlayPanelRequest* play = WaitForPlay(0);
    ASSERT_TRUE(play);
    const QJsonObject ticket = LastRequest("/app/vod_play_req.php");
    EXPECT_EQ(ticket["params"]["filename"].toString(), QStringLiteral("20261215_093012&+ _NF.mp4"));
    EXPECT_EQ(ticket["params"]["email"].toString(), QStringLiteral("demo@tamsorin.test"));
    // The raw body is checked as well as the parsed parameter: '_' turns into %5F, '&' into %26,
    // '+' into %2B, the space into %20 and '.' into %2E.
    EXPECT_TRUE(ticket["body"].toString().contains(
        QStringLiteral("&filename=20261215%5F093012%26%2B%20%5FNF%2Emp4")));
    EXPECT_EQ(QueryValue(play->videoSource, "filename"),
              QStringLiteral("20261215_093012&+ _NF.mp4"));
    EXPECT_EQ(QueryValue(play->videoSource, "vod_token"), QStringLiteral("t&k+n/="));
    EXPECT_EQ(QueryValue(play->videoSource, "email"), QStringLiteral("demo@tamsorin.test"));
    // Removing the channel letter works on the decoded name, so the special characters before it
    // survive: "&+ _NF" becomes "&+ _N".
    EXPECT_EQ(QueryValue(play->gpsSource, "filename"), QStringLiteral("20261215_093012&+ _N.gps"));
}

// A cloud recording needs no ticket. The service returns a ready address for the video, while the
// track is passed on as a service address that is resolved only when it is called.
TEST_F(FileListTest, DoubleClickOnACloudRecordingPostsItsPresignedAddress) {
    Select(Camera("TSDEMO000001"));
    Command(CFileListDlg::kIdTab[CFileListDlg::kCloud]);
    const int row = RowOf(CFileListDlg::kCloud, QStringLiteral("20261213_174502_ER"));
    ASSERT_GE(row, 0);
    CVekListCtrl* list = pane_->listCtrl(CFileListDlg::kCloud);
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    // The double click goes to the viewport, because item views receive their mouse events there
    // and visualItemRect uses its coordinates.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 80, r.center().y()));
    EXPECT_EQ(pane_->openButton()->text(), QStringLiteral("Close"));
    const PlayPanelRequest* play = WaitForPlay(0);
    ASSERT_TRUE(play);

    const QJsonObject presign = LastRequest("/app/user_s3_presigned_url.php");
    EXPECT_EQ(presign["method"].toString(), QStringLiteral("POST"));
    EXPECT_EQ(presign["params"]["filename"].toString(), QStringLiteral("20261213_174502_ER.mp4"));
    // Only the path is compared, since the host and the signed query depend on the simulator's
    // run.
    EXPECT_EQ(QUrl(play->videoSource).path(),
              QStringLiteral("/s3/TSDEMO000001/20261213_174502_ER.mp4"));
    EXPECT_EQ(SimCall(HttpTransfer, play->videoSource).status, 200u);
    EXPECT_TRUE(play->gpsSource.startsWith(WasUrl(session_, "/app/user_s3_presigned_url.php") +
                                           QStringLiteral("?")));
    EXPECT_EQ(QueryValue(play->gpsSource, "filename"), QStringLiteral("20261213_174502_E.gps"));
    // The GPS address answers with the track's own address.
    const SimReply track = SimCall(HttpTransfer, play->gpsSource);
    EXPECT_EQ(track.status, 200u);
    EXPECT_TRUE(track.body.startsWith("https://"));

    // A reply that is no https address opens nothing.
    Script(R"({"endpoint":"/app/user_s3_presigned_url.php","status":200,)"
           R"("body":"file:///etc/passwd"})");
    // The pane is still open from the double click, so the command has to be given twice: the
    // first closes, the second sends the presign request that the scripted reply answers.
    Command(CFileListDlg::kIdOpen);  // Close
    Command(CFileListDlg::kIdOpen);  // Open again
    // Waiting for the pane to go idle gives the check below its meaning; counting earlier would
    // pass merely because the reply had not come yet.
    ASSERT_TRUE(WaitFor([&] { return !pane_->busy(); }));
    EXPECT_EQ(host_->Count(WM_PLAYPANEL), 2);  // the first open and the close
}

// No camera is selected, so a local recording has to open from the folder alone. Only the first
// recording has a track file beside it, and it is the one opened.
TEST_F(FileListTest, OpeningALocalRecordingPostsItsPathAndTrack) {
    MakeFiles(folder_.path(), "20261201_080000_NF.mp4 20261201_080000_N.gps 20261130_100000_E.mp4");
    pane_->RescanLocal();
    Command(CFileListDlg::kIdTab[CFileListDlg::kLocalDisk]);
    EXPECT_TRUE(pane_->folderButton()->isVisible());
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk), Split("20261201_080000_NF 20261130_100000_E"));
    EXPECT_EQ(Header(CFileListDlg::kLocalDisk), QStringLiteral("Local Disk ( 2 )"));
    pane_->listCtrl(CFileListDlg::kLocalDisk)->SetSelectedRow(0);
    Command(CFileListDlg::kIdOpen);
    const PlayPanelRequest* play = WaitForPlay(0);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->videoSource, folder_.path() + QStringLiteral("/20261201_080000_NF.mp4"));
    // A local track is marked by the prefix FILE in front of the path, unlike the video, which is
    // a plain path. The check further down cuts those four characters off before it looks for the
    // file.
    EXPECT_EQ(play->gpsSource,
              QStringLiteral("FILE") + folder_.path() + QStringLiteral("/20261201_080000_N.gps"));
    EXPECT_TRUE(QFile::exists(play->videoSource));
    EXPECT_TRUE(QFile::exists(play->gpsSource.mid(4)));
    // Everything came from the disk, so not a single request may have reached the simulator.
    EXPECT_TRUE(Requests().isEmpty());
}

// Every way a list request can go wrong ends in the described message or an empty list, never
// in rows that are not the camera's.
TEST_F(FileListTest, ListsFailSoft) {
    // This is what the simulator's card holds for the camera when no rule replaces the reply; the
    // cases that break only the cloud list must still show it in full.
    const char* kCard =
        "20261215_101500_EF 20261215_093012_NR 20261215_093012_NF "
        "20261214_220130_PF";
    const char* kCloud = "20261213_174502_ER 20261213_174502_EF";
    // The cases fall into two groups. Statuses 401, 409, 500 and 503 on the card list, or a
    // refused connection, give a message and end the sequence before the cloud is asked. A dropped
    // connection, a 404 or a reply of the wrong shape gives no message, leaves the card list empty
    // or reduced to its usable names, and the cloud is still asked.
    const struct {
        const char* what;
        const char* rule;  // null: the camera's relay port is closed (the request fails)
        // Null means that no message box may appear at all; otherwise exactly one is expected,
        // with this text.
        const char* message;
        // The requests expected in order, separated by spaces; empty when the connection never
        // reached the simulator.
        const char* paths;
        const char* card;
        const char* cloud;
        // Checked only where a case sets it. Usage figures count only when they are texts: the
        // number 12 for s3_usage gives 0.00, while the text "5.00" for the limit gives 5.00. In
        // that same case an entry whose exp is a list keeps its row, but one whose filename is a
        // number does not.
        const char* usage = nullptr;
    } cases[] = {
        {"401 on the card list", R"({"endpoint":"/proc/vod_list","status":401})",
         "other_user_using_msg", "/proc/vod_list", "", ""},
        {"401 on the cloud list", R"({"endpoint":"/app/s3_filelist2.php","status":401})",
         "other_user_using_msg", "/proc/vod_list /app/s3_filelist2.php", kCard, ""},
        {"500", R"({"endpoint":"/proc/vod_list","status":500})", "error_server_error",
         "/proc/vod_list", "", ""},
        {"503", R"({"endpoint":"/proc/vod_list","status":503})", "server_check", "/proc/vod_list",
         "", ""},
        {"409", R"({"endpoint":"/proc/vod_list","status":409})", "get_file_list_fail_camera",
         "/proc/vod_list", "", ""},
        {"500 on the cloud list", R"({"endpoint":"/app/s3_filelist2.php","status":500})",
         "error_server_error", "/proc/vod_list /app/s3_filelist2.php", kCard, ""},
        {"405 on the cloud list", R"({"endpoint":"/app/s3_filelist2.php","status":405})",
         "get_file_list_fail_cloud", "/proc/vod_list /app/s3_filelist2.php", kCard, ""},
        {"request failed", nullptr, "get_file_list_fail_camera", "", "", ""},
        {"dropped connection", R"({"endpoint":"/proc/vod_list","drop":true})", nullptr,
         "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"unknown status", R"({"endpoint":"/proc/vod_list","status":404})", nullptr,
         "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"empty list", R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":[]}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"null list", R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":null}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"no list", R"({"endpoint":"/proc/vod_list","status":200,"body":"{}"})", nullptr,
         "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"not JSON", R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":[\"2026"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"root is a list", R"({"endpoint":"/proc/vod_list","status":200,"body":"[1,2]"})", nullptr,
         "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"list is a text",
         R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":\"x_NF.mp4\"}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "", kCloud},
        {"entries of other types",
         R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":[1,{\"a\":2},null,)"
         R"(true,[\"20261215_093012_NR.mp4\"],\"20261215_093012_NF.mp4\"]}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "20261215_093012_NF", kCloud},
        {"names that are no plain names",
         R"({"endpoint":"/proc/vod_list","status":200,"body":"{\"filelist\":[)"
         R"(\"../../20261215_093012_NF.mp4\",\"a/20261215_093012_NF.mp4\",)"
         R"(\"C:20261215_093012_NF.mp4\",\"20261215_093012_N\\u0001F.mp4\",)"
         R"(\"..\\\\20261215_093012_NF.mp4\",\"20261215_093012_EF.mp4\"]}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", "20261215_093012_EF", kCloud},
        {"cloud members of other types",
         R"({"endpoint":"/app/s3_filelist2.php","status":200,"body":"{\"filelist\":[)"
         R"({\"filename\":5,\"exp\":7},{\"filename\":\"20261213_174502_EF.mp4\",\"exp\":[1]},)"
         R"(3,\"20261213_174502_ER.mp4\"],\"s3_usage\":12,\"s3_usage_limit\":\"5.00\"}"})",
         nullptr, "/proc/vod_list /app/s3_filelist2.php", kCard, "20261213_174502_EF",
         "( 0.00 / 5.00 GB )"},
        {"cloud list not an object",
         R"({"endpoint":"/app/s3_filelist2.php","status":200,"body":"\"filelist\""})", nullptr,
         "/proc/vod_list /app/s3_filelist2.php", kCard, "", "( 0.00 / 0.00 GB )"},
    };
    const CameraRecord online = Camera("TSDEMO000001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Message boxes, posted messages and the request mark are reset for each case; otherwise
        // the results of the case before would be counted again.
        messages_.clear();
        host_->posted.clear();
        mark_ = LastSeq();
        // A fresh copy per case keeps the closed port of one case from reaching the next.
        CameraRecord camera = online;
        if (c.rule) {
            Script(c.rule);
        } else {
            // Listening for a moment gets a port number that is free on this machine; once the
            // server is closed, connecting to that port is refused. The number is read before
            // closing because serverPort returns 0 for a server that no longer listens.
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            camera.lb_http_port = closed.serverPort();
            closed.close();
        }
        Select(camera);
        EXPECT_EQ(messages_, c.message ? QStringList{Msg(c.message)} : QStringList());
        EXPECT_EQ(Paths(), Split(c.paths));
        EXPECT_EQ(Rows(CFileListDlg::kCamera), Split(c.card));
        EXPECT_EQ(Rows(CFileListDlg::kCloud), Split(c.cloud));
        if (c.usage)
            EXPECT_EQ(pane_->cloudUsageText(), QString::fromLatin1(c.usage));
        if (Split(c.card).isEmpty())
            EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera"));
        // The QByteArray makes this a comparison of text rather than of pointers, and the null
        // test before it covers the cases without a message.
        const bool signOut = c.message && QByteArray(c.message) == "other_user_using_msg";
        if (signOut)
            ASSERT_TRUE(WaitFor([&] { return host_->Count(WM_CAMERA_LIST) == 1; }));
        // Messages still queued are delivered first, so that an unwanted sign-out is counted
        // instead of slipping past the zero expected below.
        QCoreApplication::processEvents();
        EXPECT_EQ(host_->Count(WM_CAMERA_LIST), signOut ? 1 : 0);
        if (signOut) {
            EXPECT_EQ(host_->Last(WM_CAMERA_LIST)->wParam, 0);
            // The 1 in lParam sets this message apart as the one caused by a 401; only those two
            // cases may post it.
            EXPECT_EQ(host_->Last(WM_CAMERA_LIST)->lParam, 1);
        }
        EXPECT_FALSE(IsWaiting());
    }
    QFile trace(App().tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray log = trace.readAll();
    // A refused name is written to the trace in quotes. The control character in the second name
    // appears as the four characters \x01, so a name from a reply cannot put raw control codes
    // into the trace.
    EXPECT_TRUE(log.contains("Refused file name \"../../20261215_093012_NF.mp4\""));
    EXPECT_TRUE(log.contains("Refused file name \"20261215_093012_N\\x01F.mp4\""));
}

// The user picks another camera while the first one's list is on its way: the late reply must
// not put the first camera's recordings into the second camera's lists.
TEST_F(FileListTest, AReplyForTheCameraBeforeIsNotListed) {
    // The first camera's card list answers 150 ms after it arrived: after the second camera is
    // picked and before that camera's own request goes out (300 ms after the pick).
    Script(R"({"endpoint":"/proc/vod_list","delay_ms":150})");
    const CameraRecord first = Camera("TSDEMO000001");
    // SetCamera is called directly because the test has to carry on while the first reply is still
    // outstanding.
    pane_->SetCamera(&first);
    ASSERT_TRUE(WaitFor([&] { return PendingRules() == 0; }));  // the simulator holds it
    // If the reply were already in, the switch below would not exercise the late case, so the test
    // stops here instead of passing for the wrong reason.
    ASSERT_TRUE(pane_->busy());
    Select(Camera("TSDEMO000002"));
    EXPECT_EQ(Rows(CFileListDlg::kCamera), Split("20261215_072000_M 20261215_071500_N"));
    EXPECT_EQ(Rows(CFileListDlg::kCloud), QStringList{"20261210_120000_N"});
    EXPECT_EQ(Header(CFileListDlg::kCamera), QStringLiteral("Camera ( 2 )"));
    // The first camera's list was answered, and no cloud list was asked for it.
    QStringList asked;
    // Pairing each path with its camera is what shows the difference: the paths alone could not
    // tell which camera a cloud request was made for.
    for (const QJsonValue v : Requests())
        asked << v["path"].toString() + QLatin1Char(' ') + v["params"]["psn"].toString();
    EXPECT_EQ(asked, (QStringList{"/proc/vod_list TSDEMO000001", "/proc/vod_list TSDEMO000002",
                                  "/app/s3_filelist2.php TSDEMO000002"}));
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_FALSE(IsWaiting());
}

TEST_F(FileListTest, LocalDeleteAndVerificationWorkOnTheTickedRows) {
    // Ten files make three recordings: NF and NR share the N tracks, while EF has the E tracks to
    // itself. That contrast decides what the deletion below may remove.
    MakeFiles(folder_.path(),
              "20261201_080000_NF.mp4 20261201_080000_NF.thm 20261201_080000_NR.mp4 "
              "20261201_080000_NR.thm 20261201_080000_N.gps 20261201_080000_N.3gf "
              "20261130_100000_EF.mp4 20261130_100000_EF.thm 20261130_100000_E.gps "
              "20261130_100000_E.3gf");
    pane_->RescanLocal();
    Command(CFileListDlg::kIdTab[CFileListDlg::kLocalDisk]);
    ASSERT_EQ(Rows(CFileListDlg::kLocalDisk),
              Split("20261201_080000_NF 20261201_080000_NR 20261130_100000_EF"));
    EXPECT_EQ(pane_->actionButton(1)->text(), GetText(QStringLiteral("verification"), kTooltip));
    EXPECT_EQ(pane_->actionButton(2)->text(), GetText(QStringLiteral("delete_file"), kTooltip));
    EXPECT_FALSE(pane_->actionButton(1)->isEnabled());
    ClickTick(CFileListDlg::kLocalDisk, 0);
    ClickTick(CFileListDlg::kLocalDisk, 2);
    ASSERT_TRUE(pane_->actionButton(1)->isEnabled());
    ASSERT_TRUE(pane_->actionButton(2)->isEnabled());

    // Verification gets the ticked names in list order
    QStringList verified;
    // Any other dialog is rejected and leaves the collected names empty, so opening the wrong one
    // fails the comparison below.
    SetDialogHandler([&](QDialog* d) {
        auto* dlg = qobject_cast<CFileVerifyDlg*>(d);
        if (!dlg)
            return int(QDialog::Rejected);
        for (int i = 0; i < dlg->list()->GetItemCount(); ++i)
            verified << dlg->list()->GetItemText(i, 0);
        return int(QDialog::Accepted);
    });
    Command(CFileListDlg::kIdAction1);
    // (the dialog lists them in the reverse of the order it was given them in)
    EXPECT_EQ(verified, Split("20261130_100000_EF 20261201_080000_NF"));
    // The button goes grey but the ticks are kept: the deletion below removes the same two rows
    // without another click.
    EXPECT_FALSE(pane_->actionButton(1)->isEnabled());

    // No at the question deletes nothing.
    const QStringList all = FilesIn(folder_.path());
    answers_ = {IDNO};
    Command(CFileListDlg::kIdAction2);
    // Exactly one question is asked for two ticked rows, not one for each.
    EXPECT_EQ(messages_, QStringList{Msg("file_delete_message")});
    EXPECT_EQ(FilesIn(folder_.path()), all);

    // Yes: the front file whose rear stays leaves the shared tracks.
    answers_ = {IDYES};
    Command(CFileListDlg::kIdAction2);
    // Of the ten files, NF loses its video and thumbnail, and EF loses its video, thumbnail and
    // both tracks, as nothing else uses them. That is 2 and 4 files gone, and 4 left.
    EXPECT_EQ(FilesIn(folder_.path()),
              Split("20261201_080000_N.3gf 20261201_080000_N.gps 20261201_080000_NR.mp4 "
                    "20261201_080000_NR.thm"));
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk), QStringList{"20261201_080000_NR"});
    EXPECT_EQ(Header(CFileListDlg::kLocalDisk), QStringLiteral("Local Disk ( 1 )"));
    EXPECT_FALSE(pane_->actionButton(2)->isEnabled());
}

// The two action buttons are reused by all tabs, so their texts and enabled state must be renewed
// on each switch. Ticking a row, not selecting it, is what enables them.
TEST_F(FileListTest, TransferButtonsFollowTheTicksOnTheCameraAndCloudTabs) {
    Select(Camera("TSDEMO000001"));
    const struct {
        int tab;
        const char* first;
        const char* second;
    } tabs[] = {
        {CFileListDlg::kCamera, "copy_to_localdisk", "copy_to_cloud"},
        {CFileListDlg::kCloud, "copy_to_localdisk", "delete_file"},
    };
    for (const auto& t : tabs) {
        Command(CFileListDlg::kIdTab[t.tab]);
        EXPECT_FALSE(pane_->folderButton()->isVisible());
        EXPECT_EQ(pane_->actionButton(1)->text(), GetText(QLatin1String(t.first), kTooltip));
        EXPECT_EQ(pane_->actionButton(2)->text(), GetText(QLatin1String(t.second), kTooltip));
        EXPECT_FALSE(pane_->actionButton(1)->isEnabled());
        ClickTick(t.tab, 0);
        EXPECT_TRUE(pane_->listCtrl(t.tab)->GetCheck(0));
        EXPECT_TRUE(pane_->actionButton(1)->isEnabled());
        EXPECT_TRUE(pane_->actionButton(2)->isEnabled());
        // A second click clears the only tick, and both buttons have to follow it back to
        // disabled.
        ClickTick(t.tab, 0);
        EXPECT_FALSE(pane_->actionButton(1)->isEnabled());
        EXPECT_FALSE(pane_->actionButton(2)->isEnabled());
    }
    // Switching tabs and ticking rows work on what is already loaded; the two requests from the
    // selection remain the only ones.
    EXPECT_EQ(Paths(), (QStringList{"/proc/vod_list", "/app/s3_filelist2.php"}));
}

TEST_F(FileListTest, FolderButtonWritesTheFolderAndRescans) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    MakeFiles(other.path(), "20261202_090000_MR.mp4");
    Command(CFileListDlg::kIdTab[CFileListDlg::kLocalDisk]);
    EXPECT_TRUE(Rows(CFileListDlg::kLocalDisk).isEmpty());

    QString offered;
    // The picker stands in for the folder dialog and records the start folder it was offered,
    // which should be the one currently in use.
    SetFolderPicker([&](QWidget*, const QString&, const QString& start) {
        offered = start;
        return other.path();
    });
    Command(CFileListDlg::kIdFolder);
    EXPECT_EQ(offered, folder_.path());
    EXPECT_EQ(App().movePath, other.path());
    // The folder is read back from the settings file as well, since a change held only in App()
    // would be lost at the next start.
    EXPECT_EQ(ReadProfileString(QStringLiteral("setup"), QStringLiteral("movepath"), QString(),
                                App().settingsPath),
              other.path());
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk), QStringList{"20261202_090000_MR"});
    // Type M on the rear channel uses image 9, the same row of rear pictures in which NR has 6.
    EXPECT_EQ(pane_->listCtrl(CFileListDlg::kLocalDisk)->GetItemImage(0), 9);

    // Cancelled: nothing changes.
    SetFolderPicker([](QWidget*, const QString&, const QString&) { return QString(); });
    Command(CFileListDlg::kIdFolder);
    EXPECT_EQ(App().movePath, other.path());
    EXPECT_EQ(Rows(CFileListDlg::kLocalDisk), QStringList{"20261202_090000_MR"});
}

}  // namespace

namespace {

// HttpMain is shared by every window: the pane's list waits while another window's request is
// under way instead of cutting it off.
TEST_F(FileListTest, AnotherWindowsRequestIsNotCutOff) {
    // The pane sends its list request 300 ms after a camera is picked, so a delay of 800 ms makes
    // sure that the other request is still running at that moment.
    Script(R"({"endpoint":"/app/device_list.php","delay_ms":800})");
    SimReceiver other;
    ASSERT_EQ(StartServiceRequest(HttpMain, &other, WasUrl(session_, "/app/device_list.php"),
                                  SessionForm(session_)),
              0u);
    // The wait on the host window is begun here on behalf of the other request and has to be
    // matched by the EndWait below.
    BeginWait(host_.get());
    const CameraRecord van = Camera("TSDEMO000002");
    pane_->SetCamera(&van);
    ASSERT_TRUE(WaitFor([&] { return other.reply.finished; }, 10000));
    // A full 200 reply shows that the earlier request ran to its end; had the pane taken over the
    // shared transfer, it would not have arrived.
    EXPECT_EQ(other.reply.status, 200u);
    EndWait(host_.get());
    ASSERT_TRUE(WaitFor([&] { return !pane_->listPending(); }));
    EXPECT_EQ(Rows(CFileListDlg::kCamera), Split("20261215_072000_M 20261215_071500_N"));
    EXPECT_EQ(Rows(CFileListDlg::kCloud), QStringList{"20261210_120000_N"});
}

TEST_F(FileListTest, LayoutAndFolderStrip) {
    // The second size is smaller than the first, so the positions must be worked out anew on each
    // resize rather than only once.
    for (const QSize size : {QSize(640, 520), QSize(420, 300)}) {
        const int w = size.width();
        const int h = size.height();
        pane_->resize(size);
        EXPECT_EQ(pane_->tabButton(0)->pos(), QPoint(3, 3));
        EXPECT_EQ(pane_->tabButton(1)->x(), 3 + pane_->tabButton(0)->width());
        // QRect::right() is x + width - 1, so w - 4 leaves a margin of three pixels, equal to the
        // one on the left.
        EXPECT_EQ(pane_->openButton()->geometry().right(), w - 4);
        EXPECT_EQ(pane_->openButton()->y(), 3);
        EXPECT_EQ(pane_->refreshButton()->pos(), QPoint(3, 29));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pane_->filterButton(i)->geometry(), QRect(w - 156 + 26 * i, 29, 23, 23));
        EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCamera)->geometry(), QRect(3, 55, w - 6, h - 82));
        EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCloud)->geometry(), QRect(3, 55, w - 6, h - 82));
        EXPECT_EQ(pane_->listCtrl(CFileListDlg::kLocalDisk)->geometry(),
                  QRect(3, 80, w - 6, h - 107));
        EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCloud)->columnWidth(0), w - 163);
        // The columns together take w - 28 of the list's w - 6 pixels, which leaves 22 free; only
        // the name column grows with the pane.
        EXPECT_EQ(pane_->listCtrl(CFileListDlg::kCloud)->columnWidth(1), 135);
        const int half = (w - 9) / 2;
        // Button 2 is on the left and button 1 on the right. The division rounds down: at 640 each
        // is 315 wide, so the right one starts at 321 and ends one pixel short of the usual
        // margin.
        EXPECT_EQ(pane_->actionButton(2)->geometry(), QRect(3, h - 26, half, 23));
        EXPECT_EQ(pane_->actionButton(1)->geometry(), QRect(half + 6, h - 26, half, 23));
        EXPECT_EQ(pane_->folderButton()->geometry().right(), w - 4);
        EXPECT_EQ(pane_->folderButton()->y(), 57);
    }
    // Only the local tab shows the folder strip, with the folder's path in light text.
    QImage camera = pane_->grab().toImage();
    EXPECT_EQ(QColor(camera.pixel(1, 1)), Palette::black);
    Command(CFileListDlg::kIdTab[CFileListDlg::kLocalDisk]);
    const QImage local = pane_->grab().toImage();
    EXPECT_EQ(QColor(local.pixel(1, 1)), Palette::black);
    // This pixel lies between the filter row and the local list, inside the strip, so it shows the
    // strip's own background.
    EXPECT_EQ(QColor(local.pixel(4, 56)), Palette::dark);
    bool text = false;
    // Glyph positions depend on the font, so the test searches the strip's area for one light
    // pixel and stops at the first it finds.
    for (int x = 5; x < 200 && !text; ++x) {
        for (int y = 58; y < 75 && !text; ++y)
            text = QColor(local.pixel(x, y)).lightness() > 150;
    }
    EXPECT_TRUE(text) << "no path drawn in the strip";
}

}  // namespace
