#pragma once

#include "task.h"

namespace XMPP {

class CommandServerRegistry;
class Jid;

// Answers discovery of the registry's commands and runs the command requests of
// requesters its servers allow; everything else is left to the client's other tasks.
class JT_AHCServer : public Task {
    Q_OBJECT
public:
    JT_AHCServer(Task *parent, CommandServerRegistry *registry);

    bool take(const QDomElement &e) override;
    bool takesMessages() const override { return false; }

private:
    bool handleDiscoQuery(const QDomElement &e);
    bool handleCommandRequest(const QDomElement &e);
    void sendCommandItems(const QDomElement &e, const Jid &requester);
    void sendCommandReply(const QDomElement &e, const Jid &requester, const QDomElement &command);

    CommandServerRegistry *registry_;
};

} // namespace XMPP
