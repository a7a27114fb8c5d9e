#include "streamparser.h"

#include "xmltokenizer_p.h"

#include <QtCore/QDebug>
#include <QtCore/QQueue>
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
    ParsedElement parsed;
    QString rawText;
    bool limitExceeded = false;
    QString replyId;
    int partIndex = -1;
    // A part no longer in the tree keeps the document its nodes belong to alive.
    QDomDocument doc;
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
    if (!d)
        return QDomElement();
    return d->parsed.isNull() ? d->element : d->parsed.element();
}
ParsedElement StreamParser::Event::parsedElement() const
{
    if (!d)
        return ParsedElement();
    return d->parsed.isNull() ? ParsedElement(d->element) : d->parsed;
}
QString StreamParser::Event::rawText() const
{
    return d ? d->rawText : QString();
}
bool StreamParser::Event::isLimitExceeded() const
{
    return d && d->limitExceeded;
}
QString StreamParser::Event::replyId() const
{
    return d ? d->replyId : QString();
}
int StreamParser::Event::partIndex() const
{
    return d ? d->partIndex : -1;
}

class StreamParser::Private {
public:
    QDomDocument doc;
    QDomElement current;
    // Holds the top-level element while it is built: children do not own their parent.
    QDomElement top;
    // A top-level message is kept as read instead (current and top stay null), its DOM
    // form built only for those who ask for it.
    ParsedElement parsed;
    QQueue<QByteArray> chunks;
    // Bytes of the first chunk already handed to the reader.
    qsizetype headOffset = 0;
    qint64 queuedBytes = 0;
    // The mark: the queue position of the chunk holding the last '>' and its index there.
    int markChunk = -1;
    int markIndex = -1;
    XmlTokenizer reader;
    // Whether the reader has used up what it was given. It stops after each event, so
    // that an element is built only when its reader is ready for it.
    bool drained = true;
    bool documentOpened = false;
    bool failed = false;
    std::deque<Event> events;
    // Bytes handed to the tokeniser so far.
    qint64 fedBytes = 0;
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
    // The id of the answer being built: should the stream be reset in its middle, it is
    // awaited again, as a resumed session brings it anew.
    QString replyId;
    // Its own tighter limits, if it was asked for with some.
    StreamParser::ReplyBound replyBound {};
    // An answer handed out in parts: its payload, and the next part's index.
    bool parted = false;
    QDomElement payload;
    int nextPart = 0;
    // Nodes held before the part being read began; its own leave with it.
    int nodesBeforePart = 0;
    // Set while the rest of a top-level element past a limit is read and thrown away;
    // its tag alone is kept for the event that reports it.
    bool skipping = false;
    QDomElement dropped;
    StreamParser *owner = nullptr;

    void queue(int type, const QString &ns = QString(), const QString &local = QString())
    {
        Event e;
        e.d = new Event::Private;
        e.d->type = type;
        e.d->namespaceURI = ns;
        e.d->localName = local;
        events.push_back(e);
    }

    bool inElement() const { return !current.isNull() || !parsed.isNull(); }
    bool betweenElements() const { return !inElement() && !skipping; }

    qint64 skipLimit() const { return qMax(maxBytes, qint64(owner->m_maxElementBytes) * StreamParser::SkipFactor); }

    // A limit passed inside a top-level element: the element is dropped when the owner
    // allows it, else the parse ends.
    void limitPassed()
    {
        if (!owner->m_dropOverLimit || skipping || (top.isNull() && parsed.isNull())) {
            queueLimitError();
            return;
        }
        dropped = parsed.isNull() ? top.cloneNode(false).toElement() : parsed.shallowElement();
        parsed = ParsedElement();
        top = QDomElement();
        current = QDomElement();
        payload = QDomElement();
        parted = false;
        depth = 0;
        nodes = 0;
        skipping = true;
        reader.skipTo(1);
    }

