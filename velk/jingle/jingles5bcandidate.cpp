/*
 * Keeps the shared record behind a SOCKS5 candidate and opens streams to the address it names. A
 * candidate is built from the peer's XML, from a local listening server or from a proxy JID; input
 * that will not do leaves it null, and a null candidate answers with defaults and ignores its
 * setters. connectSocks() dials with one SocksClient or, for an IPv6 link-local address without a
 * scope, has V6LinkLocalSocksConnector race one client per network interface. Either way the
 * client ends up in the record, and the state moves before the callback runs.
 */
#include "jinglelog_p.h"
#include "jingles5b.h"
#include "jingles5bconnector.h"
#include "s5bserver.h"
#include "socksclient.h"

#include <QtCore/QSharedData>
#include <QtNetwork/QNetworkInterface>
#include <QtXml/QDomDocument>

namespace XMPP {
namespace Jingle {
namespace S5B {

// The reference count sits in the record itself, so a Candidate can be made again from a bare
// pointer and joins the same count. Being a QObject as well, the record can be watched by a
// QPointer, serve as the receiver of a client's signals and be the parent of a connector.
class Candidate::Private : public QObject, public QSharedData {
public:
    ~Private() override
    {
        // The server may outlive this candidate and serve other streams, so the key registered for
        // this one has to be taken off it here.
        if (server && !registeredKey.isEmpty()) {
            if (auto *s5b = qobject_cast<S5BServer *>(server.data()))
                s5b->unregisterKey(registeredKey);
        }
        // Cut off first, so that none of the client's signals reaches a handler while it is being
        // deleted.
        if (socksClient) {
            socksClient->disconnect();
            delete socksClient;
        }
    }

