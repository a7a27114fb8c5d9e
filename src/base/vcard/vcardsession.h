#pragma once

class PEPManager;
class QObject;

namespace XMPP {
class Client;
class Jid;
} // namespace XMPP

// What the card store needs of an account to fetch and publish cards through it: the
// session, its personal-eventing manager, whether it is connected and whose it is. The
// account implements it; the store holds it only as long as sessionObject() lives.
class VCardSession {
public:
    virtual ~VCardSession() = default;

    virtual XMPP::Client *client() const = 0;
    virtual PEPManager *pepManager() const = 0;
    virtual bool isConnected() const = 0;
    // The own JID, as the account is configured.
    virtual const XMPP::Jid &jid() const = 0;
    // The object whose destruction ends the session; requests keep a weak reference to it.
    virtual QObject *sessionObject() = 0;
};
