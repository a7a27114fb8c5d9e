#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace XMPP {

class AHCommandServer;
class Client;
class Jid;
class JT_AHCServer;

// The ad-hoc commands (XEP-0050) one account offers to others: each command lists and
// runs only for the requesters it allows. The servers are not owned here: whoever makes
// one deletes it, and it leaves the registry then.
class CommandServerRegistry : public QObject {
    Q_OBJECT
public:
    // Answers through the client's root task; goes with the client's tasks.
    explicit CommandServerRegistry(Client *client);
    ~CommandServerRegistry() override;

    Client *client() const { return client_; }

    void addServer(AHCommandServer *server);
    void removeServer(AHCommandServer *server);
    QList<AHCommandServer *> servers() const { return servers_; }

    // The first one registered under exactly that node, or null.
    AHCommandServer *findServer(const QString &node) const;
    bool allows(const QString &node, const Jid &requester) const;
    QList<AHCommandServer *> serversFor(const Jid &requester) const;

private:
    Client *client_;
    QPointer<JT_AHCServer> task_;
    QList<AHCommandServer *> servers_;
};

} // namespace XMPP
