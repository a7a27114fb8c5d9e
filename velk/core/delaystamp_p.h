#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace XMPP {

// A date-time of XEP-0082 ("CCYY-MM-DDThh:mm:ss[.sss][TZD]") as an instant in UTC.
// A zone offset is applied; a stamp without one is taken as UTC. Null when unreadable.
QDateTime parseUtcStamp(const QString &stamp);

// The instant in UTC, to the second, with a single trailing "Z".
QString formatUtcStamp(const QDateTime &ts);

} // namespace XMPP