    QPointer<Transport> transport;
    QString cid;
    QString host;
    Jid jid;
    quint16 port = 0;
    quint32 priority = 0;
    CandidateType type = CandidateType::Direct;
    CandidateState state = CandidateState::New;
    TcpPortServerPtr server;
    // Empty until setRegisteredKey() is called; an empty key means there is nothing to unregister.
    QString registeredKey;
    // Owned by the record although it is a plain pointer: freed by the destructor or by
    // deleteSocksClient(), unless takeSocksClient() has handed it on.
    SocksClient *socksClient = nullptr;
};

namespace {

struct TypeInfo {
    CandidateType type;
    const char *xmlName;
};

// Read in both directions, by the parsing constructor and by toXml(). CandidateType::None has no
// entry, so no type text can produce it.
constexpr TypeInfo typeNames[] = {
    { CandidateType::Assisted, "assisted" },
    { CandidateType::Direct, "direct" },
    { CandidateType::Proxy, "proxy" },
    { CandidateType::Tunnel, "tunnel" },
};

} // namespace

Candidate::Candidate() = default;
// Joins an existing record from its bare pointer. The callbacks in connectSocks() use it to hold
// the record for as long as they run.
Candidate::Candidate(Private *record)
    : d(record)
{
}
Candidate::Candidate(const Candidate &other) = default;
Candidate &Candidate::operator=(const Candidate &other) = default;
Candidate::~Candidate() = default;

// Everything is parsed and checked before the record is made, so each early return leaves the
// candidate null and no half-filled one can exist.
Candidate::Candidate(Transport *transport, const QDomElement &element)
{
    const QString portText = element.attribute(QStringLiteral("port"));
    quint16 port = 0;
    if (!portText.isEmpty()) {
        bool ok = false;
        // Fails on text that is no number and on values over 65535: "70000" rejects the candidate
        // instead of wrapping to 4464. A missing port stays 0, which only a proxy may have.
        port = portText.toUShort(&ok);
        if (!ok)
            return;
    }
    if (!element.hasAttribute(QStringLiteral("priority")))
        return;
    bool ok = false;
    const quint32 priority = element.attribute(QStringLiteral("priority")).toUInt(&ok);
    if (!ok)
        return;
    const QString cid = element.attribute(QStringLiteral("cid"));
    if (cid.isEmpty())
        return;

    const QString typeText = element.attribute(QStringLiteral("type"));
    CandidateType type = CandidateType::None;
    // A missing type means direct, and toXml() relies on the same rule when it leaves the
    // attribute out. A type that is present but unknown rejects the candidate.
    if (typeText.isEmpty()) {
        type = CandidateType::Direct;
    } else {
        for (const TypeInfo &info : typeNames) {
            if (typeText == QLatin1String(info.xmlName))
                type = info.type;
        }
        if (type == CandidateType::None)
            return;
    }

    const QString host = element.attribute(QStringLiteral("host"));
    const Jid jid(element.attribute(QStringLiteral("jid")));
    // A proxy is identified by its JID, so its host and port may be missing here. The other types
    // can only be reached by address and need both.
    if (type == CandidateType::Proxy) {
        if (!jid.isValid() || jid.isEmpty())
            return;
    } else if (host.isEmpty() || port == 0) {
        return;
    }

    d = new Private;
    d->transport = transport;
    d->cid = cid;
    d->host = host;
    d->jid = jid;
    d->port = port;
    d->priority = priority;
    d->type = type;
}

Candidate::Candidate(Transport *transport, const TcpPortServerPtr &server, const QString &cid, quint16 localPreference)
{
    if (!server)
        return;
    CandidateType type = CandidateType::None;
    switch (server->portType()) {
    case TcpPortServer::Direct:
        type = CandidateType::Direct;
        break;
    case TcpPortServer::Assisted:
        type = CandidateType::Assisted;
        break;
    case TcpPortServer::Tunnel:
        type = CandidateType::Tunnel;
        break;
    default:
        return;
    }
    d = new Private;
    d->transport = transport;
    d->cid = cid;
    d->host = server->publishHost();
    d->port = server->publishPort();
    d->type = type;
    d->server = server;
    // The type fills the high 16 bits and the local preference the low 16, so a preference can
    // never lift a candidate over a better type. Direct with preference 0 gives 126 * 65536 =
    // 8257536; Assisted with preference 5 gives 7864325.
    d->priority = (quint32(typePreference(type)) << 16) + localPreference;
}

Candidate::Candidate(Transport *transport, const Jid &proxy, const QString &cid, quint32 priority)
{
    d = new Private;
    d->transport = transport;
    d->cid = cid;
    d->jid = proxy;
    d->priority = priority;
    d->type = CandidateType::Proxy;
    // Stays Probing until the proxy has told its host and port. Only candidates in state New are
    // put into the offer or answer, so an unanswered proxy is not sent.
    d->state = CandidateState::Probing;
}

bool Candidate::isValid() const
{
    return bool(d);
}

QString Candidate::cid() const
{
    return d ? d->cid : QString();
}

void Candidate::setCid(const QString &cid)
{
    if (d)
        d->cid = cid;
}

QString Candidate::host() const
{
    return d ? d->host : QString();
}

void Candidate::setHost(const QString &host)
{
    if (d)
        d->host = host;
}

Jid Candidate::jid() const
{
    return d ? d->jid : Jid();
}

void Candidate::setJid(const Jid &jid)
{
    if (d)
        d->jid = jid;
}

quint16 Candidate::port() const
{
    return d ? d->port : 0;
}

void Candidate::setPort(quint16 port)
{
    if (d)
        d->port = port;
}

quint32 Candidate::priority() const
{
    return d ? d->priority : 0;
}

void Candidate::setPriority(quint32 priority)
{
    if (d)
        d->priority = priority;
}

CandidateType Candidate::type() const
{
    return d ? d->type : CandidateType::None;
}

void Candidate::setType(CandidateType type)
{
    if (d)
        d->type = type;
}

CandidateState Candidate::state() const
{
    // A null candidate counts as Discarded, so code that skips discarded candidates needs no
    // separate test for null.
    return d ? d->state : CandidateState::Discarded;
}

void Candidate::setState(CandidateState state)
{
    if (d)
        d->state = state;
}

TcpPortServerPtr Candidate::server() const
{
    return d ? d->server : TcpPortServerPtr();
}

SocksClient *Candidate::socksClient() const
{
    return d ? d->socksClient : nullptr;
}

SocksClient *Candidate::takeSocksClient()
{
    if (!d)
        return nullptr;
    SocksClient *client = d->socksClient;
    d->socksClient = nullptr;
    // Removes the handler set by adoptIncomingClient(). Handlers from connectSocks() belong to
    // another receiver and stay, but they compare the client with the record's and so do nothing
    // from now on.
    if (client)
        client->disconnect(d.data());
    return client;
}

void Candidate::adoptIncomingClient(SocksClient *client)
{
    // The first client wins. A second one is not taken over, and its ownership stays with the
    // caller.
    if (!d || d->socksClient || !client)
        return;
    d->socksClient = client;
    // The handler holds a bare pointer, which is enough because the record is also the receiver:
    // the connection ends with it. A Candidate captured here would keep the record alive for as
    // long as the client exists.
    Private *record = d.data();
    QObject::connect(client, &SocksClient::error, record, [record]() { record->state = CandidateState::Discarded; });
}

void Candidate::setRegisteredKey(const QString &key)
{
    if (d)
        d->registeredKey = key;
}

QDomElement Candidate::toXml(QDomDocument *doc) const
{
    QDomElement e = doc->createElement(QStringLiteral("candidate"));
    if (!d)
        return e;
    e.setAttribute(QStringLiteral("cid"), d->cid);
    if (d->type == CandidateType::Proxy)
        e.setAttribute(QStringLiteral("jid"), d->jid.full());
    // Left out unless both are known, as half an address is of no use to the peer.
    if (!d->host.isEmpty() && d->port) {
        e.setAttribute(QStringLiteral("host"), d->host);
        e.setAttribute(QStringLiteral("port"), QString::number(d->port));
    }
    e.setAttribute(QStringLiteral("priority"), QString::number(d->priority));
    for (const TypeInfo &info : typeNames) {
        if (info.type == d->type && info.type != CandidateType::Direct)
            e.setAttribute(QStringLiteral("type"), QLatin1String(info.xmlName));
    }
    return e;
}

QString Candidate::toString() const
{
    if (!d)
        return QStringLiteral("Candidate(null)");
    QString where;
    switch (d->type) {
    case CandidateType::Proxy:
        where = QStringLiteral("proxy=%1 host=%2:%3").arg(d->jid.full(), d->host).arg(d->port);
        break;
    case CandidateType::Tunnel:
    case CandidateType::Assisted:
    case CandidateType::Direct:
        where = QStringLiteral("host=%1:%2").arg(d->host).arg(d->port);
        break;
    default:
        break;
    }
    return QStringLiteral("Candidate(type=%1 cid=%2 state=%3 %4)")
        .arg(typeName(d->type), d->cid, stateName(d->state), where);
}

void Candidate::deleteSocksClient()
{
    if (!d || !d->socksClient)
        return;
    qCDebug(lcJingleS5b, "deleting socks client %p", static_cast<void *>(d->socksClient));
    SocksClient *client = d->socksClient;
    // Cleared before the delete, so the record never points at a dying client.
    d->socksClient = nullptr;
    client->disconnect();
    delete client;
}

// On success the state becomes successState and the callback gets true; on failure the state
// becomes Discarded and it gets false. A candidate that was discarded or destroyed in the meantime
// reports nothing. The context object bounds the life of the handlers.
void Candidate::connectSocks(const QString &key, CandidateState successState, QObject *context, ResultCallback callback)
{
    if (!d)
        return;
    // Weak: the client's connections must not keep its own record alive.
    QPointer<Private> record(d.data());
    // A host name does not parse as an address and has no IPv6 protocol, so it takes the ordinary
    // path below.
    const QHostAddress address(d->host);
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty() && address.isLinkLocal()) {
        qCDebug(lcJingleS5b, "connect to %s with key=%s using V6LinkLocalSocksConnector", qPrintable(toString()),
            qPrintable(key));
        // The record is the parent, so a connector still racing goes away together with its
        // candidate.
        auto *connector = new V6LinkLocalSocksConnector(d.data());
        QObject::connect(
            connector, &V6LinkLocalSocksConnector::ready, context, [record, connector, successState, callback]() {
                SocksClient *client = connector->takeClient();
                // Deferred, because this handler runs inside the connector's own signal.
                connector->deleteLater();
                if (!record) {
                    delete client;
                    return;
                }
                Candidate self(record.data());
                self.deleteSocksClient();
                // Stored before the state is looked at: even for a discarded candidate the client
                // then has an owner that will free it.
                self.d->socksClient = client;
                if (self.state() == CandidateState::Discarded)
                    return;
                if (client) {
                    self.setState(successState);
                    qCDebug(lcJingleS5b, "connected: %s socks client (ipv6) %p", qPrintable(self.toString()),
                        static_cast<void *>(client));
                    callback(true);
                } else {
                    self.setState(CandidateState::Discarded);
                    qCDebug(lcJingleS5b, "failed to connect: %s no socks client (ipv6)", qPrintable(self.toString()));
                    callback(false);
                }
            });
        // With no usable interface, ready is emitted before this call returns, so the handler
        // above has to be connected first.
        connector->connectViaInterfaces(address, d->port, key);
        return;
    }

