#pragma once

#include "ahcommand.h"
#include "jid.h"
#include "task.h"

namespace XMPP {

// Sends one ad-hoc command request to an entity and keeps the command of its reply.
class AHCExecuteTask : public Task {
    Q_OBJECT
public:
    AHCExecuteTask(const Jid &receiver, const AHCommand &command, Task *parent);
    ~AHCExecuteTask() override;

    const Jid &receiver() const { return receiver_; }
    const AHCommand &replyCommand() const { return reply_; }
    // The reply's command element had anything inside: a note, a form or actions.
    bool hasPayload() const { return hasPayload_; }

    bool take(const QDomElement &e) override;

protected:
    void onGo() override;

private:
    Jid receiver_;
    AHCommand command_;
    AHCommand reply_;
    bool hasPayload_ = false;
};

} // namespace XMPP
