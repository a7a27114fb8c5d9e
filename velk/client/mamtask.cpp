#include "mamtask.h"

#include "client.h"
#include "jid.h"
#include "jt_pushmessage.h"
#include "resultsetpager.h"
#include "xdata.h"
#include "xmlhelpers.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

const QString mamNS = QStringLiteral("urn:xmpp:mam:2");

QString elementNS(const QDomElement &e)
{
    const QString ns = e.namespaceURI();
    return ns.isEmpty() ? e.attribute(QStringLiteral("xmlns")) : ns;
}

QString utcStamp(const QDateTime &t)
{
    QDateTime utc(t.date(), t.time(), Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

XData::Field makeField(XData::Field::Type type, const QString &var, const QString &value)
{
    XData::Field f;
    f.setType(type);
    f.setVar(var);
    f.setValue(QStringList { value });
    return f;
}

} // namespace

// Results arrive as messages, which the message push task would otherwise
// report as ordinary chat; this hands them to the task first.
class MAMResultSubscriber : public JT_PushMessage::Subscriber {
public:
    explicit MAMResultSubscriber(MAMTask *task)
        : task(task)
    {
    }
    bool xmlEvent(const QDomElement &root, QDomElement &e, Client *, int, bool nested) override;

    MAMTask *task;
};

class MAMTask::Private {
public:
    int pageSize = 10;
    int maxResults = 50;
    bool flipPage = false;
    bool backward = false;
    bool includeGroupChat = false;
    Jid with;
    QDateTime start;
    QDateTime end;
    QString afterId;
    QString beforeId;
    QString cursor;

    bool metadataDone = false;
    bool ended = false;
    QString stopId;
    int count = 0;
    int pageCount = 0;
    QList<QDomElement> results;
    QString metadataRequestId;
    QString queryId;
    QString queryRequestId;
    QSet<QString> oldRequestIds;
    QSet<QString> oldQueryIds;

    QPointer<JT_PushMessage> push;
    MAMResultSubscriber *subscriber = nullptr;
};

bool MAMResultSubscriber::xmlEvent(const QDomElement &root, QDomElement &e, Client *, int, bool nested)
{
    if (nested || !task->take(root))
        return false;
    // The message was nothing but our result; drop the spacing around it too so
    // that no empty message is reported.
    QDomElement message = root;
    for (QDomNode n = message.firstChild(); !n.isNull();) {
        const QDomNode next = n.nextSibling();
        if (n.isText() && n.nodeValue().trimmed().isEmpty())
            message.removeChild(n);
        n = next;
    }
    Q_UNUSED(e)
    return true;
}

MAMTask::MAMTask(Task *parent)
    : Task(parent)
    , d(new Private)
{
    d->subscriber = new MAMResultSubscriber(this);
}

MAMTask::~MAMTask()
{
    if (d->push)
        d->push->unsubscribeXml(d->subscriber, QStringLiteral("result"), mamNS);
    delete d->subscriber;
    delete d;
}

void MAMTask::setPageSize(int size)
{
    d->pageSize = qMax(1, size);
}

void MAMTask::setMaxResults(int max)
{
    d->maxResults = max;
}

void MAMTask::setFlipPage(bool flip)
{
    d->flipPage = flip;
}

void MAMTask::setBackward(bool backward)
{
    d->backward = backward;
}

void MAMTask::setIncludeGroupChat(bool include)
{
    d->includeGroupChat = include;
}

void MAMTask::setWith(const Jid &with)
{
    d->with = with;
}

void MAMTask::setStart(const QDateTime &start)
{
    d->start = start;
}

void MAMTask::setEnd(const QDateTime &end)
{
    d->end = end;
}

void MAMTask::setAfterId(const QString &id)
{
    d->afterId = id;
}

void MAMTask::setBeforeId(const QString &id)
{
    d->beforeId = id;
}

void MAMTask::setCursor(const QString &cursor)
{
    d->cursor = cursor;
}

const QList<QDomElement> &MAMTask::results() const
{
    return d->results;
}

void MAMTask::onGo()
{
    d->push = client()->pushMessage();
    if (d->push)
        d->push->subscribeXml(d->subscriber, QStringLiteral("result"), mamNS, 0);

    d->metadataRequestId = newId();
    QDomElement iq = createIQ(*doc(), QStringLiteral("get"), Jid(), d->metadataRequestId);
    iq.appendChild(doc()->createElementNS(mamNS, QStringLiteral("metadata")));
    send(iq);
}

bool MAMTask::take(const QDomElement &x)
{
    if (d->ended)
        return false;

    if (!d->metadataDone) {
        if (!isReplyFor(x, Jid(), d->metadataRequestId))
            return false;
        const QDomElement metadata = x.firstChildElement(QStringLiteral("metadata"));
        if (metadata.isNull()) {
            d->ended = true;
            setError(MalformedMetadata, QStringLiteral("Malformed server metadata response"));
            return true;
        }
        if (!metadata.hasChildNodes()) {
            d->ended = true;
            setSuccess();
            return true;
        }
        const QDomElement first = metadata.firstChildElement(QStringLiteral("start"));
        const QDomElement last = metadata.firstChildElement(QStringLiteral("end"));
        if (first.isNull() || last.isNull()) {
            d->ended = true;
            setError(MalformedMetadata, QStringLiteral("Malformed server metadata response"));
            return true;
        }
        d->stopId = (d->backward ? first : last).attribute(QStringLiteral("id"));
        d->metadataDone = true;
        sendPageQuery();
        return true;
    }

    if (x.tagName() == QLatin1String("iq")) {
        if (isReplyFor(x, Jid(), d->queryRequestId)) {
            const QDomNodeList notFound = x.elementsByTagNameNS(
                QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("item-not-found"));
            if (!notFound.isEmpty()) {
                d->ended = true;
                setError(
                    UidNotFound, QStringLiteral("First or last stanza UID of filter was not found in the archive"));
                return true;
            }
            if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
                d->ended = true;
                setError(x);
                return true;
            }
            // The final answer ends the run when the archive says so, or when a page
            // brought nothing new; a filtered query may never meet the stop id.
            const QDomElement fin = x.firstChildElement(QStringLiteral("fin"));
            const QString complete = fin.attribute(QStringLiteral("complete"));
            if (complete == QLatin1String("true") || complete == QLatin1String("1") || d->pageCount == 0) {
                d->ended = true;
                setSuccess();
            } else {
                sendPageQuery();
            }
            return true;
        }
        if (isReplyFor(x, Jid(), QString()) && d->oldRequestIds.contains(x.attribute(QStringLiteral("id"))))
            return true;
        return false;
    }

    if (x.tagName() != QLatin1String("message"))
        return false;
    const QDomElement result = x.firstChildElement(QStringLiteral("result"));
    if (result.isNull() || elementNS(result) != mamNS)
        return false;
    // Only our own server answers for our archive.
    const Jid from(x.attribute(QStringLiteral("from")));
    if (!from.isEmpty() && !(from.resource().isEmpty() && from.compare(client()->jid(), false)))
        return false;
    const QString queryId = result.attribute(QStringLiteral("queryid"));
    // The rest of a page we already moved past: not collected, but not chat either.
    if (d->oldQueryIds.contains(queryId))
        return true;
    if (queryId != d->queryId)
        return false;

    d->results.append(result);
    d->cursor = result.attribute(QStringLiteral("id"));
    ++d->count;
    ++d->pageCount;
    if (d->cursor == d->stopId || d->count >= d->maxResults) {
        d->ended = true;
        setSuccess();
    } else if (d->count % d->pageSize == 0) {
        sendPageQuery();
    }
    return true;
}