    void queueDropped()
    {
        Event e;
        e.d = new Event::Private;
        e.d->type = Event::Dropped;
        e.d->element = dropped;
        e.d->limitExceeded = true;
        e.d->replyId = replyId;
        events.push_back(e);
        dropped = QDomElement();
        top = QDomElement();
        parsed = ParsedElement();
        current = QDomElement();
        payload = QDomElement();
        parted = false;
        depth = 0;
        nodes = 0;
        skipping = false;
        if (!replyId.isEmpty())
            owner->m_partedReplies.removeOne(replyId);
        replyId.clear();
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
        // The chunks go straight into the reader's buffer. One block ending at a '>'
        // never splits a UTF-8 sequence, so it is checked whole once there.
        qint64 fed = 0;
        for (int i = 0; i <= markChunk; ++i) {
            const QByteArray &chunk = chunks.head();
            const qsizetype end = i == markChunk ? markIndex + 1 : chunk.size();
            reader.addData(chunk.constData() + headOffset, end - headOffset);
            fed += end - headOffset;
            if (end == chunk.size()) {
                chunks.dequeue();
                headOffset = 0;
            } else {
                headOffset = end;
            }
        }
        if (!reader.tailIsValidUtf8(fed))
            reader.raiseError(QStringLiteral("Invalid UTF-8"));
        queuedBytes -= fed;
        fedBytes += fed;
        markChunk = -1;
        markIndex = -1;
        return true;
    }

    QString attributeValue(const QString &name) const
    {
        for (int i = 0; i < reader.attributeCount(); ++i) {
            const XmlTokenizer::Attribute &a = reader.attribute(i);
            if (a.namespaceUri.isEmpty() && a.name == name)
                return a.value;
        }
        return QString();
    }

    // Limits and bookkeeping as for a DOM tree, in the kept form.
    void startParsedElement(const QString &ns, const QString &local, int attributeCount)
    {
        if (parsed.isNull()) {
            parsed = ParsedElement(doc);
            nodes = 0;
            maxBytes = owner->m_maxElementBytes;
            maxNodes = StreamParser::DefaultMaxElementNodes;
            replyId.clear();
            parted = false;
            nextPart = 0;
        }
        nodes += 1 + attributeCount;
        parsed.startElement(ns, local);
        for (int i = 0; i < attributeCount; ++i) {
            const XmlTokenizer::Attribute &a = reader.attribute(i);
            parsed.addAttribute(a.namespaceUri, a.prefix, a.name, a.value);
        }
    }

    void startElement()
    {
        const int attributeCount = reader.attributeCount();
        if (!documentOpened) {
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::DocumentOpen;
            e.d->namespaceURI = reader.namespaceUri();
            e.d->localName = reader.name();
            for (int i = 0; i < attributeCount; ++i) {
                const XmlTokenizer::Attribute &a = reader.attribute(i);
                if (a.namespaceUri.isEmpty())
                    e.d->attributes.append(a.name, a.value);
                else
                    e.d->attributes.append(a.namespaceUri, a.name, a.value);
            }
            events.push_back(e);
            documentOpened = true;
            return;
        }

        ++depth;
        const QString &ns = reader.namespaceUri();
        const QString &local = reader.name();
        if (!parsed.isNull() || (current.isNull() && local == QLatin1String("message"))) {
            startParsedElement(ns, local, attributeCount);
            return;
        }
        QDomElement el = ns.isEmpty() ? doc.createElement(local) : doc.createElementNS(ns, local);
        if (parted && depth == 3 && current == payload)
            nodesBeforePart = nodes;
        nodes += 1 + attributeCount;
        if (current.isNull()) {
            nodes = 1 + attributeCount;
            current = el;
            top = el;
            const QString id = attributeValue(QStringLiteral("id"));
            const QString type = attributeValue(QStringLiteral("type"));
            const bool reply = local == QLatin1String("iq") && owner->takeAwaitedReply(type, id);
            maxBytes = reply ? owner->m_maxReplyBytes : owner->m_maxElementBytes;
            maxNodes = reply ? owner->m_maxReplyNodes : StreamParser::DefaultMaxElementNodes;
            replyBound = {};
            if (reply) {
                const auto bound = owner->m_replyBounds.constFind(id);
                if (bound != owner->m_replyBounds.constEnd()) {
                    maxBytes = qMin<qint64>(maxBytes, bound->bytes);
                    maxNodes = qMin(maxNodes, bound->nodes);
                    replyBound = *bound;
                    owner->m_replyBounds.erase(bound);
                }
            }
            replyId = reply ? id : QString();
            // An error keeps its payload whole: its reader needs the condition in it.
            parted = reply && type == QLatin1String("result") && owner->m_partedReplies.contains(id);
            nextPart = 0;
        } else {
            if (parted && depth == 2 && payload.isNull())
                payload = el;
            current.appendChild(el);
            current = el;
        }

        for (int i = 0; i < attributeCount; ++i) {
            const XmlTokenizer::Attribute &a = reader.attribute(i);
            if (a.namespaceUri.isEmpty()) {
                // The same node as made by hand, without the wrapper's round trips.
                el.setAttribute(a.name, a.value);
                continue;
            }
            QDomAttr attr = doc.createAttributeNS(a.namespaceUri, a.name);
            attr.setPrefix(a.prefix);
            attr.setValue(a.value);
            el.setAttributeNodeNS(attr);
        }
    }

