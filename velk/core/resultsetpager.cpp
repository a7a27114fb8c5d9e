/*
 * Builds the paging part of a query and works out from each reply where the page lies and whether
 * it was the last. A caller picks a page with one of the get methods, sends the element from
 * makeQueryElement, then passes the reply's set element and its item count to updateFromElement
 * before asking isLast. The ids of the page's first and last item carry over from one round to the
 * next, as the following request is positioned by them. The chosen request also stays stored,
 * because judging the reply depends on it.
 */
#include "resultsetpager.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

const QString rsmNS = QStringLiteral("http://jabber.org/protocol/rsm");

// A decimal number that is not negative, or -1.
int readCount(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // Text that is empty, malformed or too large for an int fails in toInt and gives -1 as well,
    // so callers treat it like a value that was not sent.
    return ok && n >= 0 ? n : -1;
}

} // namespace

class ResultSetPager::Private {
public:
    enum Request { None, First, Last, Next, Previous };

    // Clears what the previous reply said but keeps max, firstId and lastId. Clearing the ids here
    // would leave Next and Previous without a position to continue from.
    void choose(Request r)
    {
        request = r;
        count = -1;
        firstIndex = -1;
        items = 0;
        last = false;
        valid = false;
    }

    Request request = None;
    int max = 50;
    int count = -1;
    int firstIndex = -1;
    int items = 0;
    QString firstId;
    QString lastId;
    bool last = false;
    bool valid = false;
};

ResultSetPager::ResultSetPager()
    : d(new Private)
{
}

ResultSetPager::~ResultSetPager()
{
    delete d;
}

void ResultSetPager::setMax(int max)
{
    d->max = max;
}

void ResultSetPager::setFirstId(const QString &id)
{
    d->firstId = id;
}

void ResultSetPager::setLastId(const QString &id)
{
    d->lastId = id;
}

void ResultSetPager::getFirst()
{
    d->choose(Private::First);
}

void ResultSetPager::getLast()
{
    d->choose(Private::Last);
}

void ResultSetPager::getNext()
{
    d->choose(Private::Next);
}

void ResultSetPager::getPrevious()
{
    d->choose(Private::Previous);
}

// A request for the first page carries just the max element, since no position means the start.
QDomElement ResultSetPager::makeQueryElement(QDomDocument &doc) const
{
    if (d->request == Private::None)
        return QDomElement();

    QDomElement set = doc.createElementNS(rsmNS, QStringLiteral("set"));
    switch (d->request) {
    case Private::Last:
        // In XEP-0059 an empty "before" asks for the last page.
        set.appendChild(emptyTag(doc, QStringLiteral("before")));
        break;
    case Private::Next:
        set.appendChild(textTag(doc, QStringLiteral("after"), d->lastId));
        break;
    case Private::Previous:
        // With no known first id there is nothing to go back from, so the request becomes the same
        // as for the last page.
        if (d->firstId.isEmpty())
            set.appendChild(emptyTag(doc, QStringLiteral("before")));
        else
            set.appendChild(textTag(doc, QStringLiteral("before"), d->firstId));
        break;
    default:
        break;
    }
    set.appendChild(textTag(doc, QStringLiteral("max"), QString::number(d->max)));
    return set;
}

// A deep search looks at the direct children only, not further down. The local name is set only on
// elements made with namespace support, so a set element created without it is not found.
QDomElement ResultSetPager::findElement(const QDomElement &element, bool deep)
{
    if (element.localName() == QLatin1String("set") && element.namespaceURI() == rsmNS)
        return element;
    if (!deep)
        return QDomElement();
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.localName() == QLatin1String("set") && c.namespaceURI() == rsmNS)
            return c;
    }
    return QDomElement();
}

bool ResultSetPager::updateFromElement(const QDomElement &set, int items)
{
    // A wrong or null element leaves the state as it was before the call.
    if (findElement(set, false).isNull())
        return false;

    d->items = items;
    d->valid = true;

    const QDomElement countElement = set.firstChildElement(QStringLiteral("count"));
    d->count = countElement.isNull() ? -1 : readCount(tagContent(countElement));

    d->firstIndex = -1;
    const QDomElement first = set.firstChildElement(QStringLiteral("first"));
    // A reply without this element clears the stored id, so an id from an earlier page cannot be
    // mistaken for this one's. An element that is present but empty makes the reply invalid.
    if (!first.isNull()) {
        d->firstId = tagContent(first);
        if (d->firstId.isEmpty())
            d->valid = false;
        if (first.hasAttribute(QStringLiteral("index")))
            d->firstIndex = readCount(first.attribute(QStringLiteral("index")));
    } else {
        d->firstId.clear();
    }

    const QDomElement last = set.firstChildElement(QStringLiteral("last"));
    if (!last.isNull()) {
        d->lastId = tagContent(last);
        if (d->lastId.isEmpty())
            d->valid = false;
    } else {
        d->lastId.clear();
    }

    // The ids come as a pair: both for a page with items, neither for an empty page. Having one
    // alone makes the reply invalid.
    if (d->firstId.isEmpty() != d->lastId.isEmpty())
        d->valid = false;

    // The index and count come from the server: their sum is taken in a wider type. The
    // first page starts at 0 whether the server says so or not.
    const bool nextOrFirst = d->request == Private::First || d->request == Private::Next;
    const int index = d->firstIndex < 0 && d->request == Private::First ? 0 : d->firstIndex;
    // Told neither where the page is nor how many there are, a page short of the asked
    // size is the end: a server that pages always fills the pages before the last.
    const bool shortPage = d->valid && d->firstIndex < 0 && d->count < 0 && d->items < d->max && nextOrFirst;
    // Asked for the last page, the answer is the end by definition. Otherwise index 50 with 30
    // items of 80 is the end, as 50 + 30 reaches 80, while 20 items are not. With no index and no
    // count, 20 items for a max of 50 also end it, but a full 50 does not, and the next, empty
    // page does. A negative item count is taken as 0.
    d->last = d->request == Private::Last
        || (index >= 0 && d->count >= 0 && qint64(index) + qMax(d->items, 0) >= d->count)
        || (d->items == 0 && d->firstIndex < 0 && nextOrFirst) || shortPage;
    // No ids after a Next request means nothing follows, even when the numbers in the reply
    // suggest more.
    if (d->firstId.isEmpty() && d->lastId.isEmpty() && d->request == Private::Next)
        d->last = true;

    return d->valid;
}

bool ResultSetPager::isLast() const
{
    return d->last;
}

bool ResultSetPager::isValid() const
{
    return d->valid;
}

} // namespace XMPP
