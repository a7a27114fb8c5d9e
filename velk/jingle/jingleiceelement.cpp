/*
 * Translates between the XML of the ICE transport and plain values. parse() fills an Element from
 * a received "transport" element, and toXml() builds such an element from one; neither touches the
 * ICE agent. parse() goes through the parts in a fixed order and stops at the first bad one, so
 * after a false result the Element may be half filled. Its lists are appended to, not replaced, so
 * each parse needs a fresh Element.
 */
#include "jingleice.h"

#include <QtXml/QDomDocument>

namespace XMPP {
namespace Jingle {
namespace ICE {

namespace {

// A missing or non-numeric attribute, or one beyond 32 bits, reads as 0.
int intAttribute(const QDomElement &e, const QString &name)
{
    return e.attribute(name).toInt();
}

void fail(QString *error, const char *text)
{
    // error may be null, in which case the message is dropped.
    if (error)
        *error = QString::fromLatin1(text);
}

} // namespace

// Values that are not set are left out: an empty id, a null rel-addr, a rel-port of -1. The new
// element belongs to doc but has no parent yet; the caller appends it.
QDomElement candidateToElement(QDomDocument *doc, const Ice176::Candidate &c)
{
    QDomElement e = doc->createElement(QStringLiteral("candidate"));
    e.setAttribute(QStringLiteral("component"), QString::number(c.component));
    e.setAttribute(QStringLiteral("foundation"), c.foundation);
    e.setAttribute(QStringLiteral("generation"), QString::number(c.generation));
    if (!c.id.isEmpty())
        e.setAttribute(QStringLiteral("id"), c.id);
    e.setAttribute(QStringLiteral("ip"), c.ip.toString());
    // An unset network is -1 and goes out as 0; a 2 stays 2.
    e.setAttribute(QStringLiteral("network"), QString::number(c.network == -1 ? 0 : c.network));
    e.setAttribute(QStringLiteral("port"), QString::number(c.port));
    e.setAttribute(QStringLiteral("priority"), QString::number(c.priority));
    e.setAttribute(QStringLiteral("protocol"), c.protocol);
    if (!c.rel_addr.isNull())
        e.setAttribute(QStringLiteral("rel-addr"), c.rel_addr.toString());
    if (c.rel_port != -1)
        e.setAttribute(QStringLiteral("rel-port"), QString::number(c.rel_port));
    e.setAttribute(QStringLiteral("type"), c.type);
    return e;
}

Ice176::Candidate elementToCandidate(const QDomElement &e)
{
    Ice176::Candidate c;
    if (e.tagName() != QLatin1String("candidate"))
        return c;
    // Numbers are taken leniently here: a missing component becomes 0, and parse() turns that into
    // an error.
    c.component = intAttribute(e, QStringLiteral("component"));
    c.foundation = e.attribute(QStringLiteral("foundation"));
    c.generation = intAttribute(e, QStringLiteral("generation"));
    c.id = e.attribute(QStringLiteral("id"));
    c.ip = QHostAddress(e.attribute(QStringLiteral("ip")));
    c.network = intAttribute(e, QStringLiteral("network"));
    c.port = intAttribute(e, QStringLiteral("port"));
    c.priority = intAttribute(e, QStringLiteral("priority"));
    c.protocol = e.attribute(QStringLiteral("protocol"));
    c.rel_addr = QHostAddress(e.attribute(QStringLiteral("rel-addr")));
    c.rel_port = intAttribute(e, QStringLiteral("rel-port"));
    c.type = e.attribute(QStringLiteral("type"));
    return c;
}

// Stricter than the candidate reader: the component must be a number from 0 to 255, the port one
// up to 65535, and the address must be readable. A component of 256 or a port of 65536 returns
// early with *ok still false.
Ice176::SelectedCandidate elementToRemoteCandidate(const QDomElement &e, bool *ok)
{
    Ice176::SelectedCandidate c;
    bool numberOk = false;
    *ok = false;
    const uint component = e.attribute(QStringLiteral("component")).toUInt(&numberOk);
    if (!numberOk || component > 255)
        return c;
    c.componentId = int(component);
    c.ip = QHostAddress(e.attribute(QStringLiteral("ip")));
    const ushort port = e.attribute(QStringLiteral("port")).toUShort(&numberOk);
    if (!numberOk)
        return c;
    c.port = port;
    *ok = !c.ip.isNull();
    return c;
}

bool Element::parse(const QDomElement &transportElement, QString *error)
{
    ufrag = transportElement.attribute(QStringLiteral("ufrag"));
    pwd = transportElement.attribute(QStringLiteral("pwd"));
    gatheringComplete = !transportElement.firstChildElement(QStringLiteral("gathering-complete")).isNull();

    const QDomElement fp = transportElement.firstChildElement(QStringLiteral("fingerprint"));
    // No fingerprint is fine and leaves the field as it was. One that is there but cannot be read
    // fails the whole element.
    if (!fp.isNull() && !fingerprint.parse(fp)) {
        fail(error, "invalid fingerprint");
        return false;
    }
    // Not an error: the candidates are still of use, and Transport::prepare() decides by itself
    // whether DTLS is used.
    if (fingerprint.isValid() && !Dtls::isSupported())
        qWarning("Remote requested DTLS but it's not supported by used crypto libraries.");

    const QDomElement map = transportElement.firstChildElement(QStringLiteral("sctpmap"));
    if (!map.isNull()) {
        SCTP::SctpMap parsed;
        if (!parsed.parse(map)) {
            fail(error, "invalid sctpmap");
            return false;
        }
        // Set only after a successful parse, because a filled sctpMap is what addDataChannel()
        // takes as the peer's offer of SCTP.
        sctpMap = parsed;
    }

    for (QDomElement c = transportElement.firstChildElement(QStringLiteral("channel")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("channel"))) {
        SCTP::Channel channel;
        if (!channel.parse(c)) {
            fail(error, "invalid sctp channel");
            return false;
        }
        channels.append(channel);
    }

    for (QDomElement c = transportElement.firstChildElement(QStringLiteral("candidate")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("candidate"))) {
        const Ice176::Candidate candidate = elementToCandidate(c);
        // ICE numbers its components from 1, so 0 can only be a missing, unreadable or wrong
        // value.
        if (candidate.component == 0 || candidate.type.isEmpty()) {
            fail(error, "invalid candidate");
            return false;
        }
        candidates.append(candidate);
    }
    // Checked once the candidates are known, since credentials are required only together with
    // them. An element that carries just gathering-complete passes without ufrag and pwd.
    if (!candidates.isEmpty() && (ufrag.isEmpty() || pwd.isEmpty())) {
        fail(error, "user fragment or password can't be empty");
        return false;
    }

    for (QDomElement c = transportElement.firstChildElement(QStringLiteral("remote-candidate")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("remote-candidate"))) {
        bool ok = false;
        const Ice176::SelectedCandidate remote = elementToRemoteCandidate(c, &ok);
        if (!ok) {
            fail(error, "invalid remote candidate");
            return false;
        }
        remoteCandidates.append(remote);
    }
    return true;
}

// Leaves out whatever is empty, so a default Element becomes a bare "transport" element.
QDomElement Element::toXml(QDomDocument *doc) const
{
    QDomElement e = doc->createElementNS(transportNS, QStringLiteral("transport"));
    if (!pwd.isEmpty())
        e.setAttribute(QStringLiteral("pwd"), pwd);
    if (!ufrag.isEmpty())
        e.setAttribute(QStringLiteral("ufrag"), ufrag);
    if (fingerprint.isValid())
        e.appendChild(fingerprint.toXml(doc));
    // Channels are described along with their association; without an sctpmap they are not
    // written.
    if (sctpMap) {
        e.appendChild(sctpMap->toXml(doc));
        for (const SCTP::Channel &channel : channels)
            e.appendChild(channel.toXml(doc));
    }
    for (const Ice176::Candidate &c : candidates)
        e.appendChild(candidateToElement(doc, c));
    for (const Ice176::SelectedCandidate &c : remoteCandidates) {
        QDomElement r = doc->createElement(QStringLiteral("remote-candidate"));
        r.setAttribute(QStringLiteral("component"), QString::number(c.componentId));
        r.setAttribute(QStringLiteral("ip"), c.ip.toString());
        r.setAttribute(QStringLiteral("port"), QString::number(c.port));
        e.appendChild(r);
    }
    if (gatheringComplete)
        e.appendChild(doc->createElement(QStringLiteral("gathering-complete")));
    return e;
}

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
