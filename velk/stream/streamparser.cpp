#include "streamparser.h"

#include <QtCore/QDebug>
#include <QtCore/QQueue>
#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomDocument>

#include <deque>

namespace XMPP {

class StreamParser::Event::Private : public QSharedData {
public:
    int type = -1;
    QString namespaceURI;
    QString localName;
    QXmlStreamAttributes attributes;
    QDomElement element;
    QString rawText;
    bool limitExceeded = false;
};

StreamParser::Event::Event() = default;
StreamParser::Event::Event(const Event &from) = default;
StreamParser::Event &StreamParser::Event::operator=(const Event &from) = default;
StreamParser::Event::~Event() = default;

bool StreamParser::Event::isNull() const
{
    return !d;
}
int StreamParser::Event::type() const
{
    return d ? d->type : -1;
}
QString StreamParser::Event::namespaceURI() const
{
    return d ? d->namespaceURI : QString();
}
QString StreamParser::Event::localName() const
{
    return d ? d->localName : QString();
}
QXmlStreamAttributes StreamParser::Event::attributes() const
{
    return d ? d->attributes : QXmlStreamAttributes();
}
QDomElement StreamParser::Event::element() const
{
    return d ? d->element : QDomElement();
}
QString StreamParser::Event::rawText() const
{
    return d ? d->rawText : QString();
}
bool StreamParser::Event::isLimitExceeded() const
{
    return d && d->limitExceeded;
}

class StreamParser::Private {
public:
    QDomDocument doc;
    QDomElement current;
    QDomElement top;
    QQueue<QByteArray> chunks;
    qint64 queuedBytes = 0;
    // The mark: the queue position of the chunk holding the last '>' and its index there.
    int markChunk = -1;
    int markIndex = -1;
    QXmlStreamReader reader;
    bool documentOpened = false;
    bool fed = false;
    bool failed = false;
    std::deque<Event> events;
    QString rootName;
    // Bytes given to the reader since it last finished a token outside any top-level element.
    qint64 elementBytes = 0;
    bool betweenElements = false;
    // Open elements below the stream root.
    int depth = 0;
    // DOM nodes made for the top-level element being built.
    int nodes = 0;

    void queue(int type, const QString &ns = QString(), const QString &local = QString())
    {
        Event e;
        e.d = new Event::Private;
        e.d->type = type;
        e.d->namespaceURI = ns;
        e.d->localName = local;
        events.push_back(e);
    }

    void queueLimitError()
    {
        qDebug("xml parser error: %s", "size limit exceeded");
        Event e;
        e.d = new Event::Private;
        e.d->type = Event::Error;
        e.d->limitExceeded = true;
        events.push_back(e);
        failed = true;
    }

    qint64 feed()
    {
        if (markChunk < 0)
            return 0;
        fed = true;
        // One block ending at a '>' never splits a UTF-8 sequence, so it can be checked whole.
        QByteArray block;
        for (int i = 0; i < markChunk; ++i)
            block += chunks.dequeue();
        QByteArray &front = chunks.head();
        if (markIndex == front.size() - 1) {
            block += front;
            chunks.dequeue();
        } else {
            block += front.left(markIndex + 1);
            front = front.mid(markIndex + 1);
        }
        // Once it has started, the reader stalls without an error on bad UTF-8.
        if (QByteArrayView(block).isValidUtf8())
            reader.addData(block);
        else
            reader.raiseError(QStringLiteral("Invalid UTF-8"));
        const qint64 given = block.size();
        queuedBytes -= given;
        markChunk = -1;
        markIndex = -1;
        return given;
    }

    void startElement()
    {
        if (!documentOpened) {
            rootName = reader.qualifiedName().toString();
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::DocumentOpen;
            e.d->namespaceURI = reader.namespaceUri().toString();
            e.d->localName = reader.name().toString();
            e.d->attributes = reader.attributes();
            events.push_back(e);
            documentOpened = true;
            return;
        }

        ++depth;
        const QString ns = reader.namespaceUri().toString();
        const QString local = reader.name().toString();
        QDomElement el = ns.isEmpty() ? doc.createElement(local) : doc.createElementNS(ns, local);
        nodes += 1 + int(reader.attributes().size());
        if (current.isNull()) {
            nodes = 1 + int(reader.attributes().size());
            current = el;
            top = el;
        } else {
            current.appendChild(el);
            current = el;
        }

        const QXmlStreamAttributes attrs = reader.attributes();
        for (const QXmlStreamAttribute &a : attrs) {
            const QString ans = a.namespaceUri().toString();
            QDomAttr attr = ans.isEmpty() ? doc.createAttribute(a.name().toString())
                                          : doc.createAttributeNS(ans, a.name().toString());
            attr.setPrefix(a.prefix().toString());
            attr.setValue(a.value().toString());
            if (ans.isEmpty())
                el.setAttributeNode(attr);
            else
                el.setAttributeNodeNS(attr);
        }
    }

