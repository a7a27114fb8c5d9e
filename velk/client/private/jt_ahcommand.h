#pragma once

#include "ahcommand.h"
#include "jid.h"
#include "task.h"

namespace XMPP {

// Sends one ad-hoc command request to an entity and keeps its reply.
class JT_AHCommand : public Task {
    Q_OBJECT
public:
    JT_AHCommand(const Jid &to, const AHCommand &command, Task *parent);
    ~JT_AHCommand() override;

    const AHCommand &result() const { return result_; }

    bool take(const QDomElement &e) override;

protected:
    void onGo() override;

private:
    Jid to_;
    AHCommand command_;
    AHCommand result_;
};

} // namespace XMPP
