#pragma once

#include "capsspec.h"
#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace XMPP {

class Client;
class DiscoItem;
class Features;

// Remembers which capabilities each contact resource announced and resolves
// each unknown announcement once, through the process-wide registry.
class CapsManager : public QObject {
    Q_OBJECT
public:
    // Queries for unknown capabilities on the way at once; a peer announcing ever new
    // versions cannot make more, and a key left out is asked for on a later presence.
    static constexpr int MaxPendingQueries = 64;
    // Keys whose answer passed the bounds of the registry, not asked for again in this
    // session: its hash was right, so the answer will not get smaller.
    static constexpr int MaxRefusedKeys = 256;

    explicit CapsManager(Client *client);
    ~CapsManager() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // Caps a known peer announced: a contact of the roster or an occupant of a room the
    // account is in. A new version takes the place of the resource's earlier one once its
    // answer is learnt; until then, and should the answer fail or pass the registry's
    // bounds, the resource keeps what it announced before.
    void updateCaps(const Jid &jid, const CapsSpec &caps);
    // False when the answer is no good for the caps it came for (a wrong hash, past the
    // bounds); true when it is cached, or was already.
    bool acceptDiscoResult(const Jid &jid, const DiscoItem &item);
    bool isRefused(const QString &key) const { return refusedKeys.contains(key); }

    bool hasCapsSpec(const Jid &jid) const;
    CapsSpec capsSpecOf(const Jid &jid) const;
    DiscoItem disco(const Jid &jid) const;
    Features features(const Jid &jid) const;
    QString clientName(const Jid &jid) const;
    QString clientVersion(const Jid &jid) const;
    QString osVersion(const Jid &jid) const;

signals:
    void capsChanged(const XMPP::Jid &jid);

public slots:
    void capsRegistered(const XMPP::CapsSpec &spec);

private slots:
    void discoFinished();

private:
    void queryIfNeeded(const Jid &jid, const QString &key);
    void dropHolder(const QString &key, const QString &fullJid);
    void addHolder(const QString &key, const QString &fullJid);
    // The key is not learnt: resources waiting for it keep their earlier caps.
    void abandonPending(const QString &key);
    void refuse(const QString &key);

    Client *client;
    bool enabled = true;
    QMap<QString, CapsSpec> capsSpecs;
    // A newer announcement of a resource whose earlier caps are known, until it is learnt.
    QHash<QString, CapsSpec> pendingSpecs;
    QSet<QString> refusedKeys;
    QMap<QString, QStringList> capsJids;
    // Keys with a query on the way; a failed query frees its key for a later try.
    QSet<QString> pendingKeys;
};

} // namespace XMPP