    // An earlier attempt is dropped, so the record holds one client at a time.
    deleteSocksClient();
    auto *client = new SocksClient;
    d->socksClient = client;
    qCDebug(lcJingleS5b, "connect to %s with key=%s and socks client %p", qPrintable(toString()), qPrintable(key),
        static_cast<void *>(client));
    QObject::connect(client, &SocksClient::connected, context, [record, client, successState, callback]() {
        if (!record)
            return;
        Candidate self(record.data());
        // Ignores a client that has been replaced or handed on since. Without the comparison, a
        // late signal could change the state of a candidate that now uses another stream.
        if (self.state() == CandidateState::Discarded || self.socksClient() != client)
            return;
        self.setState(successState);
        qCDebug(lcJingleS5b, "connected: %s socks client %p", qPrintable(self.toString()), static_cast<void *>(client));
        callback(true);
    });
    // This also covers a stream that breaks after it connected but before it was taken: the
    // callback then gets false after an earlier true.
    QObject::connect(client, &SocksClient::error, context, [record, client, callback]() {
        if (!record)
            return;
        Candidate self(record.data());
        if (self.state() == CandidateState::Discarded || self.socksClient() != client)
            return;
        self.setState(CandidateState::Discarded);
        qCDebug(lcJingleS5b, "failed to connect: %s socks client %p", qPrintable(self.toString()),
            static_cast<void *>(client));
        callback(false);
    });
    client->connectToHost(d->host, d->port, key, 0, false);
}

int Candidate::typePreference(CandidateType type)
{
    switch (type) {
    case CandidateType::Proxy:
        return 10;
    case CandidateType::Tunnel:
        return 110;
    case CandidateType::Assisted:
        return 120;
    case CandidateType::Direct:
        return 126;
    default:
        return 0;
    }
}

QString Candidate::typeName(CandidateType type)
{
    switch (type) {
    case CandidateType::None:
        return QStringLiteral("Unibitialized");
    case CandidateType::Proxy:
        return QStringLiteral("Proxy");
    case CandidateType::Tunnel:
        return QStringLiteral("Tunnel");
    case CandidateType::Assisted:
        return QStringLiteral("Assisted");
    case CandidateType::Direct:
        return QStringLiteral("Direct");
    }
    return QStringLiteral("Unknown");
}

QString Candidate::stateName(CandidateState state)
{
    static const char *const names[]
        = { "New", "Probing", "Pending", "Unacked", "Accepted", "Activating", "Active", "Discarded" };
    // The names follow the order of CandidateState, and a state added there needs its name at the
    // same position. A value outside the table gives an empty string.
    const int i = int(state);
    return i >= 0 && i < int(std::size(names)) ? QLatin1String(names[i]) : QString();
}

// ---------------------------------------------------------------------------------------

V6LinkLocalSocksConnector::~V6LinkLocalSocksConnector()
{
    // The clients are children and are deleted after this body has run; by then no signal of
    // theirs may lead back here.
    for (SocksClient *client : std::as_const(m_clients))
        client->disconnect(this);
}

void V6LinkLocalSocksConnector::connectViaInterfaces(const QHostAddress &address, quint16 port, const QString &key)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // A link-local address is only meaningful on one link, and the peer's host does not say which.
    // Each interface with a link-local IPv6 address of its own therefore gets one client.
    for (const QNetworkInterface &ni : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = ni.flags();
        if (!(flags & (QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = ni.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv6Protocol && entry.ip().isLinkLocal()) {
                m_clients.insert(ni.name(), new SocksClient(this));
                break;
            }
        }
    }
    if (m_clients.isEmpty()) {
        emit ready();
        return;
    }
    // A copy, because a client that connects during the loop makes clientConnected() clear
    // m_clients.
    const QMap<QString, SocksClient *> clients = m_clients;
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        SocksClient *client = it.value();
        connect(client, &SocksClient::connected, this, [this, client]() { clientConnected(client); });
        // Queued, so a client that fails at once is not handled before all the others have been
        // started; otherwise the race could look lost too early.
        connect(
            client, &SocksClient::error, this, [this, client]() { clientFailed(client); }, Qt::QueuedConnection);
        QHostAddress scoped = address;
        // The map's key is the interface name: fe80::1 tried through eth0 is dialled as
        // fe80::1%eth0.
        scoped.setScopeId(it.key());
        client->connectToHost(scoped.toString(), port, key, 0, false);
    }
}

SocksClient *V6LinkLocalSocksConnector::takeClient()
{
    SocksClient *client = m_client;
    m_client = nullptr;
    if (client) {
        // The winner leaves the connector completely. Still a child, it would be deleted along
        // with it.
        client->disconnect(this);
        client->setParent(nullptr);
    }
    return client;
}

void V6LinkLocalSocksConnector::clientConnected(SocksClient *client)
{
    // The first client to connect wins, and later ones change nothing.
    if (m_client)
        return;
    m_client = client;
    const QList<SocksClient *> others = m_clients.values();
    // Emptied before the losers are dropped, so an error of theirs already queued finds no entry
    // in clientFailed() and is ignored.
    m_clients.clear();
    for (SocksClient *other : others) {
        if (other != client) {
            other->disconnect(this);
            other->deleteLater();
        }
    }
    emit ready();
}

void V6LinkLocalSocksConnector::clientFailed(SocksClient *client)
{
    const QString name = m_clients.key(client);
    if (name.isEmpty())
        return;
    m_clients.remove(name);
    client->disconnect(this);
    client->deleteLater();
    // The last failure ends the race: ready is emitted with no client, which takeClient() returns
    // as null.
    if (m_clients.isEmpty())
        emit ready();
}

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
