/*
 * Turns the outcome of a request into a decision by searching the operation's own rows first and
 * falling back to a shared switch. Nothing is shown or signed out here; that is left to whoever
 * receives the decision.
 */
#include "ReplyCodeTable.h"

#include <QString>

#include "settings/Settings.h"

namespace {

ReplyDecision fromRow(const ReplyRow& row) {
    // Only the key's pointer is copied, so its text must outlive the decision.
    return {row.key, row.action, row.signsOut, row.literal};
}

ReplyDecision commonRow(uint32_t status, const ReplyOptions& options) {
    switch (status) {
        case kRequestFailed:
            return {options.failureKey};
        case 200:
            return {nullptr, kReplySuccess};
        case 400:
            return {options.invalidKey};
        case 401:
            return {"other_user_using_msg", kReplyNoAction, true};
        case 500:
            return {"error_server_error"};
        case 503:
            return {"server_check"};
        default:
            return {};
    }
}

}  // namespace

ReplyDecision JudgeReply(uint32_t error, uint32_t status, std::span<const ReplyRow> rows,
                         const ReplyOptions& options) {
    // A failed request has no status of its own, whatever the engine left in it.
    const uint32_t outcome = error != 0 ? kRequestFailed : status;
    // Error 5 with status 200 arrives here as kRequestFailed, so no success row can match it.
    for (const ReplyRow& row : rows) {
        if (row.status == outcome) {
            return fromRow(row);
        }
    }
    return commonRow(outcome, options);
}
