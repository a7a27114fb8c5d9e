#pragma once

#include "capsspec.h"
#include "jid.h"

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

    explicit CapsManager(Client *client);
    ~CapsManager() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    void updateCaps(const Jid &jid, const CapsSpec &caps);
    void acceptDiscoResult(const Jid &jid, const DiscoItem &item);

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

    Client *client;
    bool enabled = true;
    QMap<QString, CapsSpec> capsSpecs;
    QMap<QString, QStringList> capsJids;
    // Keys with a query on the way; a failed query frees its key for a later try.
    QSet<QString> pendingKeys;
};

} // namespace XMPP
