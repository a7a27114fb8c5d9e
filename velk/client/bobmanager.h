#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include "bobdata.h"

class QDomElement;

namespace XMPP {

class BoBCache;
class Client;
class Jid;

// Names outgoing bits-of-binary data and keeps incoming data for one session.
class BoBManager : public QObject {
    Q_OBJECT
public:
    explicit BoBManager(Client *client);

    // Replaces the session's own memory cache.
    void setCache(BoBCache *cache);

    BoBData append(const QByteArray &data, const QString &type, unsigned int maxAge = 0);
    void store(const BoBData &data);
    BoBData bobData(const QString &cid);

    // Offers kept per session and peers kept per item; beyond them the oldest is dropped.
    static constexpr int MaxOfferedItems = 512;
    static constexpr int MaxPeersPerItem = 256;

    // An item is served only to the peers it was named to in an outgoing stanza.
    void offer(const QString &cid, const Jid &peer);
    bool isOfferedTo(const QString &cid, const Jid &peer) const;

private slots:
    void noteOutgoing(QDomElement &stanza);

private:
    void addOffer(const QString &cid, const QString &peer);

    Client *_client;
    BoBCache *_cache = nullptr;
    // Content id to the JIDs it was offered to; an empty JID stands for a presence broadcast.
    QHash<QString, QStringList> _offers;
    // Offered content ids, oldest first.
    QStringList _offerOrder;
};

} // namespace XMPP
