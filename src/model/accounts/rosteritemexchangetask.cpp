/*
 * Receives contact suggestions sent as an x child element in the rosterx namespace and passes them
 * on as one list through rosterItemExchange. takesMessage() tells from the parsed form whether a
 * message carries such an element. take() works on the DOM stanza: it finds the element, checks
 * the kind of stanza, checks the sender against the client's roster and then collects the items.
 * An IQ set gets a reply whether it is accepted or refused, a message in neither case.
 */
#include "rosteritemexchangetask.h"

#include "client.h"
#include "liveroster.h"
#include "parsedelement.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString rosterxNS = QStringLiteral("http://jabber.org/protocol/rosterx");
const QString stanzaErrorsNS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// Looks at direct children only, so an x element nested deeper does not count. A null result makes
// take() leave the stanza alone.
QDomElement exchangeElement(const QDomElement &stanza)
{
    for (QDomNode n = stanza.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (!e.isNull() && e.tagName() == QLatin1String("x") && e.namespaceURI() == rosterxNS)
            return e;
    }
    return QDomElement();
}

} // namespace

RosterItemExchangeTask::RosterItemExchangeTask(XMPP::Task *parent)
    : XMPP::Task(parent)
{
}

void RosterItemExchangeTask::setIgnoreNonRoster(bool ignore)
{
    ignoreNonRoster_ = ignore;
}

// A subscription in either direction is enough; a roster entry without one is refused like an
// unknown address.
bool RosterItemExchangeTask::senderAllowed(const XMPP::Jid &from) const
{
    if (!from.isValid())
        return false;
    const XMPP::LiveRoster &roster = client()->roster();
    const auto it = roster.find(from, false);
    if (it == roster.end())
        return false;
    const int subscription = it->subscription().type();
    return subscription == XMPP::Subscription::To || subscription == XMPP::Subscription::From
        || subscription == XMPP::Subscription::Both;
}

// Applies the test of exchangeElement() to the parsed tree, where a negative index ends the
// sibling chain. Keep the two in step, or take() would turn away what this accepted.
bool RosterItemExchangeTask::takesMessage(const XMPP::ParsedElement &message) const
{
    for (int c = message.node(0).firstChild; c >= 0; c = message.node(c).nextSibling) {
        const XMPP::ParsedElement::Node &n = message.node(c);
        if (!n.isText && n.nameOrText == QLatin1String("x") && n.namespaceUri == rosterxNS)
            return true;
    }
    return false;
}

bool RosterItemExchangeTask::take(const QDomElement &stanza)
{
    const QDomElement x = exchangeElement(stanza);
    if (x.isNull())
        return false;
    const bool isIq = stanza.tagName() == QLatin1String("iq");
    // Suggestions come in a message or an IQ set. Answers and queries are none (answering
    // them could start a ping-pong), and a presence must still reach the presence handling.
    if (isIq ? stanza.attribute(QStringLiteral("type")) != QLatin1String("set")
             : stanza.tagName() != QLatin1String("message"))
        return false;

    const XMPP::Jid from(stanza.attribute(QStringLiteral("from")));
    if (!senderAllowed(from)) {
        if (isIq) {
            QDomElement reply = XMPP::createIQ(*doc(), QStringLiteral("error"),
                XMPP::Jid(stanza.attribute(QStringLiteral("from"))), stanza.attribute(QStringLiteral("id")));
            QDomElement error = doc()->createElement(QStringLiteral("error"));
            error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
            error.appendChild(doc()->createElementNS(stanzaErrorsNS, QStringLiteral("not-authorized")));
            reply.appendChild(error);
            send(reply);
        }
        // A refused message gets no reply, yet the stanza still counts as handled.
        setError(stanza);
        return true;
    }

    XMPP::RosterExchangeItems items;
    for (QDomNode n = x.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull())
            continue;
        const XMPP::RosterExchangeItem item(e);
        // Null items are left out, so the list may end up empty; the IQ result and the signal go
        // out all the same.
        if (!item.isNull())
            items.append(item);
    }
    if (isIq) {
        send(XMPP::createIQ(*doc(), QStringLiteral("result"), XMPP::Jid(stanza.attribute(QStringLiteral("from"))),
            stanza.attribute(QStringLiteral("id"))));
    }
    emit rosterItemExchange(from, items);
    setSuccess();
    return true;
}
