/*
 * Reads and writes the wrapper around a forwarded message, either from a DOM element or from a
 * parsed element whose nodes are addressed by index. Both readers accept the message and the
 * optional delay stamp in either order and return true only if a message was read. They set the
 * type to Forwarded and never to one of the carbon types.
 */
#include "message.h"

#include "delaystamp_p.h"
#include "protocol.h"
#include "xmlhelpers.h"

namespace XMPP {

// correctClientNamespace puts the forwarded message into the client namespace; a
// message in any other is not read.
static const QString clientNS = QStringLiteral("jabber:client");

// Elements from the stream carry their namespace; elements built by hand may
// carry it only as an "xmlns" attribute.
static bool isInNamespace(const QDomElement &e, const QString &ns)
{
    return e.namespaceURI() == ns || e.attribute(QStringLiteral("xmlns")) == ns;
}

Forwarding::Forwarding() = default;
Forwarding::Forwarding(const Forwarding &other) = default;
Forwarding &Forwarding::operator=(const Forwarding &other) = default;
Forwarding::~Forwarding() = default;

void Forwarding::setType(Type type)
{
    if (type_ == type)
        return;
    type_ = type;
    // A change between Forwarded and the carbon types keeps the message and the stamp; only the
    // step back to NotForwarded drops them.
    if (type == NotForwarded) {
        ts_ = QDateTime();
        msg_ = Message();
    }
}

bool Forwarding::isCarbon() const
{
    return type_ == CarbonReceived || type_ == CarbonSent;
}

QDateTime Forwarding::timeStamp() const
{
    // The wrapper's own stamp wins; when there is none, or it could not be read, the time of the
    // inner message is used.
    if (!ts_.isNull())
        return ts_;
    return msg_.timeStamp();
}

bool Forwarding::fromXml(const QDomElement &e, bool useTimeZoneOffset, int timeZoneOffset)
{
    if (e.tagName() != QLatin1String("forwarded") || !isInNamespace(e, forwardNS))
        return false;

    setType(NotForwarded);
    bool found = false;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("message")) {
            // Copied only when it lacks the namespace, as hand-built elements may.
            const Stanza s(withClientNamespace(c), clientNS);
            // Read into a local so that a failed attempt leaves msg_ alone. Of several readable
            // messages the last one wins.
            Message msg;
            if (s.isNull() || !msg.fromStanza(s, useTimeZoneOffset, timeZoneOffset))
                continue;

            msg_ = msg;
            type_ = Forwarded;
            found = true;
        } else if (c.tagName() == QLatin1String("delay") && isInNamespace(c, delayNS)) {
            ts_ = parseUtcStamp(c.attribute(QStringLiteral("stamp")));
        }
    }
    return found;
}

bool Forwarding::readsParsed(const ParsedElement &e, int node)
{
    // One client message that cannot be read is enough for false. Messages in other namespaces do
    // not count, since fromParsed() skips them too, and a wrapper without children gives true.
    for (int c = e.node(node).firstChild; c >= 0; c = e.node(c).nextSibling) {
        const ParsedElement::Node &n = e.node(c);
        if (!n.isText && n.nameOrText == QLatin1String("message") && n.namespaceUri == clientNS
            && !Message::readsParsed(e, c, clientNS))
            return false;
    }
    return true;
}

bool Forwarding::fromParsed(const ParsedElement &e, int node, bool useTimeZoneOffset, int timeZoneOffset)
{
    const ParsedElement::Node &f = e.node(node);
    if (f.isText || f.nameOrText != QLatin1String("forwarded") || f.namespaceUri != forwardNS)
        return false;

    setType(NotForwarded);
    bool found = false;
    // The children form a chain of node indexes that ends with a negative one.
    for (int c = f.firstChild; c >= 0; c = e.node(c).nextSibling) {
        const ParsedElement::Node &n = e.node(c);
        // Text nodes keep their content where elements keep their name, so without this check the
        // text "message" would pass for an element.
        if (n.isText)
            continue;
        if (n.nameOrText == QLatin1String("message")) {
            // Only one in the client namespace is a message stanza.
            Message msg;
            if (n.namespaceUri != clientNS || !msg.fromParsed(e, c, clientNS, useTimeZoneOffset, timeZoneOffset))
                continue;
            msg_ = msg;
            type_ = Forwarded;
            found = true;
        } else if (n.nameOrText == QLatin1String("delay") && n.namespaceUri == delayNS) {
            ts_ = parseUtcStamp(e.attributeValue(c, QLatin1String("stamp")));
        }
    }
    return found;
}

QDomElement Forwarding::toXml(QDomDocument &doc, const QString &baseNS) const
{
    if (type_ == NotForwarded || msg_.isNull())
        return QDomElement();

    QDomElement forwarded = doc.createElementNS(forwardNS, QStringLiteral("forwarded"));
    // Only the wrapper's own stamp is written, not the fallback that timeStamp() may return.
    if (ts_.isValid()) {
        QDomElement delay = doc.createElementNS(delayNS, QStringLiteral("delay"));
        delay.setAttribute(QStringLiteral("stamp"), formatUtcStamp(ts_));
        forwarded.appendChild(delay);
    }
    forwarded.appendChild(msg_.toStanza(doc, baseNS).element());
    return forwarded;
}

} // namespace XMPP
