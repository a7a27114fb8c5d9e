#pragma once

#include "jingle.h"
#include "sessionmanagerpad.h"

#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>
#include <QtXml/QDomElement>

#include <functional>

namespace XMPP {

class Task;

namespace Jingle {

class Connection;
class Manager;
class TransportManager;

using TaskCallback = std::function<void(Task *)>;
using OutgoingTransportInfoUpdate = QPair<QDomElement, TaskCallback>;

// A transport manager's face towards one session.
class TransportManagerPad : public SessionManagerPad {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<TransportManagerPad>;
    virtual TransportManager *manager() const = 0;
};

// One negotiated transport of one content.
class Transport : public QObject {
    Q_OBJECT
public:
    using ConnectionAcceptorCallback = std::function<bool(const QSharedPointer<Connection> &)>;

    Transport(const TransportManagerPad::Ptr &pad, Origin creator);
    ~Transport() override;

    virtual void prepare() = 0;
    virtual void start() = 0;
    virtual void stop();
    virtual bool update(const QDomElement &transportElement) = 0;
    virtual bool hasUpdates() const = 0;
    virtual OutgoingTransportInfoUpdate takeOutgoingUpdate(bool ensureTransportElement = false) = 0;
    virtual bool isValid() const = 0;
    virtual TransportFeatures features() const = 0;
    virtual int maxComponents() const;
    virtual void setComponentsCount(int count);
    virtual int maxChannelsPerComponent(TransportFeatures features) const;
    virtual QSharedPointer<Connection> addChannel(TransportFeatures features, const QString &channelId, int component)
        = 0;
    virtual QList<QSharedPointer<Connection>> channels() const = 0;

    State state() const;
    State prevState() const;
    void setState(State state);
    Origin creator() const;
    TransportManagerPad::Ptr pad() const;
    Reason lastReason() const;
    Stanza::Error lastError() const;
    bool isRemote() const;
    bool isPrepared() const;

    // Acceptors are asked in the order they were added; component -1 means any.
    void addConnectionAcceptor(TransportFeatures features, ConnectionAcceptorCallback &&callback, int component = -1);
    void addAcceptor(TransportFeatures features, ConnectionAcceptorCallback &&callback, int component = -1)
    {
        addConnectionAcceptor(features, std::move(callback), component);
    }
    bool notifyIncomingConnection(const QSharedPointer<Connection> &connection) const;
    // The common end of a transport; emits failed() unless the condition is Success or none.
    void onFinish(Reason::Condition condition, const QString &text = QString());

signals:
    void updated();
    void failed();
    void stateChanged();

protected:
    void setLastError(const Stanza::Error &error);
    // What each connection acceptor asked for, in the order they were added.
    QList<QPair<TransportFeatures, int>> acceptorRequests() const;

private:
    class Private;
    QScopedPointer<Private> d;
};

// One object per transport namespace and client.
class TransportManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TransportFeatures features() const = 0;
    virtual bool canMakeConnection(TransportFeatures desired, const QString &ns = QString());
    virtual void setJingleManager(Manager *manager) = 0;
    virtual QSharedPointer<Transport> newTransport(const TransportManagerPad::Ptr &pad, Origin creator) = 0;
    virtual TransportManagerPad *pad(Session *session) = 0;
    virtual void closeAll(const QString &ns = QString());
    virtual QStringList namespaces() const;
    virtual QStringList discoFeatures() const = 0;

signals:
    void abortAllRequested();
};

// Chooses the transports of one application.
class TransportSelector {
public:
    virtual ~TransportSelector();
    virtual QSharedPointer<Transport> getNextTransport() = 0;
    virtual QSharedPointer<Transport> getAlikeTransport(const QSharedPointer<Transport> &alike) = 0;
    virtual bool replace(const QSharedPointer<Transport> &old, const QSharedPointer<Transport> &newer) = 0;
    virtual void putBack(const QSharedPointer<Transport> &transport) = 0;
    virtual bool hasMoreTransports() const = 0;
    virtual bool hasTransport(const QSharedPointer<Transport> &transport) const = 0;
    virtual int compare(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const = 0;
    virtual bool canReplace(const QSharedPointer<Transport> &old, const QSharedPointer<Transport> &newer);
    // Like compare(), but over every namespace the selector ever offered: a transport in
    // use is no longer listed, yet it keeps its rank against a newcomer.
    virtual int comparePreference(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const
    {
        return compare(a, b);
    }

    // The transports' names for the same operations.
    QSharedPointer<Transport> nextTransport() { return getNextTransport(); }
    QSharedPointer<Transport> alikeTransport(const QSharedPointer<Transport> &old) { return getAlikeTransport(old); }
    bool hasMore() const { return hasMoreTransports(); }
};

} // namespace Jingle
} // namespace XMPP
