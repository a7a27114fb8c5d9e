/*
 * Reads and writes the two XML elements that negotiate data channels: the sctpmap of the transport
 * and the channel description. Each parse checks the namespace first and returns false for input
 * it rejects. It may have changed some fields by then, so a caller should drop the object when it
 * fails.
 */
#include "jinglesctpelements.h"

#include "jinglesctp.h"

namespace XMPP {
namespace Jingle {
namespace SCTP {

namespace {

// Absent keeps the value; "true"/"1" and "false"/"0" are the boolean forms peers write.
bool readBool(const QDomElement &el, const QString &name, bool *value)
{
    if (!el.hasAttribute(name))
        return true;
    const QString text = el.attribute(name);
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        *value = true;
    else if (text == QLatin1String("false") || text == QLatin1String("0"))
        *value = false;
    else
        return false;
    return true;
}

// An absent or empty attribute gives 0 and passes only if it is not required. Text that is no
// number, or one above the 16-bit range such as 70000, fails and leaves the value alone.
bool readUShort(const QDomElement &el, const QString &name, quint16 *value, bool required)
{
    const QString text = el.attribute(name);
    if (text.isEmpty()) {
        *value = 0;
        return !required;
    }
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v > 0xffff)
        return false;
    *value = quint16(v);
    return true;
}

} // namespace

bool SctpMap::parse(const QDomElement &el)
{
    if (el.namespaceURI() != ns())
        return false;
    webrtcDataChannel = el.attribute(QStringLiteral("protocol")) == QLatin1String("webrtc-datachannel");
    bool ok = false;
    // A missing or unreadable number becomes port 0, which isValid refuses.
    port = el.attribute(QStringLiteral("number")).toInt(&ok);
    if (!ok)
        port = 0;
    return isValid();
}

QDomElement SctpMap::toXml(QDomDocument *doc) const
{
    // A map without WebRTC data channels gives a null element, so the caller has to test before
    // appending it.
    if (!webrtcDataChannel)
        return QDomElement();
    QDomElement el = doc->createElementNS(ns(), QStringLiteral("sctpmap"));
    el.setAttribute(QStringLiteral("protocol"), QStringLiteral("webrtc-datachannel"));
    el.setAttribute(QStringLiteral("number"), port);
    return el;
}

bool Channel::parse(const QDomElement &el)
{
    if (el.namespaceURI() != webrtcDcNs())
        return false;
    if (!readUShort(el, QStringLiteral("id"), &id, true))
        return false;
    if (!readUShort(el, QStringLiteral("maxPacketLifeTime"), &maxPacketLifeTime, false))
        return false;
    if (!readUShort(el, QStringLiteral("maxRetransmits"), &maxRetransmits, false))
        return false;
    // toXml writes both limits, with 0 for the unused one, so 0 counts as absent and only two
    // non-zero values clash.
    if (maxPacketLifeTime > 0 && maxRetransmits > 0) {
        qWarning("found both maxPacketLifeTime and maxRetransmits. expected just one of them");
        return false;
    }
    // Absent flags keep what the object held, which for a fresh one is negotiated false and
    // ordered true.
    if (!readBool(el, QStringLiteral("negotiated"), &negotiated) || !readBool(el, QStringLiteral("ordered"), &ordered))
        return false;
    protocol = el.attribute(QStringLiteral("protocol"));
    return true;
}

QDomElement Channel::toXml(QDomDocument *doc) const
{
    QDomElement el = doc->createElementNS(webrtcDcNs(), QStringLiteral("channel"));
    el.setAttribute(QStringLiteral("id"), id);
    el.setAttribute(QStringLiteral("maxPacketLifeTime"), maxPacketLifeTime);
    el.setAttribute(QStringLiteral("maxRetransmits"), maxRetransmits);
    // The word form: it is the one every reader of this element understands.
    el.setAttribute(QStringLiteral("negotiated"), negotiated ? QStringLiteral("true") : QStringLiteral("false"));
    el.setAttribute(QStringLiteral("ordered"), ordered ? QStringLiteral("true") : QStringLiteral("false"));
    el.setAttribute(QStringLiteral("protocol"), protocol);
    return el;
}

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
