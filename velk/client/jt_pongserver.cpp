/*
 * Answers pings: take() claims an iq of type get with a ping child in the urn:xmpp:ping namespace
 * and sends an empty result to its sender.
 */
#include "jt_pongserver.h"

#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_PongServer::JT_PongServer(Task *parent)
    : Task(parent)
{
}

JT_PongServer::~JT_PongServer() = default;

bool JT_PongServer::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;
    const QDomElement ping = e.firstChildElement(QStringLiteral("ping"));
    if (ping.isNull() || ping.namespaceURI() != QLatin1String("urn:xmpp:ping"))
        return false;
    // The request's id is repeated so that the sender can match the answer.
    send(createIQ(
        *doc(), QStringLiteral("result"), Jid(e.attribute(QStringLiteral("from"))), e.attribute(QStringLiteral("id"))));
    return true;
}

} // namespace XMPP
