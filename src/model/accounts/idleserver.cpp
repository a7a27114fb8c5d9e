#include "idleserver.h"

#include "accountenvironment.h"
#include "client.h"
#include "kivaccount.h"
#include "liveroster.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString lastNS = QStringLiteral("jabber:iq:last");
const QString stanzasNS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

} // namespace

IdleServer::IdleServer(XMPP::Task *parent)
    : XMPP::Task(parent)
{
}

bool IdleServer::mayAsk(const QString &from) const
{
    // Without a sender the server speaks for the user's own account.
    if (from.isEmpty())
        return true;
    const XMPP::Jid jid(from);
    if (!jid.isValid())
        return false;
    if (jid.compare(client()->jid(), false))
        return true;
    if (jid.node().isEmpty())
        return false;
    const XMPP::LiveRoster &roster = client()->roster();
    const auto it = roster.find(jid, false);
    if (it == roster.end())
        return false;
    const int subscription = it->subscription().type();
    return subscription == XMPP::Subscription::From || subscription == XMPP::Subscription::Both;
}

bool IdleServer::take(const QDomElement &element)
{
    if (element.tagName() != QLatin1String("iq") || element.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;
    if (XMPP::queryNS(element) != lastNS)
        return false;

    const QString from = element.attribute(QStringLiteral("from"));
    const QString id = element.attribute(QStringLiteral("id"));
    if (!mayAsk(from)) {
        QDomElement reply = XMPP::createIQ(*doc(), QStringLiteral("error"), XMPP::Jid(from), id);
        QDomElement error = doc()->createElement(QStringLiteral("error"));
        error.setAttribute(QStringLiteral("type"), QStringLiteral("auth"));
        error.appendChild(doc()->createElementNS(stanzasNS, QStringLiteral("forbidden")));
        reply.appendChild(error);
        send(reply);
        return true;
    }

    AccountEnvironment *environment = account_ ? account_->environment() : nullptr;
    const int seconds = environment ? environment->idleSeconds() : 0;
    QDomElement reply = XMPP::createIQ(*doc(), QStringLiteral("result"), XMPP::Jid(from), id);
    QDomElement query = doc()->createElementNS(lastNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("seconds"), QString::number(seconds));
    reply.appendChild(query);
    send(reply);
    return true;
}
