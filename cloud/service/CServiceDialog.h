#pragma once

#include <QDialog>
#include <span>

#include "ReplyMessage.h"
#include "ServiceRequest.h"
#include "platform/WinMessage.h"

// A modal dialog that makes one service request at a time on HttpMain: the wait is shown while
// it runs, the reply is judged by the operation's rows, its message shown after the wait ends,
// and then the dialog acts on the decision.
class CServiceDialog : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    explicit CServiceDialog(QWidget* parent);

    // Set when a reply said the session is over; the opener signs out.
    bool signedOut() const { return signedOut_; }
    bool busy() const { return busy_; }

protected:
    // Starts the request; a request that can't start is judged at once as a failed one.
    void Send(const QString& url, const QByteArray& form, std::span<const ReplyRow> rows,
              const ReplyOptions& options);
    void MarkSignedOut() { signedOut_ = true; }

    virtual void OnCommand(int id) = 0;
    // After the message, if any, was shown.
    virtual void OnDecision(const ReplyDecision& decision, const ServiceReply& reply) = 0;

    LRESULT OnMessage(Message& m) override;
    void reject() override;  // not while a request runs: its reply belongs here

private:
    void Judge(const ServiceReply& reply);

    std::span<const ReplyRow> rows_;
    ReplyOptions options_;
    bool busy_ = false;
    bool signedOut_ = false;
};
