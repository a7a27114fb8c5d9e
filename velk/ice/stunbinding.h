#pragma once

#include "transportaddress.h"

#include <QtCore/QObject>

namespace XMPP {

class StunTransactionPool;

// One Binding request: reports the address the server (or the ICE peer) saw.
class StunBinding : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric = 0, ErrorTimeout = 1, ErrorRejected = 2, ErrorProtocol = 3, ErrorConflict = 4 };
    Q_ENUM(Error)

    // Becomes a child of the pool and keeps it alive.
    explicit StunBinding(StunTransactionPool *pool);
    ~StunBinding() override;

    void setPriority(quint32 priority);
    quint32 priority() const;
    void setUseCandidate(bool enabled);
    bool useCandidate() const;
    void setIceControlling(quint64 tieBreaker);
    void setIceControlled(quint64 tieBreaker);
    void setShortTermUsername(const QString &username);
    void setShortTermPassword(const QString &password);
    void setFingerprintRequired(bool required);

    void start(const TransportAddress &server);
    // With no destination: the pool's owner decides where it goes; any source may answer.
    void start();
    void cancel();

    TransportAddress reflexiveAddress() const;
    QString errorString() const;

signals:
    void success();
    void error(XMPP::StunBinding::Error e);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::StunBinding::Error)
