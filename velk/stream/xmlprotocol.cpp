/*
 * Drives one XML stream in steps. addIncomingData() feeds the parser, and processStep() reads at
 * most one parser event, then acts on the current state: send the header, await the peer's, run
 * doStep() on stanzas, or wait for the closing tag to be written. Output goes into a normal or an
 * urgent buffer, and each append also queues a mark with its byte count. takeOutgoingData() hands
 * the bytes out, and outgoingDataWritten() spends the confirmed count on the marks, which is how
 * closing and itemWritten() get triggered.
 */
#include "xmlprotocol.h"

#include "xmlprint.h"

#include <QtCore/QTextStream>

namespace XMPP {

namespace {

enum MarkKind { MarkPlain = 0, MarkCloseTag = 1, MarkItem = 2 };

// One queued piece of output. The size shrinks as bytes are confirmed, so marks must stay in the
// same order as the bytes in their buffer.
struct WriteMark {
    int kind;
    int id;
    int size;
};

QString saveNode(const QDomNode &n)
{
    QString out;
    QTextStream ts(&out);
    n.save(ts, 0);
    ts.flush();
    return out;
}

} // namespace

XmlProtocol::TransferItem::TransferItem(const QString &s, bool sent, bool external)
    : isSent(sent)
    , isString(true)
    , isExternal(external)
    , str(s)
{
}

// Holding the owner document beside the element keeps that document alive for as long as the item
// exists.
XmlProtocol::TransferItem::TransferItem(const QDomElement &e, bool sent, bool external)
    : isSent(sent)
    , isString(false)
    , isExternal(external)
    , elem(e)
    , elemDoc(e.ownerDocument())
{
}

// Stores the parsed form without calling element(), so logging a received stanza does not by
// itself build a DOM tree.
XmlProtocol::TransferItem::TransferItem(const ParsedElement &e, bool sent)
    : isSent(sent)
    , isString(false)
    , parsed(e)
    , elemDoc(e.document())
{
}

class XmlProtocol::Private {
public:
    // Steps move from SendHeader to AwaitHeader to Open; close() enters Closing, where
    // processStep() stops reading input. startOutgoing() and resetStream() go back to SendHeader.
    enum State { SendHeader = 0, AwaitHeader = 1, Open = 2, Closing = 3 };

