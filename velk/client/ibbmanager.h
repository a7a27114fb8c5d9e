#pragma once

#include "bytestreammanager.h"
#include "stanza.h"

#include <functional>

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
    // Takes an incoming stream (and then owns it) by returning true.
    using IncomingClaimer = std::function<bool(IBBConnection *)>;

    explicit IBBManager(Client *client);
    ~IBBManager() override;

    static QString ns();

    Client *client() const;
    bool isSidFree(const Jid &peer, const QString &sid) override;
    BSConnection *makeConnection() override;
    // A new idle outgoing stream; the caller owns it.
    IBBConnection *createConnection();
    const char *sessionIdPrefix() const override;
    IBBConnection *takeIncomingConnection();

    // Sees every incoming open request before the queue of incomingReady; one claimer,
    // dropped when the context object goes.
    void setIncomingClaimer(QObject *context, IncomingClaimer &&claimer);
    // Open requests nobody claimed wait at most this long in the queue (default 60 s)
    // and at most this many at once (default 16); later ones are refused at once.
    void setIncomingHoldTime(int msecs);
    int incomingHoldTime() const;
    static constexpr int maxHeldRequests = 16;
    // Unanswered block bytes of all streams together. The session's stream holds what it
    // sent until the server acknowledges it and gives up past a few MiB, so the streams
    // share this window; each may still keep one block out.
    static constexpr int sendWindowBytes = 1024 * 1024;
    qint64 bytesInFlight() const;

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
    void refuseHeld(IBBConnection *c);
    bool mayAddBytesInFlight(qint64 bytes) const;
    void addBytesInFlight(qint64 bytes);
    // Room made: the other streams waiting for it send on.
    void removeBytesInFlight(qint64 bytes, IBBConnection *from);

    class Private;
    Private *d;
};

} // namespace XMPP
