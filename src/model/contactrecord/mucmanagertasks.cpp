/*
 * Builds the iq before the task starts and reads the room's answer when it comes. get(), set() or,
 * for a destruction, the constructor prepares the request through makeRequest(); go() leads to
 * onGo(), which sends it, and take() matches the reply and lets readResult() store its content for
 * the slots of MUCManager.
 */
#include "mucmanagertasks.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString adminNS = QStringLiteral("http://jabber.org/protocol/muc#admin");
const QString ownerNS = QStringLiteral("http://jabber.org/protocol/muc#owner");
const QString dataNS = QStringLiteral("jabber:x:data");

} // namespace

MUCRequestTask::MUCRequestTask(const XMPP::Jid &room, XMPP::Task *parent)
    : XMPP::Task(parent)
    , room(room)
{
}

// Must run before go(), as onGo() sends whatever request holds. The returned element shares its
// node with the member query, so children added to it end up in the request.
QDomElement MUCRequestTask::makeRequest(const QString &type, const QString &ns)
{
    request = XMPP::createIQ(*doc(), type, room, id());
    query = doc()->createElementNS(ns, QStringLiteral("query"));
    request.appendChild(query);
    return query;
}

void MUCRequestTask::onGo()
{
    send(request);
}

bool MUCRequestTask::take(const QDomElement &x)
{
    // False leaves a stanza that is not the answer to other tasks.
    if (!isReplyFor(x, room, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        // Read before setSuccess(): that finishes the task, and the connected slots fetch the data
        // then.
        readResult(x);
        setSuccess();
    } else {
        setError(x);
    }
    return true;
}

void MUCItemsTask::get(XMPP::MUCItem::Affiliation affiliation)
{
    affiliation_ = affiliation;
    QDomElement q = makeRequest(QStringLiteral("get"), adminNS);
    q.appendChild(XMPP::MUCItem(XMPP::MUCItem::UnknownRole, affiliation).toXml(*doc()));
}

void MUCItemsTask::set(const QList<XMPP::MUCItem> &items, MUCManager::Action action)
{
    action_ = action;
    QDomElement q = makeRequest(QStringLiteral("set"), adminNS);
    for (const XMPP::MUCItem &item : items)
        q.appendChild(item.toXml(*doc()));
}

void MUCItemsTask::readResult(const QDomElement &x)
{
    // Without a query the element is null, the loop does not run and the list stays empty.
    const QDomElement reply = x.firstChildElement(QStringLiteral("query"));
    for (QDomElement e = reply.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("item"))
            items_.append(XMPP::MUCItem(e));
    }
}

void MUCConfigurationTask::get()
{
    makeRequest(QStringLiteral("get"), ownerNS);
}

void MUCConfigurationTask::set(const XMPP::XData &form)
{
    XMPP::XData submitted = form;
    // The caller's form is left as it is; the copy must carry the submit type whatever type it
    // came with.
    submitted.setType(XMPP::XData::Submit);
    QDomElement q = makeRequest(QStringLiteral("set"), ownerNS);
    q.appendChild(submitted.toXml(doc(), true));
}

void MUCConfigurationTask::readResult(const QDomElement &x)
{
    const QDomElement reply = x.firstChildElement(QStringLiteral("query"));
    for (QDomElement e = reply.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("x") && e.namespaceURI() == dataNS)
            data_.fromXml(e);
    }
}

MUCDestroyTask::MUCDestroyTask(const XMPP::Jid &room, const QString &reason, const XMPP::Jid &venue, XMPP::Task *parent)
    : MUCRequestTask(room, parent)
{
    QDomElement q = makeRequest(QStringLiteral("set"), ownerNS);
    QDomElement destroy = doc()->createElementNS(ownerNS, QStringLiteral("destroy"));
    // Venue and reason are optional; an empty one leaves out its attribute or element.
    if (!venue.full().isEmpty())
        destroy.setAttribute(QStringLiteral("jid"), venue.full());
    if (!reason.isEmpty()) {
        QDomElement text = doc()->createElementNS(ownerNS, QStringLiteral("reason"));
        text.appendChild(doc()->createTextNode(reason));
        destroy.appendChild(text);
    }
    q.appendChild(destroy);
}
