#include "jt_pushroster.h"

#include "client.h"
#include "jid.h"
#include "jt_roster.h"
#include "roster.h"
#include "stanza.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_PushRoster::JT_PushRoster(Task *parent)
    : Task(parent)
{
}

JT_PushRoster::~JT_PushRoster() = default;

bool JT_PushRoster::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    if (e.firstChildElement(QStringLiteral("query")).namespaceURI() != QLatin1String("jabber:iq:roster"))
        return false;
    // Only the account's server may change its roster: a push comes without a sender or
    // from the bare account, never from a resource, the own ones included.
    const QString fromText = e.attribute(QStringLiteral("from"));
    if (!fromText.isEmpty() && !Jid(fromText).compare(client()->jid().withResource(QString()), true)) {
        QDomElement reply = createIQ(*doc(), QStringLiteral("error"), Jid(fromText), e.attribute(QStringLiteral("id")));
        const Stanza::Error err(Stanza::Error::Cancel, Stanza::Error::ServiceUnavailable);
        reply.appendChild(err.toXml(*doc(), client()->streamBaseNS()));
        send(reply);
        return true;
    }

    emit roster(readRosterQuery(queryTag(e), true));
    send(createIQ(
        *doc(), QStringLiteral("result"), Jid(e.attribute(QStringLiteral("from"))), e.attribute(QStringLiteral("id"))));
    return true;
}

} // namespace XMPP
