/*
 * Runs one service request at a time for a dialog. Send starts it, the reply comes back through
 * OnMessage, and Judge turns either a reply or a failed start into a decision for the derived
 * class; until then commands and closing are ignored.
 */
#include "CServiceDialog.h"

#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"

CServiceDialog::CServiceDialog(QWidget* parent) : MessageWindow<QDialog>(parent) {}

void CServiceDialog::Send(const QString& url, const QByteArray& form,
                          std::span<const ReplyRow> rows, const ReplyOptions& options) {
    if (busy_)
        return;
    // The rows are a view, not a copy: the caller's array must live until the reply is judged.
    rows_ = rows;
    options_ = options;
    BeginWait(this);
    const uint32_t error = StartServiceRequest(HttpMain, this, url, form);
    if (error != 0) {
        ServiceReply failed;
        failed.error = error;
        Judge(failed);
        return;
    }
    busy_ = true;
}

void CServiceDialog::Judge(const ServiceReply& reply) {
    const ReplyDecision d = JudgeReply(reply.error, reply.status, rows_, options_);
    // Set before the message and OnDecision, so signedOut() is already right if OnDecision closes
    // the dialog.
    if (d.signsOut)
        MarkSignedOut();
    ShowReplyMessage(this, d);
    OnDecision(d, reply);
}

void CServiceDialog::reject() {
    if (!busy_)
        QDialog::reject();
}

LRESULT CServiceDialog::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            if (m.wParam == IDCANCEL)
                reject();
            else if (!busy_)
                OnCommand(static_cast<int>(m.wParam));
            return 0;
        case WM_HTTP_RESULT:
            if (const auto reply = TakeOwnReply(m, busy_))
                Judge(*reply);
            return 0;
        default:
            return 0;
    }
}
