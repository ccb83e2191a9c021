#pragma once

#include <cstdint>
#include <span>

// How a window turns a finished request (engine error, HTTP status) into at most one message
// and the other effects every service reply shares. The common rows:
//
//   request failed (error != 0)  the operation's failure key
//   200                          the operation's success handling (action kReplySuccess)
//   400                          the operation's invalid-parameters key
//   401                          "other_user_using_msg", and the session is over
//   500                          "error_server_error"
//   503                          "server_check"
//   anything else, 0 included    nothing
//
// An operation passes its own rows; a row for a status replaces the common row for it (a row
// with no key and no action turns a common row off, as the sign-in dialog does with 401 and
// 503). Keys are in the message section of the language file.

// Status value under which a row matches a failed request (non-zero engine error).
inline constexpr uint32_t kRequestFailed = UINT32_MAX;

// Actions a decision can carry; operations number their own from kReplyOwnAction on.
enum ReplyAction : int {
    kReplyNoAction = 0,  // show the key, if any, and nothing else
    kReplySuccess = 1,   // run the operation's success handling
    kReplyOwnAction = 16,
};

struct ReplyRow {
    uint32_t status = 0;        // HTTP status, or kRequestFailed
    const char* key = nullptr;  // message key; null = no message
    int action = kReplyNoAction;
    bool signsOut = false;  // the session is over: sign out after the message
    bool literal = false;   // key is a fixed text shown as it is, not a language key
};

struct ReplyOptions {
    const char* failureKey = nullptr;  // request failed
    const char* invalidKey = nullptr;  // status 400
};

struct ReplyDecision {
    const char* key = nullptr;  // message to show; null = none
    int action = kReplyNoAction;
    bool signsOut = false;
    bool literal = false;

    bool HasMessage() const { return key != nullptr; }
};

// The first of rows whose status matches wins; otherwise the common row applies.
ReplyDecision JudgeReply(uint32_t error, uint32_t status, std::span<const ReplyRow> rows,
                         const ReplyOptions& options);
