/*
 * Asks an entity for its UTC time and zone offset. get() prepares the request that onGo() sends,
 * and take() succeeds only if both values are present and readable.
 */
#include "jt_entitytime.h"

#include "timezoneoffset.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_EntityTime::JT_EntityTime(Task *parent)
    : Task(parent)
{
}

void JT_EntityTime::get(const Jid &j)
{
    target = j;
    iq = createIQ(*doc(), QStringLiteral("get"), target, id());
    iq.appendChild(doc()->createElementNS(QStringLiteral("urn:xmpp:time"), QStringLiteral("time")));
}

void JT_EntityTime::onGo()
{
    send(iq);
}

bool JT_EntityTime::take(const QDomElement &x)
{
    if (!isReplyFor(x, target, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement time = x.firstChildElement(QStringLiteral("time"));
    const QDomElement tag = time.firstChildElement(QStringLiteral("utc"));
    if (!tag.isNull()) {
        utc = QDateTime::fromString(tagContent(tag), Qt::ISODate);
        const QDomElement zone = time.firstChildElement(QStringLiteral("tzo"));
        // An unreadable time or a missing zone falls through to the error below. The time is
        // already stored by then, so dateTime() may hold a value although the task failed.
        if (utc.isValid() && !zone.isNull()) {
            bool ok = false;
            const int offset = parseZoneOffset(tagContent(zone), &ok);
            if (ok) {
                // Written only after a successful parse, so a bad zone text leaves the offset at
                // 0.
                tzo = offset;
                setSuccess();
                return true;
            }
        }
    }
    setError(406);
    return true;
}

} // namespace XMPP
