#pragma once

#include "jingle.h"
#include "xmppfeatures.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>

#include <optional>

class QDomElement;

namespace XMPP {
namespace Jingle {

class Application;
class ApplicationManagerPad;
class Manager;
class Transport;
class TransportManagerPad;

// One Jingle session with one peer. It has no parent: whoever holds it owns it, and once
// finished it deletes itself later on the event loop.
class Session : public QObject {
    Q_OBJECT
public:
    using ContentKey = QPair<QString, Origin>;
    using ContentList = QMap<ContentKey, Application *>;

    // Made by the manager only.
    Session(Manager *manager, const Jid &peer, Origin role = Origin::Initiator);
    ~Session() override;

    void initiate();
    void accept();
    void terminate(Reason::Condition condition, const QString &comment = QString());
    // Ends the session at once: the peer is told, but neither its answer nor one still due
    // for an earlier request is waited for, as a peer that stopped answering gives none.
    void abandon(Reason::Condition condition, const QString &comment = QString());

    void addContent(Application *content);
    Application *newContent(const QString &ns, Origin senders = Origin::Both);
    QSharedPointer<Transport> newOutgoingTransport(const QString &ns);
    Application *content(const QString &name, Origin creator) const;
    const ContentList &contentList() const;

    QSharedPointer<ApplicationManagerPad> applicationPad(const QString &ns);
    QSharedPointer<TransportManagerPad> transportPad(const QString &ns);
    QStringList allApplicationTypes() const;
    QString preferredApplication() const;

    bool checkPeerCaps(const QString &ns) const;
    Features peerFeatures() const;
    bool isGroupingAllowed() const;
    void setGrouping(const QString &semantics, const QStringList &contentNames);

    Manager *manager() const;
    Jid peer() const;
    Origin role() const;
    Origin peerRole() const;
    Jid initiator() const;
    Jid responder() const;
    QString sid() const;
    State state() const;
    // Why the session ended, or is ending: either side's reason; empty while it runs.
    Reason terminationReason() const;
    std::optional<Stanza::Error> lastError() const;
    // The own full JID; DTLS needs it.
    Jid localParty() const;
    Jid me() const { return localParty(); }

    bool incomingInitiate(const JingleElement &jingle, const QDomElement &element);
    bool updateFromXml(Action action, const QDomElement &jingle);

signals:
    void initiated();
    void activated();
    // Once, when the session ends (or its session-initiate or session-accept failed).
    void terminated();
    void newContentReceived();
    void managerPadAdded(const QString &ns);

private:
    friend class Manager;
    class Private;
    QScopedPointer<Private> d;
};

} // namespace Jingle
} // namespace XMPP