    void endParsedElement()
    {
        --depth;
        parsed.endElement();
        if (parsed.openElements() > 0)
            return;
        // The whole element may have come in one read: check its size at its end too.
        if (reader.byteOffset() - markByte > maxBytes) {
            if (!owner->m_dropOverLimit || reader.byteOffset() - markByte > skipLimit()) {
                queueLimitError();
                return;
            }
            dropped = parsed.shallowElement();
            queueDropped();
            return;
        }
        Event e;
        e.d = new Event::Private;
        e.d->type = Event::Element;
        e.d->parsed = parsed;
        events.push_back(e);
        parsed = ParsedElement();
    }

    void endElement()
    {
        if (skipping) {
            // However it came in, an element past the skipping limit ends the parse.
            if (reader.byteOffset() - markByte > skipLimit()) {
                queueLimitError();
                return;
            }
            queueDropped();
            return;
        }
        if (!parsed.isNull()) {
            endParsedElement();
            return;
        }
        if (current.isNull()) {
            // The tokeniser matches end tags: this one closes the stream root.
            queue(Event::DocumentClose, reader.namespaceUri(), reader.name());
            return;
        }
        if (current.parentNode().isNull()) {
            // The whole element may have come in one read: check its size at its end too.
            if (reader.byteOffset() - markByte > maxBytes) {
                if (!owner->m_dropOverLimit || reader.byteOffset() - markByte > skipLimit()) {
                    queueLimitError();
                    return;
                }
                dropped = top.cloneNode(false).toElement();
                queueDropped();
                return;
            }
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::Element;
            e.d->element = current;
            events.push_back(e);
            // Whoever reads the event keeps it; a large answer is not held twice.
            top = QDomElement();
            if (!replyId.isEmpty())
                owner->m_partedReplies.removeOne(replyId);
            replyId.clear();
            parted = false;
            payload = QDomElement();
        } else if (parted && depth == 3 && !payload.isNull() && current.parentNode() == payload) {
            // A whole part: out of the tree and on to its reader.
            const QDomElement part = current;
            payload.removeChild(part);
            nodes = nodesBeforePart;
            Event e;
            e.d = new Event::Private;
            e.d->type = Event::ReplyPart;
            e.d->element = part;
            e.d->replyId = replyId;
            e.d->partIndex = nextPart++;
            e.d->doc = doc;
            events.push_back(e);
            --depth;
            current = payload;
            return;
        }
        --depth;
        current = current.parentNode().toElement();
    }

    void characters()
    {
        if (!parsed.isNull()) {
            ++nodes;
            parsed.addText(reader.text());
            return;
        }
        if (current.isNull()) {
            if (!reader.isWhitespace())
                qWarning("Text node out of element (ignored): %s", qPrintable(reader.text()));
            return;
        }
        // Between the parts of an answer, white space would only pile up.
        if (parted && current == payload && reader.isWhitespace())
            return;
        ++nodes;
        current.appendChild(doc.createTextNode(reader.text()));
    }

