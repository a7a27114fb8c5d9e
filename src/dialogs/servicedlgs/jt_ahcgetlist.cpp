/*
 * Fetches an entity's command list as a service discovery items query. onGo() sends the request,
 * and take() reads the matching reply into entries and sorts them before it reports success.
 */
#include "jt_ahcgetlist.h"

#include "ahcommand.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

#include <algorithm>

JT_AHCGetList::JT_AHCGetList(XMPP::Task *parent, const XMPP::Jid &receiver)
    : Task(parent)
    , receiver_(receiver)
{
}

void JT_AHCGetList::onGo()
{
    QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("get"), receiver_, id());
    QDomElement query
        = doc()->createElementNS(QStringLiteral("http://jabber.org/protocol/disco#items"), QStringLiteral("query"));
    // The node narrows the query from all the entity's items to its commands.
    query.setAttribute(QStringLiteral("node"), XMPP::AHCommand::commandsNS);
    iq.appendChild(query);
    send(iq);
}

bool JT_AHCGetList::take(const QDomElement &e)
{
    // False leaves the stanza to other tasks. An error reply is still this task's own, so it is
    // taken and ends the task below.
    if (!isReplyFor(e, receiver_, id()))
        return false;
    if (e.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(e);
        return true;
    }
    commands_.clear();
    const QDomElement query = e.firstChildElement(QStringLiteral("query"));
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        commands_.append({ item.attribute(QStringLiteral("jid")), item.attribute(QStringLiteral("node")),
            item.attribute(QStringLiteral("name")) });
    }
    // QString's operator< compares UTF-16 code units, so "Alpha" comes before "alpha".
    std::stable_sort(commands_.begin(), commands_.end(),
        [](const AHCommandEntry &a, const AHCommandEntry &b) { return a.name < b.name; });
    // Comes last, because listeners read commands() once the task finishes.
    setSuccess();
    return true;
}
