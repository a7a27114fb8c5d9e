#include "kivconservices.h"

#include "bytestreamportoffer.h"
#include "connectionproxy.h"
#include "filesharingmanager.h"
#include "httpstrust.h"
#include "kivaccount.h"
#include "kivcapsregistry.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "networkaccessmanager.h"
#include "proxymanager.h"
#include "s5bserver.h"
#include "sharedfileroute.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "webserver.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QFileIconProvider>

KivConServices::KivConServices(QObject *controller)
    : QObject(controller)
    , caps(new KivCapsRegistry(this))
{
    XMPP::CapsRegistry::setInstance(caps);
    connect(caps, &XMPP::CapsRegistry::registered, caps, &XMPP::CapsRegistry::save);
    caps->load();
}

KivConServices::~KivConServices()
{
    if (XMPP::CapsRegistry::instance() == caps)
        XMPP::CapsRegistry::setInstance(nullptr);
}

void KivConServices::start(const KivContactList *contacts, ProxyManager *programProxies)
{
    contactList = contacts;
    proxies = programProxies;
    KivOptions *options = KivOptions::instance();
    network = new NetworkAccessManager(this);
    auto *trust = new HttpsTrust([contacts] { return contacts ? contacts->accounts() : QList<KivAccount *>(); }, this);
    trust->watch(network);
    // Every HTTP request of the program goes through the proxy chosen for it.
    applyProgramProxy();
    if (proxies) {
        connect(proxies, &ProxyManager::settingsChanged, this, &KivConServices::applyProgramProxy);
        connect(proxies, &ProxyManager::passwordsSettled, this, &KivConServices::applyProgramProxy);
    }
    if (OptionsTree *choices = proxies ? proxies->options() : nullptr) {
        connect(choices, &OptionsTree::optionChanged, this, [this](const QString &option) {
            if (option.startsWith(QLatin1String("proxy.")))
                applyProgramProxy();
        });
    }
    sharing = new FileSharingManager(this);
    // Files that are no pictures are shown, and offered to peers, with the desktop's icons.
    sharing->setFileIconProvider(std::make_unique<QFileIconProvider>());
    QPointer<FileSharingManager> manager(sharing);
    SharedFileRoute::install(network, contactList,
        [manager](KivAccount *account, const QString &sourceId, const QNetworkRequest &request) -> QNetworkReply * {
            return manager ? manager->answerNetworkRequest(account->client(), sourceId, request) : nullptr;
        });

    offer = new BytestreamPortOffer(this);
    offer->setListenPort(BytestreamPortOffer::portFromOption(
        options->getOption(QStringLiteral("options.p2p.bytestreams.listen-port"), QVariant()).toInt()));
    offer->setExternalAddress(
        options->getOption(QStringLiteral("options.p2p.bytestreams.external-address"), QVariant()).toString());
    // A port or address applied later holds for the next transfers.
    connect(options, &OptionsTree::optionChanged, this, [this, options](const QString &option) {
        if (option == QLatin1String("options.p2p.bytestreams.listen-port"))
            offer->setListenPort(BytestreamPortOffer::portFromOption(options->getOption(option).toInt()));
        else if (option == QLatin1String("options.p2p.bytestreams.external-address"))
            offer->setExternalAddress(options->getOption(option).toString());
    });
    reserver = new XMPP::TcpPortReserver(this);
    reserver->registerScope(QStringLiteral("s5b"), new XMPP::S5BServersProducer);
    connect(reserver, &XMPP::TcpPortReserver::newDiscoverer, offer, &BytestreamPortOffer::handleDiscoverer);
}

void KivConServices::addSharedFileRoute(WebServer *server)
{
    QPointer<FileSharingManager> manager(sharing);
    SharedFileRoute::installWebRoute(server, contactList,
        manager ? SharedFileRoute::WebDownloader(
            [manager](KivAccount *account, const QString &sourceId, qhttp::server::QHttpRequest *request,
                qhttp::server::QHttpResponse *response) {
                if (manager)
                    manager->answerWebRequest(account->client(), sourceId, request, response);
                else
                    response->end();
            })
                : SharedFileRoute::WebDownloader());
}

void KivConServices::applyProgramProxy()
{
    network->setProxy(programHttpProxy(proxies));
}

KivCapsRegistry *KivConServices::capsRegistry() const
{
    return caps;
}

NetworkAccessManager *KivConServices::networkAccessManager() const
{
    return network;
}

XMPP::TcpPortReserver *KivConServices::portReserver() const
{
    return reserver;
}

FileSharingManager *KivConServices::fileSharingManager() const
{
    return sharing;
}

BytestreamPortOffer *KivConServices::portOffer() const
{
    return offer;
}
