/*
 * Handles the stream level of an XMPP session: the opening header, stream errors, shutdown and the
 * queue of outgoing items. Senders only append to the queue; doStep() writes one item per call
 * once m_ready is set, and itemWritten() later accounts for the stanzas that have left. Whatever
 * doStep() does not settle itself goes on to protocolStep(). m_heldBytes follows the estimated
 * size of the stanzas both queued and in flight, so each path that removes one must adjust it.
 * Unsent stanzas have to be taken out before reset(), which discards them silently.
 */
#include "basicprotocol.h"

#include <protocol.h>

#include <QtCore/QDebug>

namespace XMPP {

namespace {
const QString streamsNamespace = QStringLiteral("http://etherx.jabber.org/streams");
const QString streamErrorsNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");
const QString basicXmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");
// Both numbers are indexes into the streamConditions table, and ClientStream maps errors by the
// same numbering, so reordering that table would break both.
const int undefinedCondition = 20;
const int seeOtherHost = 18;
} // namespace

BasicProtocol::BasicProtocol(QObject *parent)
    : XmlProtocol(parent)
{
    // A new object announces nothing until reset gives it version 1.0.
}

BasicProtocol::~BasicProtocol() = default;

void BasicProtocol::reset()
{
    XmlProtocol::reset();
    errorCondition.clear();
    saslAuthenticated = false;
    m_shutdownRequested = false;
    m_errorPending = false;
    m_ready = false;
    m_stanzasPending = 0;
    m_stanzasWritten = 0;
    streamTo.clear();
    streamFrom.clear();
    streamId.clear();
    streamLang.clear();
    // docElement() announces whatever stands here, and handleDocOpen() overwrites it with the
    // version the peer sent.
    versionMajor = 1;
    versionMinor = 0;
    errorText.clear();
    redirectHost.clear();
    m_saslMechanism.clear();
    errorAppElement = QDomElement();
    leftoverData.clear();
    m_saslStepData.clear();
    m_receivedStanza = ParsedElement();
    m_sendQueue.clear();
    m_stanzasInFlight.clear();
    m_heldBytes = 0;
}

qint64 BasicProtocol::estimatedMemory(const QDomElement &e)
{
    // Some hundreds of bytes a node, as measured, and two a character.
    constexpr qint64 nodeBytes = 400;
    // Walks the tree without recursion, so deep nesting cannot exhaust the call stack. For an
    // element a with attribute b="c" and the text "hi" it adds 402 for the element, 404 for the
    // attribute and 414 for the text node, whose name is "#text": 1220 in all. A null element
    // gives 0.
    qint64 total = 0;
    QDomNode n = e;
    while (!n.isNull()) {
        total += nodeBytes + 2 * (n.nodeName().size() + n.nodeValue().size());
        if (n.isElement()) {
            const QDomNamedNodeMap attributes = n.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomNode a = attributes.item(i);
                total += nodeBytes + 2 * (a.nodeName().size() + a.nodeValue().size());
            }
        }
        if (n.hasChildNodes()) {
            n = n.firstChild();
            continue;
        }
        // Climbs until some ancestor has a next sibling. Stopping at e keeps the walk from running
        // on into the siblings of e itself.
        while (!n.isNull() && n != e && n.nextSibling().isNull())
            n = n.parentNode();
        if (n.isNull() || n == e)
            break;
        n = n.nextSibling();
    }
    return total;
}

void BasicProtocol::appendToSendQueue(const OutgoingItem &item)
{
    // The estimate is stored with the item so that exactly the same amount is subtracted later,
    // even if the shared element has changed by then. Texts and keep-alives are not counted.
    OutgoingItem i = item;
    if (!i.element.isNull()) {
        i.memory = estimatedMemory(i.element);
        m_heldBytes += i.memory;
    }
    m_sendQueue.append(i);
}

ParsedElement BasicProtocol::takeStanza()
{
    // Hands the stanza over once: a second call before the next one arrives returns an empty
    // element.
    ParsedElement e = m_receivedStanza;
    m_receivedStanza = ParsedElement();
    return e;
}

void BasicProtocol::sendText(const QString &text)
{
    OutgoingItem i;
    i.text = text;
    appendToSendQueue(i);
}

void BasicProtocol::sendKeepAlive()
{
    OutgoingItem i;
    i.keepAlive = true;
    appendToSendQueue(i);
}

void BasicProtocol::requestShutdown()
{
    // Only sets a flag; the next doStep() acts on it, and does so before it looks at the send
    // queue.
    m_shutdownRequested = true;
}

