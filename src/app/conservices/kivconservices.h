#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class BytestreamPortOffer;
class FileSharingManager;
class KivCapsRegistry;
class KivContactList;
class NetworkAccessManager;
class ProxyManager;
class WebServer;

namespace XMPP {
class TcpPortReserver;
}

// The controller's network services: the shared capabilities cache (from construction
// on), and once the profile's options are loaded the HTTP client with its local
// content and the bytestream ports.
class KivConServices : public QObject {
    Q_OBJECT

public:
    // Makes the cache the process-wide capabilities registry and loads it.
    explicit KivConServices(QObject *controller);
    ~KivConServices() override;

    // Every HTTP request goes through the proxy the program's profiles choose.
    void start(const KivContactList *contactList, ProxyManager *proxies);
    // The web-engine build's server serves the accounts' shared files as well.
    void addSharedFileRoute(WebServer *server);

    KivCapsRegistry *capsRegistry() const;
    NetworkAccessManager *networkAccessManager() const;
    XMPP::TcpPortReserver *portReserver() const;
    BytestreamPortOffer *portOffer() const;
    // Made by start(), after the HTTP client and before any web server.
    FileSharingManager *fileSharingManager() const;

private:
    void applyProgramProxy();

    KivCapsRegistry *caps;
    const KivContactList *contactList = nullptr;
    QPointer<ProxyManager> proxies;
    NetworkAccessManager *network = nullptr;
    XMPP::TcpPortReserver *reserver = nullptr;
    BytestreamPortOffer *offer = nullptr;
    FileSharingManager *sharing = nullptr;
};
