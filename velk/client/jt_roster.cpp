/*
 * Carries out one roster request per task, with the type field choosing how onGo() sends it and
 * how take() reads the answer. A fetched roster can arrive in two portions: items passed to
 * takeReplyPart() while the reply is still coming in, and those left in the final query. take()
 * only stores that query, and roster() joins both portions when first asked. Changes are queued as
 * items by set() and remove() and wrapped into a single stanza when the task starts.
 */
#include "jt_roster.h"

#include "client.h"
#include "jid.h"
#include "roster.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

static const QString rosterNS = QStringLiteral("jabber:iq:roster");

// Keeps the items in document order. With push set, each item is marked as coming from a roster
// push rather than from a fetch.
Roster readRosterQuery(const QDomElement &query, bool push)
{
    Roster r;
    for (QDomNode n = query.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement i = n.toElement();
        // The loop walks nodes, not elements, so whitespace text between items shows up here as a
        // null element and is skipped.
        if (i.isNull() || i.tagName() != QLatin1String("item"))
            continue;
        RosterItem item;
        // An item without a usable JID or subscription could only mislead the roster.
        if (!item.fromXml(i))
            continue;
        if (push)
            item.setIsPush(true);
        r.append(item);
    }
    return r;
}

class JT_Roster::Private {
public:
    // Read from the query on first use: a large roster is read in parts by the session.
    Roster roster;
    QDomElement query;
    // A large roster comes item by item, read as it arrives: its tree is never whole.
    Roster received;
    // True from the start, so that roster() returns an empty roster before any reply instead of
    // reading a query that does not exist yet. take() sets it to false when a new query is stored.
    bool rosterRead = true;
    QString groupsDelimiter;
    // Items waiting for onGo(), which moves them into the request's query.
    QList<QDomElement> itemList;
};

JT_Roster::JT_Roster(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_Roster::~JT_Roster()
{
    delete d;
}

void JT_Roster::get()
{
    type = 0;
    iq = createIQ(*doc(), QStringLiteral("get"), Jid(), id());
    iq.appendChild(doc()->createElementNS(rosterNS, QStringLiteral("query")));
}

// Only queues the item; repeated calls before the start end up in the same query. The full group
// list is given, since a roster set replaces the entry's groups rather than adding to them. An
// empty name leaves the attribute out.
void JT_Roster::set(const Jid &jid, const QString &name, const QStringList &groups)
{
    type = 1;
    QDomElement item = doc()->createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("jid"), jid.full());
    if (!name.isEmpty())
        item.setAttribute(QStringLiteral("name"), name);
    for (const QString &g : groups)
        item.appendChild(textTag(*doc(), QStringLiteral("group"), g));
    d->itemList.append(item);
}

// Removal is also a roster set, told apart by the subscription value, which is why onGo() treats
// both types alike.
void JT_Roster::remove(const Jid &jid)
{
    type = 2;
    QDomElement item = doc()->createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("jid"), jid.full());
    item.setAttribute(QStringLiteral("subscription"), QStringLiteral("remove"));
    d->itemList.append(item);
}

void JT_Roster::getGroupsDelimiter()
{
    type = 3;
    iq = createIQ(*doc(), QStringLiteral("get"), Jid(), id());
    QDomElement query = doc()->createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:iq:private"));
    QDomElement roster = doc()->createElement(QStringLiteral("roster"));
    roster.setAttribute(QStringLiteral("xmlns"), QStringLiteral("roster:delimiter"));
    query.appendChild(roster);
    iq.appendChild(query);
}

// Without a prior request method the type is still -1 and nothing is sent.
void JT_Roster::onGo()
{
    if (type == 0) {
        // Items left from an earlier run would otherwise be joined with those of the new reply.
        d->received.clear();
        sendReceivingParts(iq);
    } else if (type == 3) {
        send(iq);
    } else if (type == 1 || type == 2) {
        iq = createIQ(*doc(), QStringLiteral("set"), Jid(), id());
        QDomElement query = doc()->createElementNS(rosterNS, QStringLiteral("query"));
        for (const QDomElement &item : std::as_const(d->itemList))
            query.appendChild(item);
        iq.appendChild(query);
        send(iq);
    }
}

// Joins the portions once and caches the result: with 200 items received in parts and 3 left in
// the query, the first call builds 203 and later calls return the same object.
const Roster &JT_Roster::roster() const
{
    if (!d->rosterRead) {
        d->roster = d->received;
        d->roster += readRosterQuery(d->query, false);
        d->rosterRead = true;
    }
    return d->roster;
}

const Roster &JT_Roster::receivedItems() const
{
    return d->received;
}

void JT_Roster::takeReplyPart(int index, const QDomElement &part)
{
    if (type != 0)
        return;
    // Index 0 marks the beginning of a reply, so anything gathered before it is discarded.
    if (index == 0)
        d->received.clear();
    if (part.tagName() != QLatin1String("item"))
        return;
    RosterItem item;
    // An item without a usable JID or subscription could only mislead the roster.
    if (item.fromXml(part))
        d->received.append(item);
}

QDomElement JT_Roster::rosterQuery() const
{
    return d->query;
}

QString JT_Roster::groupsDelimiter() const
{
    return d->groupsDelimiter;
}

bool JT_Roster::take(const QDomElement &x)
{
    // The request is sent without an address, yet the answer is matched against the client's host.
    if (!isReplyFor(x, Jid(client()->host()), id()))
        return false;

    const bool result = x.attribute(QStringLiteral("type")) == QLatin1String("result");
    switch (type) {
    case 0:
        if (result) {
            // Parsing is put off until roster() is called. The received items are not cleared
            // here, as they belong to this same reply.
            d->query = queryTag(x);
            d->roster.clear();
            d->rosterRead = false;
            setSuccess();
        } else {
            setError(x);
        }
        return true;
    case 1:
    case 2:
        // A refused remove is a failure like any other.
        if (result)
            setSuccess();
        else
            setError(x);
        return true;
    case 3:
        if (result) {
            // Steps from the query to its roster child and on to the text inside. If either is
            // missing, the null nodes yield an empty string and the request still succeeds.
            d->groupsDelimiter = queryTag(x).firstChild().firstChild().toText().data();
            setSuccess();
        } else {
            setError(x);
        }
        return true;
    default:
        return false;
    }
}

} // namespace XMPP