QList<QDomElement> BasicProtocol::clearSendQueue()
{
    QList<QDomElement> dropped;
    for (const OutgoingItem &i : std::as_const(m_sendQueue)) {
        // Subtracted item by item instead of zeroed, because stanzas already in flight stay in
        // m_stanzasInFlight and still count. Queued texts and keep-alives are dropped without
        // being returned.
        m_heldBytes -= i.memory;
        if (!i.element.isNull())
            dropped += i.element;
    }
    m_sendQueue.clear();
    clearOutgoing();
    return dropped;
}

QList<QDomElement> BasicProtocol::takeUnsentStanzas()
{
    // Stanzas in flight were taken from the queue earlier, so listing them first keeps the order
    // of sending. Some of their bytes may already have gone out.
    QList<QDomElement> out;
    for (const OutgoingItem &i : std::as_const(m_stanzasInFlight))
        out += i.element;
    for (const OutgoingItem &i : std::as_const(m_sendQueue))
        if (!i.element.isNull())
            out += i.element;
    m_stanzasInFlight.clear();
    m_sendQueue.clear();
    m_heldBytes = 0;
    return out;
}

void BasicProtocol::setSaslInitial(const QString &mechanism, const QByteArray &data)
{
    m_saslMechanism = mechanism;
    // The initial data and later responses share this buffer, so each new value replaces the last;
    // ClientStream sets it right before running the next step.
    m_saslStepData = data;
}

void BasicProtocol::setSaslResponse(const QByteArray &data)
{
    m_saslStepData = data;
}

QString BasicProtocol::streamNamespace()
{
    return QString();
}

QStringList BasicProtocol::namespaceDeclarations()
{
    return QStringList();
}

void BasicProtocol::onStreamOpen(const StreamParser::Event &pe)
{
    Q_UNUSED(pe)
}

QDomElement BasicProtocol::docElement()
{
    QDomElement e = outDoc.createElementNS(streamsNamespace, QStringLiteral("stream:stream"));
    const QString ns = streamNamespace();
    if (!ns.isEmpty())
        e.setAttribute(QStringLiteral("xmlns"), ns);
    const QStringList decls = namespaceDeclarations();
    // The list is flat, prefix then namespace. A prefix left without a partner is ignored: "a",
    // "urn:a", "b" yields only xmlns:a.
    for (int i = 0; i + 1 < decls.size(); i += 2)
        e.setAttribute(QStringLiteral("xmlns:") + decls.at(i), decls.at(i + 1));
    if (!streamTo.isEmpty())
        e.setAttribute(QStringLiteral("to"), streamTo);
    if (!streamId.isEmpty())
        e.setAttribute(QStringLiteral("id"), streamId);
    if (!streamLang.isEmpty())
        e.setAttributeNS(basicXmlNamespace, QStringLiteral("xml:lang"), streamLang);
    if (versionMajor > 0 || versionMinor > 0)
        e.setAttribute(QStringLiteral("version"),
            QString::number(versionMajor) + QLatin1Char('.') + QString::number(versionMinor));
    return e;
}

void BasicProtocol::handleDocOpen(const StreamParser::Event &pe)
{
    if (pe.localName() != QLatin1String("stream") || pe.namespaceURI() != streamsNamespace) {
        errorCode = ErrorProtocol;
        // The next doStep() turns this into EventError. The flag stays set until reset(), so no
        // later step gets past it.
        m_errorPending = true;
        return;
    }
    const QXmlStreamAttributes attrs = pe.attributes();
    const QString version = attrs.value(QLatin1String("version")).toString();
    // The parts are read as separate integers: "1.10" gives 1 and 10, "1" gives 1 and 0. A missing
    // or unreadable version becomes 0.0.
    const int dot = version.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        versionMajor = version.left(dot).toInt();
        versionMinor = version.mid(dot + 1).toInt();
    } else {
        versionMajor = version.toInt();
        versionMinor = 0;
    }
    streamFrom = attrs.value(QLatin1String("from")).toString();
    streamLang = attrs.value(basicXmlNamespace, QLatin1String("lang")).toString();
    streamId = attrs.value(QLatin1String("id")).toString();
    onStreamOpen(pe);
}

bool BasicProtocol::handleCloseWritten()
{
    event = EventClosed;
    return true;
}

