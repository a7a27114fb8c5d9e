#pragma once

#include "jingle.h"
#include "task.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QStringList>

namespace XMPP {
namespace Jingle {

class Manager;

// Takes every Jingle request, routes it to its session or opens a new one, and answers it.
class JTPush : public Task {
    Q_OBJECT
public:
    JTPush(Task *parent, Manager *manager);

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

    void addExternalManager(const QString &ns);
    void registerExternalSession(const Jid &peer, const QString &sid);
    void setExternalSessionLifetime(int msecs) { m_externalLifetime = msecs; }
    bool hasExternalSession(const Jid &peer, const QString &sid) const;

private:
    using ExternalKey = QPair<QString, QString>;

    // Whether the request belongs to other code; keeps the external entries up to date.
    bool leftToOthers(const Jid &from, const JingleElement &jingle, const QDomElement &element);
    void expireExternalSessions();
    void respondError(const QDomElement &iq, const Stanza::Error &error);
    void respondResult(const QDomElement &iq);

    Manager *m_manager;
    QStringList m_externalManagers;
    // When each external (peer, sid) was last seen.
    QHash<ExternalKey, qint64> m_externalSessions;
    QElapsedTimer m_clock;
    int m_externalLifetime = 10 * 60 * 1000;
};

} // namespace Jingle
} // namespace XMPP
