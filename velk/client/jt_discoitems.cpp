/*
 * Queries an entity's service-discovery items, optionally one page at a time. For paging,
 * includeSubsetQuery() comes before get(), which builds the request. After success, items() holds
 * the entries and extractSubsetInfo() passes the reply's paging data to the pager.
 */
#include "jt_discoitems.h"

#include "jid.h"
#include "resultsetpager.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

class JT_DiscoItems::Private {
public:
    QDomElement iq;
    Jid jid;
    QList<DiscoItem> items;
    // Serves both directions: the paging request until get() uses it, then the paging element
    // found in the reply.
    QDomElement subsetsEl;
};

JT_DiscoItems::JT_DiscoItems(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_DiscoItems::~JT_DiscoItems()
{
    delete d;
}

void JT_DiscoItems::includeSubsetQuery(const ResultSetPager &pager)
{
    d->subsetsEl = pager.makeQueryElement(*doc());
}

void JT_DiscoItems::get(const Jid &j, const QString &node)
{
    d->items.clear();
    d->jid = j;
    d->iq = createIQ(*doc(), QStringLiteral("get"), d->jid, id());
    QDomElement query
        = doc()->createElementNS(QStringLiteral("http://jabber.org/protocol/disco#items"), QStringLiteral("query"));
    if (!node.isEmpty())
        query.setAttribute(QStringLiteral("node"), node);
    if (!d->subsetsEl.isNull()) {
        query.appendChild(d->subsetsEl);
        // Emptied so that take() can store the reply's element here, and so that a request is not
        // mistaken for an answer.
        d->subsetsEl = QDomElement();
    }
    d->iq.appendChild(query);
}

const QList<DiscoItem> &JT_DiscoItems::items() const
{
    return d->items;
}

bool JT_DiscoItems::extractSubsetInfo(ResultSetPager &pager)
{
    // False if the reply had no paging element. The pager also receives the number of items on
    // this page.
    return !d->subsetsEl.isNull() && pager.updateFromElement(d->subsetsEl, d->items.count());
}

void JT_DiscoItems::onGo()
{
    send(d->iq);
}

bool JT_DiscoItems::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->jid, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement q = queryTag(x);
    for (QDomElement e = q.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("item")) {
            DiscoItem item;
            item.setJid(Jid(e.attribute(QStringLiteral("jid"))));
            item.setName(e.attribute(QStringLiteral("name")));
            item.setNode(e.attribute(QStringLiteral("node")));
            item.setAction(DiscoItem::stringToAction(e.attribute(QStringLiteral("action"))));
            d->items.append(item);
        } else if (d->subsetsEl.isNull()) {
            // Tried on each child that is not an item until one yields a paging element; later
            // ones are ignored.
            d->subsetsEl = ResultSetPager::findElement(e, false);
        }
    }
    setSuccess();
    return true;
}

} // namespace XMPP
