#pragma once

#include <QtCore/QObject>

namespace XMPP {

class AbstractStunDisco;
class Client;

// Makes monitors that turn the server's external services into STUN and TURN servers.
class StunDiscoManager : public QObject {
    Q_OBJECT
public:
    explicit StunDiscoManager(Client *client);
    ~StunDiscoManager() override;

    Client *client() const;
    // The new monitor is a child of the manager; the caller may reparent it.
    AbstractStunDisco *createMonitor();

private:
    Client *m_client;
};

} // namespace XMPP