void BasicProtocol::itemWritten(int id, int size)
{
    // The ids are those doStep() passes when writing: 1 for a stanza, 2 for text, 3 for a
    // keep-alive. Only stanzas are tracked, and they complete in the order written, so the first
    // in flight is the one that has left.
    Q_UNUSED(size)
    if (id == 1) {
        --m_stanzasPending;
        ++m_stanzasWritten;
        // takeUnsentStanzas() may have emptied the list on closing while the transport still
        // reports writes.
        if (!m_stanzasInFlight.isEmpty())
            m_heldBytes -= m_stanzasInFlight.takeFirst().memory;
    }
}

bool BasicProtocol::doStep(const QDomElement &e)
{
    // The order of these checks matters: a pending error beats a shutdown, and both beat input and
    // queued output.
    if (m_errorPending) {
        event = EventError;
        return true;
    }
    if (m_shutdownRequested) {
        m_shutdownRequested = false;
        writeClosingWords();
        return close();
    }
    if (!e.isNull() && e.localName() == QLatin1String("error") && e.namespaceURI() == streamsNamespace) {
        readStreamError(e);
        event = EventError;
        errorCode = ErrorStream;
        return true;
    }
    if (m_ready) {
        // One event for each stanza written, so several that left in one write are reported over
        // several steps.
        if (m_stanzasWritten > 0) {
            --m_stanzasWritten;
            event = EventStanzaSent;
            return true;
        }
        if (!m_sendQueue.isEmpty()) {
            const OutgoingItem i = m_sendQueue.takeFirst();
            if (!i.element.isNull()) {
                ++m_stanzasPending;
                m_stanzasInFlight += i;
                writeElement(i.element, 1, true);
            } else if (i.keepAlive) {
                writeString(QStringLiteral("\n"), 3, false);
            } else {
                writeString(i.text, 2, true);
            }
            event = EventSend;
            return true;
        }
        // Without this request ClientStream would not run a step when bytes leave, and
        // EventStanzaSent would wait for some other cause.
        if (m_stanzasPending > 0)
            notify |= NotifySent;
    }
    return protocolStep(e);
}

bool BasicProtocol::stepSkipsInput() const
{
    // Mirrors the cases in which doStep() returns before protocolStep(), leaving aside a received
    // stream error. Change both together, or an element passed to such a step would be lost.
    return m_errorPending || m_shutdownRequested || (m_ready && (m_stanzasWritten > 0 || !m_sendQueue.isEmpty()));
}

void BasicProtocol::readStreamError(const QDomElement &e)
{
    const QDomElement cond = e.firstChildElement();
    // An error without a child element, or whose first child is from another namespace, is read as
    // free text: one holding just "bye" gives errorText "bye" and the undefined condition.
    const bool oldKind = cond.isNull() || cond.namespaceURI() != streamErrorsNamespace;
    errorCondition.clear();
    if (oldKind) {
        errorText = e.text();
    } else {
        int code = 0;
        if (streamConditions.valueForName(cond.tagName(), &code))
            errorCondition.set(code, StreamCondition);
    }
    // Reached for free-text errors and for condition names missing from the table, so callers find
    // a condition set in either case.
    if (errorCondition.isEmpty()) {
        qWarning("unknown stream error=%s", oldKind ? "" : qPrintable(cond.tagName()));
        errorCondition.set(undefinedCondition, StreamCondition);
    }
    if (!oldKind && errorCondition.code == seeOtherHost)
        redirectHost = cond.text();

    bool haveText = false;
    const QDomNodeList texts = e.elementsByTagNameNS(streamErrorsNamespace, QStringLiteral("text"));
    if (texts.count() > 0)
        errorTextByLang.clear();
    for (int i = 0; i < texts.count(); ++i) {
        const QDomElement t = texts.item(i).toElement();
        // A text without a language is stored under the empty key; of two in the same language the
        // later one wins.
        errorTextByLang.insert(t.attributeNS(basicXmlNamespace, QStringLiteral("lang")), t.text());
        haveText = true;
    }
    // The redirect target stays the plain text even beside a human-readable one.
    if (!oldKind && errorCondition.code == seeOtherHost)
        errorText = cond.text();
    else if (haveText)
        errorText.clear();
    else if (!oldKind)
        errorText = cond.text();

    errorAppElement = QDomElement();
    // Keeps only the first child from outside the stream error namespace; in a free-text error
    // that can be the very first child.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.namespaceURI() != streamErrorsNamespace) {
            errorAppElement = c;
            break;
        }
    }
}

} // namespace XMPP
