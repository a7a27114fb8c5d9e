#pragma once

#include <QtCore/QObject>

namespace XMPP {

class BSConnection;
class Jid;

// Common face of the session's byte-stream managers, so that transfer negotiation
// works with any transport.
class BytestreamManager : public QObject {
    Q_OBJECT
public:
    explicit BytestreamManager(QObject *parent = nullptr);
    ~BytestreamManager() override;

    virtual bool isSidFree(const Jid &peer, const QString &sid) = 0;
    // The caller owns the new connection.
    virtual BSConnection *makeConnection() = 0;
    // Takes a connection and deletes it now, or after delayMs but with the manager at the latest.
    virtual void disposeConnection(BSConnection *connection, int delayMs = 0);
    // Takes a connection whose last bytes went out and keeps it open until the peer closes
    // it, fails, or maxWaitMs pass: a relay between the two may still hold bytes for the
    // peer and drop them once this side closes.
    void disposeWhenPeerCloses(BSConnection *connection, int maxWaitMs);
    virtual const char *sessionIdPrefix() const = 0;

signals:
    void incomingReady();
};

} // namespace XMPP
