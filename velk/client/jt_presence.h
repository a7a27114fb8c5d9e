#pragma once

#include "task.h"

#include <QtXml/QDomElement>

namespace XMPP {

class Jid;
class Status;

// Sends one presence: the own status (also directed or a room join), a probe,
// or a subscription request or answer.
class JT_Presence : public Task {
    Q_OBJECT
public:
    explicit JT_Presence(Task *parent);
    ~JT_Presence() override;

    void pres(const Status &status);
    void pres(const Jid &to, const Status &status);
    void probe(const Jid &to);
    void subscriptionPresence(const Jid &to, const QString &type, const QString &nick = QString());

protected:
    void onGo() override;

private:
    QDomElement tag;
};

} // namespace XMPP
