/*
 * Gives UTC offsets in signed minutes, for the local zone at this moment or from zone text such as
 * "+05:30".
 */
#include "timezoneoffset.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTime>

namespace XMPP {

int localUtcOffsetMinutes()
{
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// Failure returns -1, which is also the value of "-00:01", so only ok tells them apart. "-03:30"
// gives 3 * 60 + 30 = 210, returned as -210.
int parseZoneOffset(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    if (text.startsWith(QLatin1Char('Z'))) {
        if (ok)
            *ok = true;
        return 0;
    }
    const bool minus = text.startsWith(QLatin1Char('-'));
    if (!minus && !text.startsWith(QLatin1Char('+')))
        return -1;
    const QTime t = QTime::fromString(text.mid(1), QStringLiteral("hh:mm"));
    if (!t.isValid())
        return -1;
    if (ok)
        *ok = true;
    const int minutes = t.hour() * 60 + t.minute();
    return minus ? -minutes : minutes;
}

} // namespace XMPP
