/*
 * Checks how a service reply is judged and then shown to the user. JudgeReply turns a request
 * error, a status, an operation's own rows and two message keys into a decision; ShowReplyMessage
 * ends the wait and shows that decision's text. The first half compares decisions from a table,
 * while the second runs them through a responder that takes the place of the message box. The
 * second half needs widgets, hence the main with its own QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Messages.h"
#include "service/ReplyMessage.h"
#include "settings/Settings.h"

namespace {

// The camera list refresh: only the common rows and its two keys.
const ReplyOptions kRefresh{"get_camera_list_fail", "get_camera_list_fail"};

// Registration: own rows beside the common ones.
constexpr ReplyRow kRegisterRows[] = {
    {200, "camera_reg_success", kReplySuccess}, {402, "maximum_number_of_cameras"},
    {420, "camera_reg_error_already_reg"},      {421, "camera_reg_error_msg"},
    {447, "please_purchase_extra_camera_slot"},
};
// The first key is for a request that failed outright, the second for status 400. They differ
// here, so the register cases can tell which of the two was used.
const ReplyOptions kRegister{"camera_reg_fail", "camera_reg_error_msg"};

// Sign-in: turns the 401 and 503 rows off, adds its own, shows a fixed text for 498.
constexpr int kForcedSignOut = kReplyOwnAction;
// A row with a status and nothing else silences that status: it matches before the common row, and
// so brings no message, no action and, for 401, no sign-out. In the 498 row the text is flagged as
// literal, so it isn't looked up as a key.
constexpr ReplyRow kSignInRows[] = {
    {401},
    {503},
    {403, "not_email_certification"},
    {406, nullptr, kForcedSignOut},
    {498, "Black List", kReplyNoAction, false, true},
};
const ReplyOptions kSignIn{"login_fail_message", "login_fail_message"};

// A download job: a failed request counts like 400 and fails the row.
constexpr int kRowFails = kReplyOwnAction + 1;
// The keys are left empty for downloads, and these rows carry an action without a message. 500 is
// turned into success here, in place of the common server error text.
constexpr ReplyRow kDownloadRows[] = {
    {kRequestFailed, nullptr, kRowFails},
    {400, nullptr, kRowFails},
    {500, nullptr, kReplySuccess},
};

// The defaults describe a reply that does nothing, so a case spells out only what differs. rows is
// a view and doesn't own its data; the arrays it points to live as long as the program.
struct Case {
    const char* name;
    std::span<const ReplyRow> rows;
    ReplyOptions options;
    uint32_t error;
    uint32_t status;
    const char* key;  // expected; null = no message
    int action = kReplyNoAction;
    bool signsOut = false;
    bool literal = false;
};

// Two const char* would be compared by address in EXPECT_EQ. As strings they compare by content,
// and a null key becomes printable.
std::string keyText(const char* key) {
    return key ? key : "(none)";
}

}  // namespace

TEST(JudgeReply, CommonAndOperationRows) {
    // A nonzero error outranks the status. Error 12029 with a left-over 401 gives the failure text
    // and no sign-out, since that status doesn't belong to this request. A status found in neither
    // set of rows, such as 404, gives no message and no action, and isn't success.
    const std::vector<Case> cases = {
        // The common rows.
        {"failed", {}, kRefresh, 12002, 0, "get_camera_list_fail"},
        {"failed with a stale status", {}, kRefresh, 12029, 200, "get_camera_list_fail"},
        {"failed with a stale 401", {}, kRefresh, 12029, 401, "get_camera_list_fail"},
        {"200", {}, kRefresh, 0, 200, nullptr, kReplySuccess},
        {"400", {}, kRefresh, 0, 400, "get_camera_list_fail"},
        {"401", {}, kRefresh, 0, 401, "other_user_using_msg", kReplyNoAction, true},
        {"500", {}, kRefresh, 0, 500, "error_server_error"},
        {"503", {}, kRefresh, 0, 503, "server_check"},
        {"status 0", {}, kRefresh, 0, 0, nullptr},
        {"404", {}, kRefresh, 0, 404, nullptr},
        {"402 without a row", {}, kRefresh, 0, 402, nullptr},
        {"201", {}, kRefresh, 0, 201, nullptr},
        {"502", {}, kRefresh, 0, 502, nullptr},
        {"no keys given: 400", {}, {}, 0, 400, nullptr},
        {"no keys given: failed", {}, {}, 1, 0, nullptr},

        // Operation rows add to and replace the common rows.
        {"register 200", kRegisterRows, kRegister, 0, 200, "camera_reg_success", kReplySuccess},
        {"register 400", kRegisterRows, kRegister, 0, 400, "camera_reg_error_msg"},
        {"register 402", kRegisterRows, kRegister, 0, 402, "maximum_number_of_cameras"},
        {"register 447", kRegisterRows, kRegister, 0, 447, "please_purchase_extra_camera_slot"},
        {"register failed", kRegisterRows, kRegister, 5, 0, "camera_reg_fail"},
        {"register failed, stale 420", kRegisterRows, kRegister, 5, 420, "camera_reg_fail"},
        {"register 401 still common", kRegisterRows, kRegister, 0, 401, "other_user_using_msg",
         kReplyNoAction, true},
        {"register 503 still common", kRegisterRows, kRegister, 0, 503, "server_check"},
        {"register 422 no row", kRegisterRows, kRegister, 0, 422, nullptr},

        {"sign-in 401 turned off", kSignInRows, kSignIn, 0, 401, nullptr},
        {"sign-in 503 turned off", kSignInRows, kSignIn, 0, 503, nullptr},
        {"sign-in 500 still common", kSignInRows, kSignIn, 0, 500, "error_server_error"},
        {"sign-in 200 still success", kSignInRows, kSignIn, 0, 200, nullptr, kReplySuccess},
        {"sign-in 403", kSignInRows, kSignIn, 0, 403, "not_email_certification"},
        {"sign-in 406", kSignInRows, kSignIn, 0, 406, nullptr, kForcedSignOut},
        {"sign-in 498", kSignInRows, kSignIn, 0, 498, "Black List", kReplyNoAction, false, true},
        {"sign-in failed", kSignInRows, kSignIn, 1, 0, "login_fail_message"},

        {"download failed", kDownloadRows, {}, 7, 0, nullptr, kRowFails},
        {"download 400", kDownloadRows, {}, 0, 400, nullptr, kRowFails},
        {"download 500 as 200", kDownloadRows, {}, 0, 500, nullptr, kReplySuccess},
        {"download 401 still common",
         kDownloadRows,
         {},
         0,
         401,
         "other_user_using_msg",
         kReplyNoAction,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyDecision d = JudgeReply(c.error, c.status, c.rows, c.options);
        EXPECT_EQ(keyText(d.key), keyText(c.key));
        // HasMessage has to agree with the key in every case, as callers may ask either.
        EXPECT_EQ(d.HasMessage(), c.key != nullptr);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.signsOut, c.signsOut);
        EXPECT_EQ(d.literal, c.literal);
    }
}

TEST(JudgeReply, FirstMatchingRowWins) {
    constexpr ReplyRow rows[] = {
        {409, "first"},
        {409, "second"},
        {401, "my_401"},
    };
    // Two rows for one status are allowed; the earlier one counts and the later is never reached.
    EXPECT_EQ(keyText(JudgeReply(0, 409, rows, {}).key), "first");
    // An operation that keeps 401's message but not the sign-out has to say so with its row.
    const ReplyDecision d = JudgeReply(0, 401, rows, {});
    EXPECT_EQ(keyText(d.key), "my_401");
    // A row replaces the common one as a whole. Its unset fields don't fall back to the common
    // values, so the sign-out of 401 is gone along with its text.
    EXPECT_FALSE(d.signsOut);
}

// The message helper: the wait ends before the box, and the box shows the language text.
class ShowReplyMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App() = AppValues{};
        // The responder notes the text and whether the wait is still on at that very moment; a
        // look after the call couldn't tell whether the wait ended before or after the box. It
        // answers OK at once, so no test blocks.
        SetMessageResponder([this](const QString& text, int buttons) {
            shown_ << text;
            waitingDuringBox_ = IsWaiting();
            EXPECT_EQ(buttons, MB_OK);
            return IDOK;
        });
    }
    void TearDown() override {
        // The responder holds a pointer to this fixture, so it has to go before the fixture does.
        // EndWait cleans up after a test that stopped halfway.
        SetMessageResponder({});
        EndWait(nullptr);
        App() = AppValues{};
    }
    void useLanguage(const char* name) {
        // The path leads to the language files in the source tree, so the texts tested are the
        // ones shipped.
        App().languagePath =
            QStringLiteral(TAMSORIN_SOURCE_DIR "/cloud/resources/lng/%1.dat").arg(name);
    }

    QWidget window_;
    QStringList shown_;
    // Starts as true so that a test expecting false fails when the box never appeared.
    bool waitingDuringBox_ = true;
};

TEST_F(ShowReplyMessageTest, CommonKeysHaveTextsInEveryShippedLanguage) {
    for (const char* language : {"english", "korea"}) {
        useLanguage(language);
        for (uint32_t status : {401u, 500u, 503u}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(status));
            shown_.clear();
            // Each pass needs a new wait, because showing the message ended the last one.
            BeginWait(&window_);
            const ReplyDecision d = JudgeReply(0, status, {}, kRefresh);
            EXPECT_TRUE(ShowReplyMessage(&window_, d));
            ASSERT_EQ(shown_.size(), 1);
            // Comparing with GetText alone would also pass for a key without a text, as both sides
            // would then be the key; the next check rules that out.
            EXPECT_EQ(shown_[0], GetText(d.key, kMessage));
            // A missing key comes back as the key itself.
            EXPECT_NE(shown_[0], QString::fromLatin1(d.key));
            EXPECT_FALSE(shown_[0].isEmpty());
            EXPECT_FALSE(waitingDuringBox_);
            EXPECT_FALSE(IsWaiting());
        }
    }
}

TEST_F(ShowReplyMessageTest, LiteralTextIsShownAsItIs) {
    useLanguage("english");
    BeginWait(&window_);
    EXPECT_TRUE(ShowReplyMessage(&window_, JudgeReply(0, 498, kSignInRows, kSignIn)));
    EXPECT_EQ(shown_, QStringList{"Black List"});
    EXPECT_FALSE(waitingDuringBox_);
}

TEST_F(ShowReplyMessageTest, NoKeyEndsTheWaitAndShowsNothing) {
    useLanguage("english");
    BeginWait(&window_);
    // The false result says only that nothing was shown. The wait must still end, or the window
    // would stay busy after an unexpected status.
    EXPECT_FALSE(ShowReplyMessage(&window_, JudgeReply(0, 404, {}, kRefresh)));
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_FALSE(IsWaiting());
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is built, so this has to come first. A value
    // set from outside is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any test runs: the fixture holds a QWidget, which can't be created
    // without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
