/*
 * Serves the session's bits-of-binary items to entities that ask for them by content id. Each
 * matching "get" receives either the item or an item-not-found error, so the requester is not left
 * waiting.
 */
#include "jt_bobserver.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

namespace XMPP {

static const QString bobServedNS = QStringLiteral("urn:xmpp:bob");

JT_BoBServer::JT_BoBServer(Task *parent)
    : Task(parent)
{
}

bool JT_BoBServer::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;

    const QDomElement data = e.firstChildElement(QStringLiteral("data"));
    // Also covers an iq without a data child: the null element has no namespace and so cannot
    // match.
    if (data.namespaceURI() != bobServedNS)
        return false;

    const Jid from(e.attribute(QStringLiteral("from")));
    const QString id = e.attribute(QStringLiteral("id"));
    const QString cid = data.attribute(QStringLiteral("cid"));
    BoBManager *manager = client()->bobManager();
    // Whoever was not offered the item is told it does not exist, so the
    // cache cannot be probed for what others sent or received.
    const BoBData bd = manager->isOfferedTo(cid, from) ? manager->bobData(cid) : BoBData();

    QDomElement reply;
    // Reached both for an item withheld above and for one the manager no longer has. The error is
    // identical, so the requester cannot tell the cases apart.
    if (bd.isNull()) {
        reply = createIQ(*doc(), QStringLiteral("error"), from, id);
        const Stanza::Error err(Stanza::Error::Cancel, Stanza::Error::ItemNotFound);
        reply.appendChild(err.toXml(*doc(), client()->streamBaseNS()));
    } else {
        reply = createIQ(*doc(), QStringLiteral("result"), from, id);
        reply.appendChild(bd.toXml(doc()));
    }
    send(reply);
    return true;
}

} // namespace XMPP
