#include "delaystamp_p.h"

#include <QtCore/QTimeZone>

namespace XMPP {

QDateTime parseUtcStamp(const QString &stamp)
{
    QDateTime ts = QDateTime::fromString(stamp.left(19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!ts.isValid())
        return QDateTime();
    ts = QDateTime(ts.date(), ts.time(), Qt::UTC);

    QStringView rest = QStringView(stamp).mid(19);
    if (rest.startsWith(QLatin1Char('.'))) {
        qsizetype i = 1;
        while (i < rest.size() && rest.at(i).isDigit())
            ++i;
        rest = rest.mid(i);
    }

    // The wall-clock time is local to the offset: turn it into UTC.
    if (rest.size() >= 6 && (rest.at(0) == QLatin1Char('+') || rest.at(0) == QLatin1Char('-'))
        && rest.at(3) == QLatin1Char(':')) {
        bool okHours = false;
        bool okMinutes = false;
        const int hours = rest.mid(1, 2).toInt(&okHours);
        const int minutes = rest.mid(4, 2).toInt(&okMinutes);
        if (okHours && okMinutes && hours < 24 && minutes < 60) {
            const int offset = (hours * 60 + minutes) * 60;
            ts = ts.addSecs(rest.at(0) == QLatin1Char('+') ? -offset : offset);
        }
    }
    return ts;
}

QString formatUtcStamp(const QDateTime &ts)
{
    return ts.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('Z');
}

} // namespace XMPP
