/*
 * Provides what the ICE transports of one client share: server settings, the feature mask and a
 * pad for each session. The setters merely store values; a transport reads them while it sets up
 * its agent, so a change reaches later transports but not an agent that already runs. The pad
 * proposes grouping right before a session sends. Resolver looks up several host names side by
 * side and reports back once.
 */
#include "application.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "nameresolver.h"

#include <QtCore/QTimer>

namespace XMPP {
namespace Jingle {
namespace ICE {

namespace {

constexpr quint32 featuresWithDtls = 0x1C39;
constexpr quint32 featuresWithoutDtls = 0x1431;

} // namespace

Pad::Pad(Manager *manager, Session *session)
    : m_manager(manager)
    , m_session(session)
{
}

QString Pad::ns() const
{
    return transportNS;
}

Session *Pad::session() const
{
    return m_session;
}

TransportManager *Pad::manager() const
{
    return m_manager;
}

// The initiator may propose a group by itself, while a responder needs the session's leave. Two
// ICE contents and one in-band content give a group of the two; a single ICE content sets none.
void Pad::onSend()
{
    if (!m_session->isGroupingAllowed() && m_session->role() != Origin::Initiator)
        return;
    QStringList names;
    const Session::ContentList &contents = m_session->contentList();
    for (Application *content : contents) {
        const QSharedPointer<XMPP::Jingle::Transport> transport
            = content ? content->transport() : QSharedPointer<XMPP::Jingle::Transport>();
        if (transport && qobject_cast<Transport *>(transport.data()))
            names.append(content->contentName());
    }
    if (names.size() > 1)
        m_session->setGrouping(QStringLiteral("BUNDLE"), names);
}

// ---------------------------------------------------------------------------------------

class Manager::Private {
public:
    // Weak, because the Jingle manager may be gone first; the destructor then has nothing to
    // unregister from.
    QPointer<XMPP::Jingle::Manager> jingle;
    Servers servers;
    QHostAddress selfAddress;
    // Empty means that the crypto layer's answer counts.
    std::optional<bool> dtlsOverride;
};

Manager::Manager(QObject *parent)
    : TransportManager(parent)
    , d(std::make_unique<Private>())
{
    // Ahead of the first session, so that its certificate is at hand.
    if (Dtls::isSupported())
        Dtls::whenKeyReady(this, []() {});
}

Manager::~Manager()
{
    if (d->jingle)
        d->jingle->unregisterTransport(transportNS);
}

// Evaluated on each call, so an override set later changes the mask that transports report.
TransportFeatures Manager::features() const
{
    return TransportFeatures(dtlsSupported() ? featuresWithDtls : featuresWithoutDtls);
}

void Manager::setJingleManager(XMPP::Jingle::Manager *manager)
{
    d->jingle = manager;
}

XMPP::Jingle::Manager *Manager::jingleManager() const
{
    return d->jingle;
}

QSharedPointer<XMPP::Jingle::Transport> Manager::newTransport(const TransportManagerPad::Ptr &pad, Origin creator)
{
    return QSharedPointer<Transport>::create(pad, creator);
}

TransportManagerPad *Manager::pad(Session *session)
{
    // Nothing here keeps the pad, so the caller takes it over.
    return new Pad(this, session);
}

QStringList Manager::namespaces() const
{
    return { transportNS };
}

QStringList Manager::discoFeatures() const
{
    return { transportNS, Dtls::ns(), SCTP::ns() };
}

void Manager::setExternalAddress(const QString &host)
{
    d->servers.externalAddress = host;
}

void Manager::setSelfAddress(const QHostAddress &address)
{
    d->selfAddress = address;
}

void Manager::setStunBindService(const QString &host, int port)
{
    d->servers.stunBindHost = host;
    d->servers.stunBindPort = port;
}

void Manager::setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &password)
{
    d->servers.stunRelayUdpHost = host;
    d->servers.stunRelayUdpPort = port;
    d->servers.stunRelayUdpUser = user;
    d->servers.stunRelayUdpPassword = password;
}

void Manager::setStunRelayTcpService(
    const QString &host, int port, const AdvancedConnector::Proxy &proxy, const QString &user, const QString &password)
{
    d->servers.stunRelayTcpHost = host;
    d->servers.stunRelayTcpPort = port;
    d->servers.stunRelayTcpUser = user;
    d->servers.stunRelayTcpPassword = password;
    // Starts out empty, so a proxy type other than these two clears a proxy stored earlier.
    TurnClient::Proxy turnProxy;
    if (proxy.type() == AdvancedConnector::Proxy::ProxyHttpConnect) {
        turnProxy.setHttpConnect(proxy.host(), proxy.port());
        turnProxy.setUserPass(proxy.user(), proxy.pass());
    } else if (proxy.type() == AdvancedConnector::Proxy::ProxySocks5) {
        turnProxy.setSocks(proxy.host(), proxy.port());
        turnProxy.setUserPass(proxy.user(), proxy.pass());
    }
    d->servers.stunProxy = turnProxy;
}

void Manager::setExposeLocalAddresses(bool expose)
{
    d->servers.exposeLocalAddresses = expose;
}

const Manager::Servers &Manager::servers() const
{
    return d->servers;
}

void Manager::setDtlsSupportedOverride(std::optional<bool> supported)
{
    d->dtlsOverride = supported;
}

bool Manager::dtlsSupported() const
{
    return d->dtlsOverride.value_or(Dtls::isSupported());
}

// ---------------------------------------------------------------------------------------

Resolver::Resolver(QObject *parent)
    : QObject(parent)
{
}

// The answers are written through the pointers in names, which must stay valid until completion
// runs. The resolver is a child of context, so when context owns the addresses, its end also ends
// the writing.
void Resolver::start(QObject *context, const QList<Target> &names, std::function<void()> &&completion)
{
    auto *resolver = new Resolver(context);
    // Set before the first lookup, as one may fail inside start(). With three names the count goes
    // 3, 2, 1, 0, and the third answer calls back.
    resolver->m_outstanding = int(names.size());
    resolver->m_completion = std::move(completion);
    if (names.isEmpty()) {
        // Still called back from the event loop, like every lookup.
        QTimer::singleShot(0, resolver, &Resolver::finishOne);
        resolver->m_outstanding = 1;
        return;
    }
    QPointer<Resolver> guard(resolver);
    for (const Target &target : names) {
        auto *lookup = new NameResolver(context);
        QHostAddress *address = target.second;
        connect(lookup, &NameResolver::resultsReady, resolver, [resolver, address](const QList<NameRecord> &records) {
            // An empty answer leaves the address as it was and still counts as finished, as an
            // error does.
            if (!records.isEmpty())
                *address = records.first().address();
            resolver->finishOne();
        });
        connect(lookup, &NameResolver::error, resolver, [resolver](NameResolver::Error) { resolver->finishOne(); });
        lookup->start(target.first.toLatin1(), NameRecord::A, NameResolver::OneShot);
        // A lookup that answers at once may run completion, which may destroy context and the
        // resolver with it.
        if (!guard)
            return;
    }
}

void Resolver::finishOne()
{
    if (--m_outstanding > 0 || !m_completion)
        return;
    // Taken out of the object first: completion may delete the context and with it this resolver,
    // so no member is touched afterwards.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    deleteLater();
    completion();
}

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
