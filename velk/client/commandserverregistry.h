#pragma once

#include "task.h"

#include <QtCore/QList>

namespace XMPP {

class AHCommandServer;

// Answers other entities' ad-hoc command requests (XEP-0050) for the commands this client
// offers: lists them under the commands node and runs them, each only for requesters the
// command allows.
class CommandServerRegistry : public Task {
    Q_OBJECT
public:
    explicit CommandServerRegistry(Task *parent);
    ~CommandServerRegistry() override;

    void registerServer(AHCommandServer *server);
    void unregisterServer(AHCommandServer *server);
    QList<AHCommandServer *> servers() const { return servers_; }

    bool take(const QDomElement &e) override;

private:
    AHCommandServer *findServer(const QString &node) const;
    void sendItems(const QDomElement &request, const Jid &requester);
    void runCommand(const QDomElement &request, const QDomElement &command, const Jid &requester);
    void sendError(const QDomElement &request, const QString &type, const QString &condition);

    QList<AHCommandServer *> servers_;
};

} // namespace XMPP
