#include "bobmanager.h"

#include "bobcache.h"
#include "bobdata.h"
#include "bobmemorycache.h"
#include "client.h"
#include "jid.h"
#include "jt_bobserver.h"
#include "liveroster.h"
#include "rosteritem.h"

#include <QtXml/QDomElement>

namespace XMPP {

namespace {

const QString bobNS = QStringLiteral("urn:xmpp:bob");

// Content ids an element names: bits-of-binary payloads and "cid:" references.
void collectCids(const QDomElement &e, QSet<QString> *cids)
{
    if (e.localName() == QLatin1String("data") && e.namespaceURI() == bobNS)
        cids->insert(e.attribute(QStringLiteral("cid")));
    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QString v = attrs.item(i).nodeValue();
        if (v.startsWith(QLatin1String("cid:")))
            cids->insert(v.mid(4));
    }
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        collectCids(c, cids);
}

} // namespace

BoBManager::BoBManager(Client *client)
    : QObject(client)
    , _client(client)
    , _cache(new BoBMemoryCache(this))
{
    new JT_BoBServer(client->rootTask());
    connect(client, &Client::stanzaElementOutgoing, this, &BoBManager::noteOutgoing);
}

void BoBManager::offer(const QString &cid, const Jid &peer)
{
    addOffer(cid, peer.full());
}

void BoBManager::addOffer(const QString &cid, const QString &peer)
{
    // An item offered again counts as new, so one sent in every presence stays.
    _offerOrder.removeOne(cid);
    _offerOrder.append(cid);
    QStringList &peers = _offers[cid];
    peers.removeOne(peer);
    peers.append(peer);
    while (peers.size() > MaxPeersPerItem)
        peers.removeFirst();
    while (_offerOrder.size() > MaxOfferedItems)
        _offers.remove(_offerOrder.takeFirst());
}

bool BoBManager::isOfferedTo(const QString &cid, const Jid &peer) const
{
    const auto it = _offers.constFind(cid);
    if (it == _offers.constEnd() || peer.isEmpty())
        return false;
    // Offered to a bare JID (a contact's account, a room): any of its resources may ask.
    if (it->contains(peer.full()) || it->contains(peer.bare()))
        return true;
    if (it->contains(QString())) {
        // A broadcast presence reaches the contacts that see the own presence.
        const auto item = _client->roster().find(peer, false);
        if (item != _client->roster().end()) {
            const int sub = item->subscription().type();
            return sub == Subscription::From || sub == Subscription::Both;
        }
    }
    return false;
}

void BoBManager::noteOutgoing(QDomElement &stanza)
{
    if (stanza.isNull())
        return;
    QSet<QString> cids;
    collectCids(stanza, &cids);
    if (cids.isEmpty())
        return;
    const QString to = stanza.attribute(QStringLiteral("to"));
    // Without an address only a presence is a broadcast; other stanzas go to the server.
    if (to.isEmpty() && stanza.tagName() != QLatin1String("presence"))
        return;
    const Jid peer(to);
    for (const QString &cid : std::as_const(cids))
        addOffer(cid, to.isEmpty() ? QString() : peer.full());
}

void BoBManager::setCache(BoBCache *cache)
{
    _cache = cache;
}

BoBData BoBManager::append(const QByteArray &data, const QString &type, unsigned int maxAge)
{
    BoBData b;
    b.setHash(Hash(Hash::Sha1, data));
    b.setData(data);
    b.setMaxAge(maxAge);
    b.setType(type);
    if (_cache)
        _cache->put(b);
    return b;
}

void BoBManager::store(const BoBData &data)
{
    // Items are served to others by content id, so an item whose payload does
    // not hash to the id it claims is not kept.
    if (!_cache || data.isNull() || !data.matchesHash())
        return;
    _cache->put(data);
}

BoBData BoBManager::bobData(const QString &cid)
{
    if (!_cache)
        return BoBData();
    return _cache->get(BoBData::hashFromCid(cid));
}

} // namespace XMPP
