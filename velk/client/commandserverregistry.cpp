#include "commandserverregistry.h"

#include "ahcommand.h"
#include "ahcommandserver.h"
#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

static const QString discoItemsNS = QStringLiteral("http://jabber.org/protocol/disco#items");

CommandServerRegistry::CommandServerRegistry(Task *parent)
    : Task(parent)
{
}

CommandServerRegistry::~CommandServerRegistry() = default;

void CommandServerRegistry::registerServer(AHCommandServer *server)
{
    if (server && !servers_.contains(server))
        servers_.append(server);
}

void CommandServerRegistry::unregisterServer(AHCommandServer *server)
{
    servers_.removeAll(server);
}

AHCommandServer *CommandServerRegistry::findServer(const QString &node) const
{
    for (AHCommandServer *server : servers_) {
        if (server->node() == node)
            return server;
    }
    return nullptr;
}

bool CommandServerRegistry::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq"))
        return false;
    const QString type = e.attribute(QStringLiteral("type"));
    const Jid requester(e.attribute(QStringLiteral("from")));

    if (type == QLatin1String("get")) {
        const QDomElement query = queryTag(e);
        if (query.namespaceURI() != discoItemsNS || query.attribute(QStringLiteral("node")) != AHCommand::commandsNS)
            return false;
        sendItems(e, requester);
        return true;
    }
    if (type == QLatin1String("set")) {
        const QDomElement command = e.firstChildElement(QStringLiteral("command"));
        if (command.isNull() || command.namespaceURI() != AHCommand::commandsNS)
            return false;
        runCommand(e, command, requester);
        return true;
    }
    return false;
}

void CommandServerRegistry::sendItems(const QDomElement &request, const Jid &requester)
{
    QDomDocument &d = *doc();
    QDomElement iq = createIQ(d, QStringLiteral("result"), requester, request.attribute(QStringLiteral("id")));
    QDomElement query = d.createElementNS(discoItemsNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("node"), AHCommand::commandsNS);
    // Others learn nothing of the commands they may not run.
    for (AHCommandServer *server : std::as_const(servers_)) {
        if (!server->isAllowed(requester))
            continue;
        QDomElement item = d.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("jid"), client()->jid().full());
        item.setAttribute(QStringLiteral("node"), server->node());
        item.setAttribute(QStringLiteral("name"), server->name());
        query.appendChild(item);
    }
    iq.appendChild(query);
    send(iq);
}

void CommandServerRegistry::runCommand(const QDomElement &request, const QDomElement &command, const Jid &requester)
{
    const AHCommand incoming(command);
    AHCommandServer *server = findServer(incoming.node());
    if (!server) {
        sendError(request, QStringLiteral("cancel"), QStringLiteral("item-not-found"));
        return;
    }
    if (!server->isAllowed(requester)) {
        sendError(request, QStringLiteral("auth"), QStringLiteral("forbidden"));
        return;
    }

    AHCommand answer;
    if (incoming.action() == AHCommand::Cancel) {
        server->cancel(incoming);
        answer = AHCommand::canceledReply(incoming);
    } else {
        answer = server->execute(incoming, requester);
    }
    // A form to fill in needs a session the requester can name when it answers.
    if (answer.status() == AHCommand::Executing && answer.sessionId().isEmpty())
        answer.setSessionId(newId());

    QDomDocument &d = *doc();
    QDomElement iq = createIQ(d, QStringLiteral("result"), requester, request.attribute(QStringLiteral("id")));
    iq.appendChild(answer.toXml(&d));
    send(iq);
}

void CommandServerRegistry::sendError(const QDomElement &request, const QString &type, const QString &condition)
{
    QDomDocument &d = *doc();
    QDomElement iq = createIQ(d, QStringLiteral("error"), Jid(request.attribute(QStringLiteral("from"))),
        request.attribute(QStringLiteral("id")));
    for (QDomNode n = request.firstChild(); !n.isNull(); n = n.nextSibling())
        iq.appendChild(n.cloneNode(true));
    QDomElement error = d.createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), type);
    error.appendChild(d.createElementNS(QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), condition));
    iq.appendChild(error);
    send(iq);
}

} // namespace XMPP
