#include "delaystamp_p.h"

#include <QtCore/QTimeZone>

namespace XMPP {

namespace {

// The value of count digits at the start of s, or -1 when one of them is no ASCII digit.
int digits(QStringView s, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss" read as UTC, without going through the local zone: a wall-clock
// time that the local zone skips at a daylight saving change is still a valid instant.
// Null when the text is not in exactly that form.
QDateTime readDateTime(QStringView s)
{
    if (s.size() < 19 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' || s.at(16) != u':')
        return QDateTime();
    const int year = digits(s, 4);
    const int month = digits(s.mid(5), 2);
    const int day = digits(s.mid(8), 2);
    const int hour = digits(s.mid(11), 2);
    const int minute = digits(s.mid(14), 2);
    const int second = digits(s.mid(17), 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return QDateTime();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime parseUtcStamp(const QString &stamp)
{
    QDateTime ts = readDateTime(stamp);
    if (!ts.isValid()) {
        // Looser forms (single digits and the like) as the general date parser takes them.
        ts = QDateTime::fromString(stamp.left(19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        if (!ts.isValid())
            return QDateTime();
        ts = QDateTime(ts.date(), ts.time(), Qt::UTC);
    }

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
