#include "streamparser.h"

#include <QtCore/QDebug>
#include <QtCore/QQueue>
#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomDocument>

#include <cstring>
#include <deque>
#include <limits>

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
    // Holds the top-level element while it is built: children do not own their parent.
    QDomElement top;
    QQueue<QByteArray> chunks;
    qint64 queuedBytes = 0;
    // The mark: the queue position of the chunk holding the last '>' and its index there.
    int markChunk = -1;
    int markIndex = -1;
    QXmlStreamReader reader;
    bool documentOpened = false;
    bool failed = false;
    std::deque<Event> events;
    QString rootName;
    // The block the reader works on, and where it starts in the whole stream.
    QByteArray block;
    qint64 blockStartByte = 0;
    // How far into the block the reader's character offsets (UTF-16 units from the
    // start of the stream) have been turned into bytes.
    int cursorByte = 0;
    qint64 cursorChar = 0;
    // Stream byte offset where the reader last finished a token outside any top-level
    // element: everything after it belongs to the element being read (or to a token
    // not yet finished between elements), and counts toward its limit.
    qint64 markByte = 0;
    // Open elements below the stream root.
    int depth = 0;
    // DOM nodes made for the top-level element being built.
    int nodes = 0;
    // Limits of the top-level element being built, chosen when it starts.
    qint64 maxBytes = 0;
    int maxNodes = 0;
    StreamParser *owner = nullptr;
    // Names and namespaces recur in every stanza: one shared copy each saves an
    // allocation per use and memory per node.
    static constexpr int InternSlots = 64;
    QString interned[InternSlots];

    QString intern(QStringView s)
    {
        if (s.isEmpty())
            return s.toString();
        // A cheap slot choice: a clash only costs the allocation saved otherwise.
        const uint h = uint(s.size()) * 31 + s.front().unicode() * 7 + s.back().unicode();
        QString &slot = interned[h & (InternSlots - 1)];
        if (slot != s)
            slot = s.toString();
        return slot;
    }

    // Turns a character offset of the reader into a byte offset in the stream. Offsets
    // only grow, so each block is walked once.
    qint64 byteOffsetAt(qint64 charOffset)
    {
        const char *bytes = block.constData();
        const int size = int(block.size());
        while (cursorChar < charOffset && cursorByte < size) {
            // Runs of ASCII, the bulk of any stream, one character a byte.
            const int ascii = int(qMin<qint64>(charOffset - cursorChar, size - cursorByte));
            int run = 0;
            for (quint64 word; run + 8 <= ascii; run += 8) {
                memcpy(&word, bytes + cursorByte + run, sizeof word);
                if (word & 0x8080808080808080ULL)
                    break;
            }
            while (run < ascii && uchar(bytes[cursorByte + run]) < 0x80)
                ++run;
            cursorByte += run;
            cursorChar += run;
            if (run == ascii)
                break;
            const uchar lead = uchar(bytes[cursorByte]);
            if (lead < 0xE0) {
                cursorByte += 2;
                cursorChar += 1;
            } else if (lead < 0xF0) {
                cursorByte += 3;
                cursorChar += 1;
            } else {
                // Outside the BMP: two UTF-16 units.
                cursorByte += 4;
                cursorChar += 2;
            }
        }
        return blockStartByte + qMin(cursorByte, size);
    }

    qint64 streamEndByte() const { return blockStartByte + block.size(); }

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

    bool feed()
    {
        if (markChunk < 0)
            return false;
        // One block ending at a '>' never splits a UTF-8 sequence, so it can be checked whole.
        QByteArray next;
        for (int i = 0; i < markChunk; ++i)
            next += chunks.dequeue();
        QByteArray &front = chunks.head();
        if (markIndex == front.size() - 1) {
            next += front;
            chunks.dequeue();
        } else {
            next += front.left(markIndex + 1);
            front = front.mid(markIndex + 1);
        }
        // Once it has started, the reader stalls without an error on bad UTF-8.
        if (QByteArrayView(next).isValidUtf8())
            reader.addData(next);
        else
            reader.raiseError(QStringLiteral("Invalid UTF-8"));
        queuedBytes -= next.size();
        markChunk = -1;
        markIndex = -1;
        block = next;
        return true;
    }

    // Counts the rest of the block, for the reader's offsets run on into the next one.
    void finishBlock()
    {
        byteOffsetAt(std::numeric_limits<qint64>::max());
        blockStartByte += block.size();
        block.clear();
        cursorByte = 0;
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
        const QString ns = intern(reader.namespaceUri());
        const QString local = intern(reader.name());
        QDomElement el = ns.isEmpty() ? doc.createElement(local) : doc.createElementNS(ns, local);
        nodes += 1 + int(reader.attributes().size());
        if (current.isNull()) {
            nodes = 1 + int(reader.attributes().size());
            current = el;
            top = el;
            const bool reply = owner->takeAwaitedReply(local, reader.attributes());
            maxBytes = reply ? owner->m_maxReplyBytes : owner->m_maxElementBytes;
            maxNodes = reply ? owner->m_maxReplyNodes : StreamParser::DefaultMaxElementNodes;
        } else {
            current.appendChild(el);
            current = el;
        }

        const QXmlStreamAttributes attrs = reader.attributes();
        for (const QXmlStreamAttribute &a : attrs) {
            if (a.namespaceUri().isEmpty()) {
                // The same node as made by hand, without the wrapper's round trips.
                el.setAttribute(intern(a.name()), a.value().toString());
                continue;
            }
            QDomAttr attr = doc.createAttributeNS(intern(a.namespaceUri()), intern(a.name()));
            attr.setPrefix(intern(a.prefix()));
            attr.setValue(a.value().toString());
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
            // The whole element may have come in one read: check its size at its end too.
            if (byteOffsetAt(reader.characterOffset()) - markByte > maxBytes) {
                queueLimitError();
                return;
            }
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::Element;
            e.d->element = current;
            events.push_back(e);
            // Whoever reads the event keeps it; a large answer is not held twice.
            top = QDomElement();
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
            if (failed)
                return;
            if (current.isNull())
                markByte = byteOffsetAt(reader.characterOffset());
            else if (nodes > maxNodes) {
                queueLimitError();
                return;
            }
        }
    }

    // Bytes of the element being read, or of a token not yet finished between elements,
    // checked against the limit that applies to them.
    bool overLimit() const
    {
        const qint64 open = streamEndByte() - markByte;
        return open > (current.isNull() ? qint64(owner->m_maxElementBytes) : maxBytes);
    }
};

