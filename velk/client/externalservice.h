#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include "xdata.h"

class QDomElement;

namespace XMPP {

// One service announced by the own server (XEP-0215). Records are shared: a change
// to a cached record is seen by every holder.
class ExternalService {
public:
    using Ptr = QSharedPointer<ExternalService>;
    enum Action { Add, Delete, Modify };

    Action action = Add;
    QDeadlineTimer expires = QDeadlineTimer(QDeadlineTimer::Forever, Qt::CoarseTimer);
    QString host;
    QString name;
    QString password;
    quint16 port = 0;
    bool restricted = false;
    QString transport;
    QString type;
    QString username;
    XData form;

    bool parse(const QDomElement &e, bool credentials, bool push);
    bool needsCredentials(int minTtlMinutes) const;
    // Leaves the credentials out: this text goes to logs.
    QString toString() const;
};

using ExternalServiceList = QList<ExternalService::Ptr>;

// Identifies a service in a credentials request; port 0 means any port.
struct ExternalServiceId {
    QString host;
    QString type;
    quint16 port = 0;

    bool operator==(const ExternalServiceId &other) const
    {
        return host == other.host && type == other.type && port == other.port;
    }
};

inline size_t qHash(const ExternalServiceId &id, size_t seed = 0)
{
    return qHashMulti(seed, id.host, id.type, id.port);
}

} // namespace XMPP