    void endElement()
    {
        if (current.isNull()) {
            if (reader.qualifiedName() == rootName)
                queue(Event::DocumentClose, reader.namespaceUri().toString(), reader.name().toString());
            return;
        }
        if (current.parentNode().isNull()) {
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::Element;
            e.d->element = current;
            events.push_back(e);
        }
        --depth;
        current = current.parentNode().toElement();
    }

    void characters()
    {
        if (current.isNull()) {
            if (!reader.isWhitespace())
                qWarning("Text node out of element (ignored): %s", qPrintable(reader.text().toString()));
            return;
        }
        ++nodes;
        current.appendChild(doc.createTextNode(reader.text().toString()));
    }

    void tokenise()
    {
        while (true) {
            const QXmlStreamReader::TokenType t = reader.readNext();
            switch (t) {
            case QXmlStreamReader::NoToken:
                return;
            case QXmlStreamReader::Invalid:
                if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                    qDebug("xml parser error: %s", qPrintable(reader.errorString()));
                    queue(Event::Error);
                }
                return;
            case QXmlStreamReader::StartElement:
                if (depth >= StreamParser::DefaultMaxDepth) {
                    queueLimitError();
                    return;
                }
                startElement();
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::Characters:
                characters();
                break;
            case QXmlStreamReader::DTD:
                // XMPP forbids DTDs; their entities would let a peer multiply its bytes.
                reader.raiseError(QStringLiteral("DTD in an XML stream"));
                break;
            default:
                break;
            }
            if (current.isNull())
                betweenElements = true;
            else if (nodes > StreamParser::DefaultMaxElementNodes) {
                queueLimitError();
                return;
            }
        }
    }
};

StreamParser::StreamParser()
    : d(new Private)
{
}

StreamParser::~StreamParser()
{
    delete d;
}

void StreamParser::reset()
{
    delete d;
    d = new Private;
}

void StreamParser::setLimits(int maxElementBytes, int maxPendingBytes)
{
    m_maxElementBytes = maxElementBytes;
    m_maxPendingBytes = maxPendingBytes;
}

void StreamParser::appendData(const QByteArray &chunk)
{
    if (chunk.isEmpty() || d->failed)
        return;
    d->chunks.enqueue(chunk);
    d->queuedBytes += chunk.size();
    const int at = chunk.lastIndexOf('>');
    if (at >= 0) {
        d->markChunk = d->chunks.size() - 1;
        d->markIndex = at;
    }
    // Nothing reads while the owner answers a warning or a credentials request; what
    // arrives meanwhile is bounded too.
    if (d->queuedBytes > qint64(m_maxElementBytes) + m_maxPendingBytes) {
        d->chunks.clear();
        d->queuedBytes = 0;
        d->markChunk = -1;
        d->queueLimitError();
    }
}

StreamParser::Event StreamParser::readNext()
{
    if (!d->failed) {
        const qint64 given = d->feed();
        if (d->fed) {
            d->elementBytes += given;
            d->betweenElements = false;
            d->tokenise();
            // The reader also buffers a token it has not finished, such as an endless
            // stream header or comment: those bytes count until a token completes.
            if (d->current.isNull() && d->betweenElements)
                d->elementBytes = 0;
        }
        // Bytes waiting for a '>' and an element still open both stay in memory.
        if (d->queuedBytes > m_maxPendingBytes || d->elementBytes > m_maxElementBytes) {
            d->chunks.clear();
            d->queuedBytes = 0;
            d->markChunk = -1;
            d->queueLimitError();
        }
    } else if (d->events.empty()) {
        Event e;
        e.d = new Event::Private;
        e.d->type = Event::Error;
        e.d->limitExceeded = true;
        return e;
    }

    if (d->events.empty())
        return Event();
    Event e = d->events.front();
    d->events.pop_front();
    return e;
}

QByteArray StreamParser::unparsedData() const
{
    QByteArray out;
    out.reserve(int(d->queuedBytes));
    for (const QByteArray &c : d->chunks)
        out += c;
    return out;
}

} // namespace XMPP
