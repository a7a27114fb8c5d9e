#include "jt_pushroster.h"

#include "client.h"
#include "jid.h"
#include "jt_roster.h"
#include "roster.h"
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
    if (!isReplyFor(e, Jid(client()->host()), QString(), QStringLiteral("jabber:iq:roster")))
        return false;

    emit roster(readRosterQuery(queryTag(e), true));
    send(createIQ(
        *doc(), QStringLiteral("result"), Jid(e.attribute(QStringLiteral("from"))), e.attribute(QStringLiteral("id"))));
    return true;
}

} // namespace XMPP
