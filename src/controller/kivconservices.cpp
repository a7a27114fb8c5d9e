/*
 * Owns the capabilities cache and, from start() on, the network manager and the ports offered for
 * bytestreams. The constructor publishes the cache as the library-wide instance and the destructor
 * withdraws it. start() reads the bytestream options once and then follows their changes.
 * addSharedFileRoute() uses the contact list that start() stored, so it has to be called after it.
 */
#include "kivconservices.h"

#include "bytestreamportoffer.h"
#include "kivcapsregistry.h"
#include "kivoptions.h"
#include "networkaccessmanager.h"
#include "s5bserver.h"
#include "sharedfileroute.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"

KivConServices::KivConServices(QObject *controller)
    : QObject(controller)
    , caps(new KivCapsRegistry(this))
{
    // Published and wired for saving before the load, so an entry registered from here on is
    // written out.
    XMPP::CapsRegistry::setInstance(caps);
    connect(caps, &XMPP::CapsRegistry::registered, caps, &XMPP::CapsRegistry::save);
    caps->load();
}

KivConServices::~KivConServices()
{
    // The cache is a child and dies after this body, so the global pointer has to be cleared
    // first. An instance that someone else has set since is left alone.
    if (XMPP::CapsRegistry::instance() == caps)
        XMPP::CapsRegistry::setInstance(nullptr);
}

void KivConServices::start(const KivContactList *contacts)
{
    // Borrowed, not owned; the shared file routes get the same pointer.
    contactList = contacts;
    KivOptions *options = KivOptions::instance();
    network = new NetworkAccessManager(this);
    // Shared files are served once the file-sharing manager hands out downloads.
    SharedFileRoute::install(network, contactList, SharedFileRoute::Downloader());

    offer = new BytestreamPortOffer(this);
    // An unset port reads as 0 through the null default, and portFromOption() turns the number
    // into the port to use.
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
    // Like the HTTP client's route: nothing is found until files are shared.
    SharedFileRoute::installWebRoute(server, contactList, SharedFileRoute::WebDownloader());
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

BytestreamPortOffer *KivConServices::portOffer() const
{
    return offer;
}