StreamParser::StreamParser()
    : d(new Private)
{
    d->owner = this;
}

StreamParser::~StreamParser()
{
    delete d;
}

void StreamParser::reset()
{
    delete d;
    d = new Private;
    d->owner = this;
}

void StreamParser::setLimits(int maxElementBytes, int maxPendingBytes)
{
    m_maxElementBytes = maxElementBytes;
    m_maxPendingBytes = maxPendingBytes;
}

void StreamParser::setReplyLimits(int maxElementBytes, int maxElementNodes)
{
    m_maxReplyBytes = maxElementBytes;
    m_maxReplyNodes = maxElementNodes;
}

void StreamParser::expectReply(const QString &id)
{
    if (id.isEmpty() || m_awaitedReplies.contains(id))
        return;
    // Requests that are never answered must not pile up.
    if (m_awaitedReplies.size() >= MaxAwaitedReplies)
        m_awaitedReplies.removeFirst();
    m_awaitedReplies.append(id);
}

bool StreamParser::takeAwaitedReply(const QString &localName, const QXmlStreamAttributes &attributes)
{
    if (m_awaitedReplies.isEmpty() || localName != QLatin1String("iq"))
        return false;
    const QStringView type = attributes.value(QLatin1String("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    // Each request has one answer: a second element with the same id is unasked for.
    return m_awaitedReplies.removeOne(attributes.value(QLatin1String("id")).toString());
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
        if (d->feed()) {
            d->tokenise();
            d->finishBlock();
        }
        // Bytes waiting for a '>' and an element still open both stay in memory. The
        // reader also buffers a token it has not finished, such as an endless stream
        // header or comment: those bytes count until a token completes.
        if (!d->failed && (d->queuedBytes > m_maxPendingBytes || d->overLimit())) {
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
