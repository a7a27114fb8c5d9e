/*
 * Reads one external service record from XML and tells when its credentials must be fetched. The
 * same parser serves service lists, pushes and credentials replies, with two flags choosing how
 * much is read. The expiry it stores as a deadline is what needsCredentials() later measures.
 */
#include "externalservice.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomElement>

namespace XMPP {

static const QString xdataNS = QStringLiteral("jabber:x:data");

// Members are filled in while reading, so after a false return the record may be partly changed.
bool ExternalService::parse(const QDomElement &e, bool credentials, bool push)
{
    const QString actionText = e.attribute(QStringLiteral("action"));
    const QString expiresText = e.attribute(QStringLiteral("expires"));
    name = e.attribute(QStringLiteral("name"));
    password = e.attribute(QStringLiteral("password"));
    const QString restrictedText = e.attribute(QStringLiteral("restricted"));
    transport = e.attribute(QStringLiteral("transport"));
    username = e.attribute(QStringLiteral("username"));
    host = e.attribute(QStringLiteral("host"));
    const QString portText = e.attribute(QStringLiteral("port"));
    type = e.attribute(QStringLiteral("type"));

    if (host.isEmpty() || portText.isEmpty() || type.isEmpty())
        return false;
    bool ok = false;
    // Ports up to 65535 are accepted; 65536 or text that is no number rejects the record.
    const uint p = portText.toUInt(&ok);
    if (!ok || p > 0xffff)
        return false;
    port = quint16(p);

    if (!expiresText.isEmpty()) {
        // The first 19 characters are the date and time down to the second, YYYY-MM-DDThh:mm:ss.
        // Fractions and the zone mark are cut off and the rest is taken as UTC.
        QDateTime at = QDateTime::fromString(expiresText.left(19), Qt::ISODate);
        if (!at.isValid())
            return false;
        at.setTimeSpec(Qt::UTC);
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(at);
        if (left < 0)
            return false;
        expires = QDeadlineTimer(left, Qt::CoarseTimer);
        if (expires.hasExpired())
            qInfo("Server returned already expired service %s expired at %s UTC", qPrintable(toString()),
                qPrintable(expiresText));
    }

    // A credentials reply ends here: restricted, form and action keep their earlier values.
    if (credentials)
        return true;

    // Credentials that came along make the service restricted, even if the attribute says false.
    restricted = !username.isEmpty() || !password.isEmpty();
    if (restrictedText == QLatin1String("true") || restrictedText == QLatin1String("1"))
        restricted = true;
    else if (!(restrictedText.isEmpty() || restrictedText == QLatin1String("false")
                 || restrictedText == QLatin1String("0")))
        return false;

    // Without anything to use, credentials must be fetched before the service is used.
    if (restricted && username.isEmpty() && password.isEmpty() && expiresText.isEmpty())
        expires = QDeadlineTimer(0, Qt::CoarseTimer);

    const QDomElement x = e.firstChildElement(QStringLiteral("x"));
    if (!x.isNull() && x.namespaceURI() == xdataNS)
        form.fromXml(x);

    if (push) {
        if (actionText.isEmpty() || actionText == QLatin1String("add"))
            action = Add;
        else if (actionText == QLatin1String("modify"))
            action = Modify;
        else if (actionText == QLatin1String("delete"))
            action = Delete;
        else
            return false;
    }
    return true;
}

bool ExternalService::needsCredentials(int minTtlMinutes) const
{
    if (restricted)
        return true;
    // Asked first because remainingTime() gives -1 for a deadline that never expires, which would
    // pass the comparison below. For 5 minutes the limit is 300000 ms, so 240000 ms left means new
    // credentials.
    if (expires.isForever())
        return false;
    return expires.remainingTime() <= qint64(minTtlMinutes) * 60 * 1000;
}

QString ExternalService::toString() const
{
    return QStringLiteral("ExternalService<name=%1 host=%2 port=%3 type=%4 transport=%5>")
        .arg(name, host, QString::number(port), type, transport);
}

} // namespace XMPP
