#pragma once

#include "bytestreammanager.h"
#include "stanza.h"

namespace XMPP {

class Client;
class IBBConnection;
class IBBData;
class JT_IBB;

// The session's in-band bytestreams: opens streams, holds the peers' open requests
// until they are taken, and routes data and close requests to their stream.
class IBBManager : public BytestreamManager {
    Q_OBJECT
public:
    explicit IBBManager(Client *client);
    ~IBBManager() override;

    static QString ns();

    Client *client() const;
    bool isSidFree(const Jid &peer, const QString &sid) override;
    BSConnection *makeConnection() override;
    const char *sessionIdPrefix() const override;
    IBBConnection *takeIncomingConnection();

public slots:
    void ibb_incomingRequest(
        const XMPP::Jid &from, const QString &id, const QString &sid, int blockSize, const QString &stanza);
    void takeIncomingData(const XMPP::Jid &from, const QString &id, const XMPP::IBBData &data, XMPP::Stanza::Kind kind);
    void ibb_closeRequest(const XMPP::Jid &from, const QString &id, const QString &sid);

private:
    friend class IBBConnection;
    JT_IBB *servingTask() const;
    void link(IBBConnection *c);
    void unlink(IBBConnection *c);
    IBBConnection *findConnection(const QString &sid, const Jid &peer) const;

    class Private;
    Private *d;
};

} // namespace XMPP