    void tokenise()
    {
        while (true) {
            const XmlTokenizer::Token t = reader.readNext();
            switch (t) {
            case XmlTokenizer::NoToken:
                drained = true;
                return;
            case XmlTokenizer::Invalid:
                qDebug("xml parser error: %s", qPrintable(reader.errorString()));
                queue(Event::Error);
                drained = true;
                return;
            case XmlTokenizer::StartElement:
                if (skipping) {
                    if (reader.skippedBytes() > owner->m_maxElementBytes)
                        queueLimitError();
                    break;
                }
                if (!documentOpened && reader.tagOverLimit()) {
                    queueLimitError();
                    return;
                }
                if (depth >= StreamParser::DefaultMaxDepth) {
                    limitPassed();
                    break;
                }
                startElement();
                if (reader.tagOverLimit())
                    limitPassed();
                break;
            case XmlTokenizer::EndElement:
                endElement();
                break;
            case XmlTokenizer::Characters:
                characters();
                break;
            }
            if (failed)
                return;
            if (betweenElements())
                markByte = reader.byteOffset();
            else if (nodes > maxNodes)
                limitPassed();
            if (failed)
                return;
            if (!events.empty()) {
                drained = false;
                return;
            }
        }
    }

    // Queued bytes past the last '>', which no element can use yet.
    qint64 bytesAfterMark() const
    {
        if (markChunk < 0)
            return queuedBytes;
        qint64 n = chunks.at(markChunk).size() - markIndex - 1;
        for (int i = markChunk + 1; i < chunks.size(); ++i)
            n += chunks.at(i).size();
        return n;
    }

    // Bytes of the element being read, or of a token not yet finished between elements,
    // checked against the limit that applies to them.
    bool overLimit() const
    {
        const qint64 open = fedBytes - markByte;
        if (skipping)
            return open > skipLimit() || reader.skippedBytes() > owner->m_maxElementBytes;
        return open > (inElement() ? maxBytes : qint64(owner->m_maxElementBytes));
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
    const QString replyInProgress = d->replyId;
    const ReplyBound bound = d->replyBound;
    delete d;
    d = new Private;
    d->owner = this;
    if (!replyInProgress.isEmpty() && bound.bytes > 0)
        expectReplyWithin(replyInProgress, bound.bytes, bound.nodes);
    else if (!replyInProgress.isEmpty())
        expectReply(replyInProgress);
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

void StreamParser::setDropElementsOverLimits(bool on)
{
    m_dropOverLimit = on;
}

void StreamParser::expectReply(const QString &id)
{
    if (id.isEmpty() || m_awaitedReplies.contains(id))
        return;
    // Requests that are never answered must not pile up.
    if (m_awaitedReplies.size() >= MaxAwaitedReplies)
        m_replyBounds.remove(m_awaitedReplies.takeFirst());
    m_awaitedReplies.append(id);
}

void StreamParser::expectReplyWithin(const QString &id, int maxElementBytes, int maxElementNodes)
{
    if (id.isEmpty())
        return;
    expectReply(id);
    m_replyBounds.insert(id, { maxElementBytes, maxElementNodes });
}

void StreamParser::expectReplyInParts(const QString &id)
{
    if (id.isEmpty())
        return;
    expectReply(id);
    if (m_partedReplies.contains(id))
        return;
    if (m_partedReplies.size() >= MaxAwaitedReplies)
        m_partedReplies.removeFirst();
    m_partedReplies.append(id);
}

bool StreamParser::takeAwaitedReply(const QString &type, const QString &id)
{
    if (m_awaitedReplies.isEmpty())
        return false;
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    // Each request has one answer: a second element with the same id is unasked for.
    return m_awaitedReplies.removeOne(id);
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
        d->headOffset = 0;
        d->queuedBytes = 0;
        d->markChunk = -1;
        d->queueLimitError();
    }
}

StreamParser::Event StreamParser::readNext()
{
    if (!d->failed) {
        if (d->events.empty() && !d->drained)
            d->tokenise();
        if (d->events.empty() && d->drained && d->feed())
            d->tokenise();
        // Bytes waiting for a '>' and an element still open both stay in memory. The
        // reader also buffers a token it has not finished, such as an endless stream
        // header or comment: those bytes count until a token completes.
        if (!d->failed && d->drained && !d->skipping && d->inElement() && d->overLimit()) {
            // Its bytes were fed already; what follows is skipped as it comes.
            d->limitPassed();
        }
        if (!d->failed && (d->bytesAfterMark() > m_maxPendingBytes || (d->drained && d->overLimit()))) {
            d->chunks.clear();
            d->headOffset = 0;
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
    for (qsizetype i = 0; i < d->chunks.size(); ++i)
        out += QByteArrayView(d->chunks.at(i)).sliced(i == 0 ? d->headOffset : 0);
    return out;
}

} // namespace XMPP
