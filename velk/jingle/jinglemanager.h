#pragma once

#include "jingle.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>

#include <optional>

class QDomElement;

namespace XMPP {

class Client;

namespace Jingle {

class ApplicationManager;
class ApplicationManagerPad;
class Session;
class TransportManager;
class TransportManagerPad;

// The entry point of Jingle for one client session: the registries of application and
// transport managers, the live sessions by peer and sid, and the push task.
class Manager : public QObject {
    Q_OBJECT
public:
    // Attaches itself to the client as its Jingle manager.
    explicit Manager(Client *client);
    ~Manager() override;

    Client *client() const;

    void registerApplication(ApplicationManager *manager);
    void unregisterApplication(const QString &ns);
    void registerTransport(TransportManager *manager);
    void unregisterTransport(const QString &ns);

    QStringList discoFeatures() const;
    QStringList availableTransports(TransportFeatures features = TransportFeatures()) const;
    ApplicationManagerPad *applicationPad(Session *session, const QString &ns);
    TransportManagerPad *transportPad(Session *session, const QString &ns);

    Session *newSession(const Jid &peer);
    QString registerSession(Session *session);
    Session *session(const Jid &peer, const QString &sid) const;
    Session *incomingSessionInitiate(const Jid &from, const JingleElement &jingle, const QDomElement &element);
    std::optional<Stanza::Error> lastError() const;
    int sessionCount() const;

    // Requests of sessions whose description is in this namespace are left to other code.
    void addExternalManager(const QString &ns);
    // Requests of this (peer, sid) are left to other code until its session-terminate.
    void registerExternalSession(const Jid &peer, const QString &sid);
    // How long an external session is remembered without requests (default ten minutes).
    void setExternalSessionLifetime(int msecs);

    QString generateSid() const;

signals:
    void incomingSession(XMPP::Jingle::Session *session);
    // A session-initiate none of whose contents could be taken; the peer was sent reason.
    void incomingSessionRefused(const XMPP::Jid &peer, const XMPP::Jingle::Reason &reason);

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace Jingle
} // namespace XMPP