    int state = SendHeader;
    QDomDocument elemDoc;
    // Imported from docElement() on first use and kept until reset(). It serves both as the source
    // of the stream header and as the context elementToString() serializes against.
    QDomElement rootCopy;
    QString openTag, closeTag;
    bool closeWritten = false;
    bool peerClosed = false;
    StreamParser parser;
    QByteArray normal, urgent;
    QList<WriteMark> normalMarks, urgentMarks;
    bool limitExceeded = false;
    StreamParser::Event replyPart;
    QDomElement dropped;
    bool droppedReply = false;
};

XmlProtocol::XmlProtocol(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    // Whether a dropped element may go is the protocol's call (dropAllowed()).
    d->parser.setDropElementsOverLimits(true);
}

XmlProtocol::~XmlProtocol()
{
    delete d;
}

void XmlProtocol::reset()
{
    d->closeWritten = false;
    d->peerClosed = false;
    d->rootCopy = QDomElement();
    d->elemDoc = QDomDocument();
    d->openTag.clear();
    d->closeTag.clear();
    d->parser.reset();
    d->normal.clear();
    d->urgent.clear();
    d->normalMarks.clear();
    d->urgentMarks.clear();
    d->limitExceeded = false;
    d->replyPart = StreamParser::Event();
    d->dropped = QDomElement();
    transferItems.clear();
}

void XmlProtocol::setParserLimits(int maxElementBytes, int maxPendingBytes)
{
    d->parser.setLimits(maxElementBytes, maxPendingBytes);
}

void XmlProtocol::setParserReplyLimits(int maxElementBytes, int maxElementNodes)
{
    d->parser.setReplyLimits(maxElementBytes, maxElementNodes);
}

bool XmlProtocol::parserLimitExceeded() const
{
    return d->limitExceeded;
}

void XmlProtocol::expectReplyInParts(const QString &id)
{
    d->parser.expectReplyInParts(id);
}

void XmlProtocol::expectReplyWithin(const QString &id, int maxBytes, int maxNodes)
{
    d->parser.expectReplyWithin(id, maxBytes, maxNodes);
}

StreamParser::Event XmlProtocol::replyPart() const
{
    return d->replyPart;
}

QDomElement XmlProtocol::droppedElement() const
{
    return d->dropped;
}

bool XmlProtocol::droppedWasReply() const
{
    return d->droppedReply;
}

void XmlProtocol::addIncomingData(const QByteArray &a)
{
    d->parser.appendData(a);
}

// Takes over reading once the state is Closing, since processStep() no longer does. Other events
// are read and discarded until the peer's closing tag turns up. A null event means more data is
// needed, and a parser error ends the loop with the answer still false.
bool XmlProtocol::peerClosingTagRead()
{
    if (d->state != Private::Closing)
        return false;
    while (!d->peerClosed) {
        const StreamParser::Event pe = d->parser.readNext();
        if (pe.isNull())
            break;
        if (pe.type() == StreamParser::Event::DocumentClose)
            d->peerClosed = true;
        else if (pe.type() == StreamParser::Event::Error)
            break;
    }
    return d->peerClosed;
}

// Hands over one buffer per call, urgent before normal. With both filled, the first call returns
// the urgent bytes and a second call is needed for the normal ones.
QByteArray XmlProtocol::takeOutgoingData()
{
    QByteArray out;
    if (!d->urgent.isEmpty())
        out.swap(d->urgent);
    else
        out.swap(d->normal);
    return out;
}

static int processMarks(
    QList<WriteMark> &marks, int n, bool *closeWritten, XmlProtocol *p, void (XmlProtocol::*written)(int, int))
{
    // With marks of 10 and 20 bytes and n = 15, the first is finished and removed, the second
    // shrinks to 15 and the result is 0. A non-zero result means the list ran out first and the
    // rest belongs to other marks.
    while (!marks.isEmpty() && n > 0) {
        WriteMark &m = marks.first();
        if (n < m.size) {
            m.size -= n;
            return 0;
        }
        const WriteMark done = marks.takeFirst();
        n -= done.size;
        if (done.kind == MarkCloseTag)
            *closeWritten = true;
        else if (done.kind == MarkItem)
            (p->*written)(done.id, done.size);
    }
    return n;
}

void XmlProtocol::outgoingDataWritten(int bytes)
{
    // itemWritten is protected; reach it through a member pointer from inside the class.
    const int rest = processMarks(d->urgentMarks, bytes, &d->closeWritten, this, &XmlProtocol::itemWritten);
    if (rest > 0)
        processMarks(d->normalMarks, rest, &d->closeWritten, this, &XmlProtocol::itemWritten);
}

// The default lets doStep() run with a null element when no input is ready, so a step can still
// send or time something. Returning true makes processStep() wait for data instead.
bool XmlProtocol::stepWaitsForElement()
{
    return false;
}

// Refusing is the default, which turns an element dropped over the limits into a parse error for
// the stream.
bool XmlProtocol::dropAllowed(const QDomElement &tag)
{
    Q_UNUSED(tag)
    return false;
}

void XmlProtocol::itemWritten(int id, int size)
{
    Q_UNUSED(id)
    Q_UNUSED(size)
}

void XmlProtocol::startOutgoing()
{
    d->state = Private::SendHeader;
}

bool XmlProtocol::processStep()
{
    // Results of the previous step are cleared first, so replyPart(), droppedElement() and
    // transferItems describe only the latest step and must be read before the next one.
    notify = 0;
    transferItems.clear();
    d->replyPart = StreamParser::Event();
    d->dropped = QDomElement();

    StreamParser::Event pe;
    // The peer's header is always read while it is awaited. In the other reading states the
    // subclass decides through stepReadsInput(), so stanzas can stay queued in the parser.
    if (d->state != Private::Closing && (d->state == Private::AwaitHeader || stepReadsInput())) {
        pe = d->parser.readNext();
        if (!pe.isNull()) {
            switch (pe.type()) {
            case StreamParser::Event::DocumentOpen:
                transferItems += TransferItem(pe.rawText(), false);
                break;
            case StreamParser::Event::DocumentClose:
                transferItems += TransferItem(pe.rawText(), false);
                event = EventPeerClosed;
                return true;
            case StreamParser::Event::Element:
                // Its text is made before anyone can change the element, so no copy.
                transferItems += TransferItem(pe.parsedElement(), false);
                break;
            case StreamParser::Event::ReplyPart:
                d->replyPart = pe;
                event = EventReplyPart;
                return true;
            case StreamParser::Event::Dropped:
                // A drop is tolerated only in an open stream and with the subclass's consent.
                // Otherwise it ends like a parser error, with the limit flag set so that the cause
                // can be told apart.
                if (d->state == Private::Open && dropAllowed(pe.element())) {
                    d->dropped = pe.element();
                    d->droppedReply = !pe.replyId().isEmpty();
                    event = EventDropped;
                    return true;
                }
                d->limitExceeded = true;
                event = EventError;
                errorCode = ErrorParse;
                return true;
            default:
                d->limitExceeded = pe.isLimitExceeded();
                event = EventError;
                errorCode = ErrorParse;
                return true;
            }
        } else if (d->state == Private::AwaitHeader || stepWaitsForElement()) {
            notify |= NotifyReceived;
            need = NeedNotify;
            return false;
        }
    }

    switch (d->state) {
    case Private::SendHeader: {
        if (d->rootCopy.isNull())
            d->rootCopy = d->elemDoc.importNode(docElement(), true).toElement();
        QDomElement shallow = d->rootCopy.cloneNode(false).toElement();
        // The child forces separate tags: an empty root would be saved as one self-closing tag.
        // From "<s a='1'><dummy/></s>" the first '<' to the first '>' gives the opening tag, and
        // the last '<' to the last '>' gives "</s>".
        shallow.appendChild(d->elemDoc.createElement(QStringLiteral("dummy")));
        const QString text = saveNode(shallow);
        const int open = text.indexOf(QLatin1Char('<'));
        const int openEnd = text.indexOf(QLatin1Char('>'), open);
        d->openTag = text.mid(open, openEnd - open + 1);
        const int close = text.lastIndexOf(QLatin1Char('<'));
        const int closeEnd = text.lastIndexOf(QLatin1Char('>'));
        d->closeTag = text.mid(close, closeEnd - close + 1);

        const QString decl = QStringLiteral("<?xml version=\"1.0\"?>");
        const QString open2 = sanitizeForStream(d->openTag);
        transferItems += TransferItem(decl, true);
        transferItems += TransferItem(open2, true);
        d->normal += (decl + QLatin1Char('\n') + open2 + QLatin1Char('\n')).toUtf8();
        // One plain mark covers declaration and header together. Its bytes must be counted, or
        // later confirmations would be charged to the wrong items, but finishing it triggers
        // nothing.
        d->normalMarks
            += WriteMark { MarkPlain, -1, int((decl + QLatin1Char('\n') + open2 + QLatin1Char('\n')).toUtf8().size()) };
        event = EventSend;
        d->state = Private::AwaitHeader;
        return true;
    }
    case Private::AwaitHeader:
        // The state changes before the handler runs, so handleDocOpen() already sees an open
        // stream.
        d->state = Private::Open;
        handleDocOpen(pe);
        event = EventStreamOpened;
        return true;
    case Private::Open:
        if (pe.type() == StreamParser::Event::Element) {
            const ParsedElement parsed = pe.parsedElement();
            // An element not yet built as DOM is first offered in parsed form. Only if that is
            // declined does element() supply the tree for doStep().
            if (!parsed.isBuilt() && acceptParsedStanza(parsed))
                return true;
            return doStep(parsed.element());
        }
        return doStep(QDomElement());
    default:
        // The closing tag counts as written once its mark has been used up in processMarks().
        // Until then the step asks for a NotifySent.
        if (!d->closeWritten) {
            notify = NotifySent;
            need = NeedNotify;
            return false;
        }
        return handleCloseWritten();
    }
}

// Needs the closing tag prepared by the SendHeader step. The tag goes to the normal buffer, behind
// what is queued there.
bool XmlProtocol::close()
{
    transferItems += TransferItem(d->closeTag, true);
    const QByteArray bytes = d->closeTag.toUtf8();
    d->normal += bytes;
    d->normalMarks += WriteMark { MarkCloseTag, -1, int(bytes.size()) };
    event = EventSend;
    d->state = Private::Closing;
    return true;
}

int XmlProtocol::writeElement(const QDomElement &e, int id, bool external, bool clip, bool urgent)
{
    if (e.isNull())
        return 0;
    // Our own requests may bring answers far larger than anything a peer may send unasked.
    if ((e.localName().isEmpty() ? e.tagName() : e.localName()) == QLatin1String("iq")) {
        const QString type = e.attribute(QStringLiteral("type"));
        if (type == QLatin1String("get") || type == QLatin1String("set"))
            d->parser.expectReply(e.attribute(QStringLiteral("id")));
    }
    transferItems += TransferItem(e, true, external);
    const QByteArray bytes = sanitizeForStream(elementToString(e, clip)).toUtf8();
    if (urgent) {
        d->urgent += bytes;
        d->urgentMarks += WriteMark { MarkItem, id, int(bytes.size()) };
    } else {
        d->normal += bytes;
        d->normalMarks += WriteMark { MarkItem, id, int(bytes.size()) };
    }
    return bytes.size();
}

// The text goes out exactly as given; unlike writeElement(), nothing passes through
// sanitizeForStream().
int XmlProtocol::writeString(const QString &s, int id, bool external)
{
    transferItems += TransferItem(s, true, external);
    const QByteArray bytes = s.toUtf8();
    d->normal += bytes;
    d->normalMarks += WriteMark { MarkItem, id, int(bytes.size()) };
    return bytes.size();
}

QByteArray XmlProtocol::resetStream()
{
    d->state = Private::SendHeader;
    // Must be taken before the parser is reset, which is why the bytes are returned: the caller
    // has to feed them to whatever reads next.
    const QByteArray rest = d->parser.unparsedData();
    d->parser.reset();
    return rest;
}

void XmlProtocol::clearOutgoing()
{
    d->normal.clear();
    d->urgent.clear();
}

bool XmlProtocol::acceptParsedStanza(const ParsedElement &)
{
    return false;
}

void XmlProtocol::markReceivedAsExternal()
{
    for (TransferItem &i : transferItems) {
        // Strings such as the stream header and anything sent keep their flag; only elements
        // received in this step are marked.
        if (!i.isSent && !i.isString)
            i.isExternal = true;
    }
}

QString XmlProtocol::elementToString(const QDomElement &e, bool clip)
{
    if (d->rootCopy.isNull())
        d->rootCopy = d->elemDoc.importNode(docElement(), true).toElement();
    return xmlToString(e, d->rootCopy, clip);
}

QString XmlProtocol::sanitizeForStream(const QString &in)
{
    return XMPP::sanitizeForStream(in);
}

} // namespace XMPP
