#pragma once

#include "jid.h"
#include "rosterexchangeitem.h"
#include "task.h"

// Receives a contact's roster suggestions for one account, carried in a message or an IQ
// set. Only contacts with a presence subscription in the roster may suggest; only an IQ
// set is answered, since a message asks for no reply.
class RosterItemExchangeTask : public XMPP::Task {
    Q_OBJECT

public:
    explicit RosterItemExchangeTask(XMPP::Task *parent);

    void setIgnoreNonRoster(bool ignore);
    bool ignoreNonRoster() const { return ignoreNonRoster_; }

    bool take(const QDomElement &stanza) override;
    bool takesMessage(const XMPP::ParsedElement &message) const override;

signals:
    void rosterItemExchange(const XMPP::Jid &from, const XMPP::RosterExchangeItems &items);

private:
    bool senderAllowed(const XMPP::Jid &from) const;

    bool ignoreNonRoster_ = false;
};
