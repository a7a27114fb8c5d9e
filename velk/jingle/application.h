/*
 * Declares the contract between a Jingle session and the contents it carries. An
 * ApplicationManager makes a pad for a session and, through that pad, Application objects; an
 * Application gets its transport from a TransportSelector, of which NSTransportsList is the
 * implementation declared here. When an application has something to send it emits updated();
 * evaluateOutgoingUpdate() then names the action and its reason, and takeOutgoingUpdate() hands
 * over the elements with a callback for the reply. Evaluation has to come before taking.
 */
#pragma once

#include "connection.h"
#include "jingle.h"
#include "sessionmanagerpad.h"
#include "transport.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>
#include <QtXml/QDomElement>

#include <functional>
#include <memory>
#include <optional>

namespace XMPP {
namespace Jingle {

class Application;
class ApplicationManager;
class Manager;
class Session;

// An application manager's face towards one session.
class ApplicationManagerPad : public SessionManagerPad {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<ApplicationManagerPad>;

    virtual ApplicationManager *manager() const = 0;
    // A content name not yet used in the session.
    virtual QString generateContentName(Origin senders) = 0;
    // Whether the session-info payload was understood.
    virtual bool incomingSessionInfo(const QDomElement &jingle);
};

// One per kind of application and client.
class ApplicationManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setJingleManager(Manager *manager) = 0;
    // A null result means the parameters were refused: the file transfer manager does so for an
    // empty content name and for senders that are neither the initiator nor the responder alone.
    virtual Application *startApplication(
        const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders)
        = 0;
    virtual ApplicationManagerPad *pad(Session *session) = 0;
    virtual void closeAll(const QString &ns = QString()) = 0;
    virtual QStringList namespaces() const;
    virtual QStringList discoFeatures() const = 0;
};

using OutgoingUpdate = QPair<Action, Reason>;
using OutgoingUpdateCB = TaskCallback;

// One content of a session: an application bound to one transport at a time.
class Application : public QObject {
    Q_OBJECT
public:
    enum Flag : quint32 { InitialContent = 0x1 };

    enum class TransportReplaceState { NoReplace, ReplaceNeeded, ReplaceAwaitingAck, ReplaceNegotiating };

    // The two failures differ in what went wrong: file transfer returns Unparsed when the
    // description holds no file element, and IncompatibleParameters when the element is there but
    // cannot be used.
    enum SetDescError { Ok, Unparsed, IncompatibleParameters };

    Application(const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders);
    ~Application() override;

    ApplicationManagerPad::Ptr pad() const;
    QString contentName() const;
    Origin creator() const;
    Origin senders() const;
    State state() const;
    // Set when the content must be removed.
    Reason terminationReason() const;
    QSharedPointer<Transport> transport() const;
    TransportSelector *transportSelector() const;
    TransportReplaceState transportReplaceState() const;
    bool isRemote() const;
    quint32 flags() const;
    void setFlags(quint32 flags);

    // Pure here, so an implementation has to store the value through setStateField() and emit
    // stateChanged() itself.
    virtual void setState(State state) = 0;
    virtual std::optional<Stanza::Error> lastError() const = 0;
    virtual Reason lastReason() const = 0;
    virtual SetDescError setRemoteOffer(const QDomElement &description) = 0;
    virtual SetDescError setRemoteAnswer(const QDomElement &description) = 0;
    virtual QDomElement makeLocalOffer() = 0;
    virtual QDomElement makeLocalAnswer() = 0;
    virtual OutgoingUpdate evaluateOutgoingUpdate();
    // Belongs to the evaluation just before it: file transfer looks at the action it stored then
    // and returns an empty pair for NoAction.
    virtual QPair<QList<QDomElement>, OutgoingUpdateCB> takeOutgoingUpdate();
    virtual bool isTransportReplaceEnabled() const;
    virtual bool wantBetterTransport(const QSharedPointer<Transport> &transport) const;
    virtual void prepare() = 0;
    virtual void start() = 0;
    virtual void terminate(Reason::Condition condition, const QString &comment = QString()) = 0;
    virtual void incomingRemove(const Reason &reason) = 0;

    bool selectNextTransport(const QSharedPointer<Transport> &alike = QSharedPointer<Transport>());
    bool setTransport(const QSharedPointer<Transport> &transport, const Reason &reason = Reason());
    void incomingTransportAccept(const QDomElement &transportElement);

signals:
    void updated();
    void stateChanged(XMPP::Jingle::State state);

protected:
    // Needs a transport to be set already. File transfer registers its wait with
    // expectSingleConnection() here before it calls the transport's prepare(), so a connection
    // that comes up at once is not missed.
    virtual void prepareTransport() = 0;

    void setTransportSelector(TransportSelector *selector);
    void setStateField(State state);
    void setTerminationReason(const Reason &reason);
    OutgoingUpdate lastUpdate() const;
    // Asks the current transport for its connection and hands it to ready; on failure
    // the transport is stopped and the next one is chosen.
    void expectSingleConnection(TransportFeatures features, std::function<void(Connection::Ptr)> &&ready);
    OutgoingTransportInfoUpdate wrapOutgoingTransportUpdate(bool ensureTransportElement = false);

private:
    void takeOldOfferAck(Task *task);

    class Private;
    std::unique_ptr<Private> d;
};

// Chooses among transport namespaces; the last entry is tried first.
class NSTransportsList : public TransportSelector {
public:
    NSTransportsList(Session *session, const QStringList &transports);

    QSharedPointer<Transport> getNextTransport() override;
    QSharedPointer<Transport> getAlikeTransport(const QSharedPointer<Transport> &alike) override;
    bool replace(const QSharedPointer<Transport> &old, const QSharedPointer<Transport> &newer) override;
    void putBack(const QSharedPointer<Transport> &transport) override;
    bool hasMoreTransports() const override;
    bool hasTransport(const QSharedPointer<Transport> &transport) const override;
    int compare(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const override;
    int comparePreference(const QSharedPointer<Transport> &a, const QSharedPointer<Transport> &b) const override;

    // Returned by value, so a caller that changes the list leaves the selector's own order alone.
    QStringList transports() const { return m_transports; }

private:
    QSharedPointer<Transport> nextFrom(const QString &preferred);

    Session *m_session;
    QStringList m_transports;
    // Const, so it keeps the value it was constructed with however m_transports changes.
    const QStringList m_ranking;
};

} // namespace Jingle
} // namespace XMPP
