/*
 * Answers other entities' discovery queries about ad-hoc commands and runs the commands they
 * request. Each stanza is tried first as a discovery "get" and then as a command "set"; false is
 * returned when neither fits. The registry decides which commands a requester may see or use, and
 * both paths ask it before revealing anything about a command.
 */
#include "jt_ahcserver.h"

#include "ahcommand.h"
#include "ahcommandserver.h"
#include "commandserverregistry.h"
#include "discoitem.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

namespace {

const QString discoItemsNS = QStringLiteral("http://jabber.org/protocol/disco#items");
const QString discoInfoNS = QStringLiteral("http://jabber.org/protocol/disco#info");

// Discovery answers go back to the "from" text exactly as it came.
QDomElement resultTo(QDomDocument &doc, const QDomElement &request)
{
    // Built by hand rather than with createIQ(), which would take a parsed Jid instead of the raw
    // text.
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    if (request.hasAttribute(QStringLiteral("from")))
        iq.setAttribute(QStringLiteral("to"), request.attribute(QStringLiteral("from")));
    // The requester pairs the answer with its query by this id.
    iq.setAttribute(QStringLiteral("id"), request.attribute(QStringLiteral("id")));
    return iq;
}

} // namespace

JT_AHCServer::JT_AHCServer(Task *parent, CommandServerRegistry *registry)
    : Task(parent)
    , registry_(registry)
{
}

bool JT_AHCServer::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq"))
        return false;
    // The order is free of conflicts, since the first handler accepts only "get" and the second
    // only "set".
    return handleDiscoQuery(e) || handleCommandRequest(e);
}

bool JT_AHCServer::handleDiscoQuery(const QDomElement &e)
{
    if (e.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;
    const QDomElement query = e.firstChildElement(QStringLiteral("query"));
    if (query.isNull())
        return false;
    const QString ns = query.namespaceURI();
    const QString node = query.attribute(QStringLiteral("node"));
    const Jid requester(e.attribute(QStringLiteral("from")));
    // Two kinds of node are answered: the well-known one that lists the commands, and the node of
    // a single command. They exclude each other, so the registry is asked only about the second
    // kind.
    const bool commandsNode = node == AHCommand::commandsNS;
    const bool commandNode = !commandsNode && registry_->allows(node, requester);

    QDomDocument &d = *doc();
    if (ns == discoItemsNS && commandsNode) {
        sendCommandItems(e, requester);
        return true;
    }
    if (ns == discoInfoNS && (commandsNode || commandNode)) {
        DiscoItem item;
        // Only a single command is described as an automation node that takes data forms.
        if (commandNode) {
            item.setNode(node);
            DiscoItem::Identity identity;
            identity.category = QStringLiteral("automation");
            identity.type = QStringLiteral("command-node");
            item.setIdentities({ identity });
            item.setFeatures(Features(QStringList { AHCommand::commandsNS, QStringLiteral("jabber:x:data") }));
        }
        QDomElement iq = resultTo(d, e);
        iq.appendChild(item.toDiscoInfoResult(&d));
        send(iq);
        return true;
    }
    if (ns == discoItemsNS && commandNode) {
        QDomElement iq = resultTo(d, e);
        // A command has nothing below it, so its item list is an empty query that repeats the node
        // asked for.
        QDomElement empty = d.createElementNS(discoItemsNS, QStringLiteral("query"));
        empty.setAttribute(QStringLiteral("node"), node);
        iq.appendChild(empty);
        send(iq);
        return true;
    }
    // Queries for other nodes, and for commands this requester may not use, end here without a
    // reply.
    return false;
}

void JT_AHCServer::sendCommandItems(const QDomElement &e, const Jid &requester)
{
    QDomDocument &d = *doc();
    QDomElement iq = resultTo(d, e);
    QDomElement query = d.createElementNS(discoItemsNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("node"), AHCommand::commandsNS);
    // The address the requester used for us, which may be one the server rewrote.
    const QString self = e.attribute(QStringLiteral("to"));
    // Only the commands open to this requester are listed; with none, the answer is a query
    // without items.
    for (const AHCommandServer *server : registry_->serversFor(requester)) {
        QDomElement item = d.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("jid"), self);
        item.setAttribute(QStringLiteral("name"), server->name());
        item.setAttribute(QStringLiteral("node"), server->node());
        query.appendChild(item);
    }
    iq.appendChild(query);
    send(iq);
}

bool JT_AHCServer::handleCommandRequest(const QDomElement &e)
{
    if (e.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement command = e.firstChildElement(QStringLiteral("command"));
    // A null element is tested first, so a "set" with some other payload is passed over.
    if (command.isNull() || command.namespaceURI() != AHCommand::commandsNS)
        return false;
    const Jid requester(e.attribute(QStringLiteral("from")));
    // Requests of those a command refuses are not ours to answer, so they learn nothing.
    if (!registry_->allows(command.attribute(QStringLiteral("node")), requester))
        return false;
    sendCommandReply(e, requester, command);
    return true;
}

void JT_AHCServer::sendCommandReply(const QDomElement &e, const Jid &requester, const QDomElement &command)
{
    const AHCommand request(command);
    // Relies on handleCommandRequest() having checked the node with allows(), because the server
    // found is used without a null test.
    AHCommandServer *server = registry_->findServer(request.node());
    AHCommand reply;
    // Cancelling runs no step of the command: the server is told to drop the request, and the
    // reply is made from the request alone.
    if (request.action() == AHCommand::Cancel) {
        server->cancel(request);
        reply = AHCommand::makeCanceledReply(request);
    } else {
        reply = server->execute(request, requester);
    }
    QDomDocument &d = *doc();
    // The request's own id is used, not this task's, since this is a reply.
    QDomElement iq = createIQ(d, QStringLiteral("result"), requester, e.attribute(QStringLiteral("id")));
    iq.appendChild(reply.toXml(&d, false));
    send(iq);
}

} // namespace XMPP