void MAMTask::sendPageQuery()
{
    if (!d->queryRequestId.isEmpty())
        d->oldRequestIds.insert(d->queryRequestId);
    d->queryRequestId = newId();
    if (!d->queryId.isEmpty())
        d->oldQueryIds.insert(d->queryId);
    d->queryId = newId();
    d->pageCount = 0;

    QDomDocument &dom = *doc();
    QDomElement iq = createIQ(dom, QStringLiteral("set"), Jid(), d->queryRequestId);
    QDomElement query = dom.createElementNS(mamNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("queryid"), d->queryId);
    if (d->flipPage)
        query.appendChild(dom.createElementNS(mamNS, QStringLiteral("flip-page")));

    XData form(XData::Submit);
    form.setRegistrationFormType(mamNS);
    XData::FieldList fields;
    // Servers refuse an empty "with" as a bad request; leaving it out reads every conversation.
    if (!d->with.isEmpty())
        fields << makeField(XData::Field::JidSingle, QStringLiteral("with"), d->with.full());
    fields << makeField(XData::Field::Boolean, QStringLiteral("include-groupchat"),
        d->includeGroupChat ? QStringLiteral("true") : QStringLiteral("false"));
    if (d->start.isValid())
        fields << makeField(XData::Field::TextSingle, QStringLiteral("start"), utcStamp(d->start));
    if (d->end.isValid())
        fields << makeField(XData::Field::TextSingle, QStringLiteral("end"), utcStamp(d->end));
    if (!d->afterId.isNull())
        fields << makeField(XData::Field::TextSingle, QStringLiteral("after-id"), d->afterId);
    if (!d->beforeId.isNull())
        fields << makeField(XData::Field::TextSingle, QStringLiteral("before-id"), d->beforeId);
    form.setFields(fields);
    query.appendChild(form.toXml(&dom, true));

    ResultSetPager pager;
    pager.setMax(d->maxResults);
    if (d->cursor.isNull()) {
        if (d->backward)
            pager.getLast();
        else
            pager.getFirst();
    } else if (d->backward) {
        pager.setFirstId(d->cursor);
        pager.getPrevious();
    } else {
        pager.setLastId(d->cursor);
        pager.getNext();
    }
    query.appendChild(pager.makeQueryElement(dom));
    iq.appendChild(query);
    send(iq);
}

} // namespace XMPP
