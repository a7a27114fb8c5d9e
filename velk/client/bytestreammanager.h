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
    virtual void disposeConnection(BSConnection *connection, int delayMs = 0);
    virtual const char *sessionIdPrefix() const = 0;

signals:
    void incomingReady();
};

} // namespace XMPP
