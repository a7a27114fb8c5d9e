/*
 * Translates between Jingle RTP envelopes and their XML, and runs the two tasks that exchange
 * them. For sending, JT_JingleRtp::request() builds the whole IQ, onGo() sends it and take()
 * finishes the task on the matching reply. For receiving, JT_PushJingleRtp::take() parses an IQ
 * set into an envelope and emits incomingRequest(), leaving the answer to the receiver of that
 * signal. The reading and writing helpers mirror each other, so a change to one side usually needs
 * a matching change on the other.
 */
#include "jinglertpwire.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

namespace {

const QString jingleNS = QStringLiteral("urn:xmpp:jingle:1");
const QString rtpNS = QStringLiteral("urn:xmpp:jingle:apps:rtp:1");
const QString iceUdpNS = QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1");
const QString iceZeroNS = QStringLiteral("urn:xmpp:jingle:transports:ice:0");

// Indexed by JingleRtpReason::Condition, so the order must match that enum: Decline is 4 and
// conditionNames[4] is "decline". A name inserted on one side only would shift the conditions
// after it.
const char *const conditionNames[] = { "alternative-session", "busy", "cancel", "connectivity-error", "decline",
    "expired", "failed-application", "failed-transport", "general-error", "gone", "incompatible-parameters",
    "media-error", "security-error", "success", "timeout", "unsupported-applications", "unsupported-transports" };
constexpr int conditionCount = int(sizeof(conditionNames) / sizeof(conditionNames[0]));

// Writes *out only when the attribute parses as an integer. A missing or malformed attribute
// returns false and leaves the caller's default, such as -1, in place.
bool readInt(const QDomElement &e, const QString &name, int *out)
{
    bool ok = false;
    const int v = e.attribute(name).toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// An empty id, a null rel_addr or a rel_port of -1 leaves its attribute out, while a network of -1
// is written as 0.
QDomElement candidateToXml(QDomDocument *doc, const Ice176::Candidate &c)
{
    QDomElement e = doc->createElement(QStringLiteral("candidate"));
    e.setAttribute(QStringLiteral("component"), QString::number(c.component));
    e.setAttribute(QStringLiteral("foundation"), c.foundation);
    e.setAttribute(QStringLiteral("generation"), QString::number(c.generation));
    if (!c.id.isEmpty())
        e.setAttribute(QStringLiteral("id"), c.id);
    e.setAttribute(QStringLiteral("ip"), c.ip.toString());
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

// An element that is not a candidate reads as one with an empty type, which callers refuse.
Ice176::Candidate candidateFromXml(const QDomElement &e)
{
    Ice176::Candidate c;
    if (e.tagName() != QLatin1String("candidate"))
        return c;
    // Numbers that are missing or malformed read as 0 here without an error; the caller tests only
    // the type of the result.
    c.component = e.attribute(QStringLiteral("component")).toInt();
    c.foundation = e.attribute(QStringLiteral("foundation"));
    c.generation = e.attribute(QStringLiteral("generation")).toInt();
    c.id = e.attribute(QStringLiteral("id"));
    c.ip = QHostAddress(e.attribute(QStringLiteral("ip")));
    c.network = e.attribute(QStringLiteral("network")).toInt();
    c.port = e.attribute(QStringLiteral("port")).toInt();
    c.priority = e.attribute(QStringLiteral("priority")).toInt();
    c.protocol = e.attribute(QStringLiteral("protocol"));
    if (e.hasAttribute(QStringLiteral("rel-addr")))
        c.rel_addr = QHostAddress(e.attribute(QStringLiteral("rel-addr")));
    if (e.hasAttribute(QStringLiteral("rel-port")))
        c.rel_port = e.attribute(QStringLiteral("rel-port")).toInt();
    c.type = e.attribute(QStringLiteral("type"));
    return c;
}

// A description is written only when its media is set, and a transport only when its ufrag is set,
// so a content can carry either, both or neither. Creator and name are written even when empty.
QDomElement contentToXml(QDomDocument *doc, const JingleRtpContent &c)
{
    QDomElement content = doc->createElement(QStringLiteral("content"));
    content.setAttribute(QStringLiteral("creator"), c.creator);
    if (!c.disposition.isEmpty())
        content.setAttribute(QStringLiteral("disposition"), c.disposition);
    content.setAttribute(QStringLiteral("name"), c.name);
    if (!c.senders.isEmpty())
        content.setAttribute(QStringLiteral("senders"), c.senders);

    if (!c.description.media.isEmpty()) {
        QDomElement description = doc->createElementNS(rtpNS, QStringLiteral("description"));
        description.setAttribute(QStringLiteral("media"), c.description.media);
        for (const JingleRtpPayload &p : c.description.payloadTypes) {
            const QDomElement e = payloadInfoToXml(doc, p);
            if (!e.isNull())
                description.appendChild(e);
        }
        content.appendChild(description);
    }

    if (!c.transport.ufrag.isEmpty()) {
        const QString &ns = c.transport.iceZero ? iceZeroNS : iceUdpNS;
        QDomElement transport = doc->createElementNS(ns, QStringLiteral("transport"));
        transport.setAttribute(QStringLiteral("ufrag"), c.transport.ufrag);
        transport.setAttribute(QStringLiteral("pwd"), c.transport.pwd);
        // ice-udp:1 has neither ice2 nor gathering-complete; a peer reading that
        // namespace strictly refuses the whole request, candidates included.
        if (c.transport.iceZero)
            transport.setAttribute(QStringLiteral("ice2"), QStringLiteral("true"));
        for (const Ice176::Candidate &cand : c.transport.candidates)
            transport.appendChild(candidateToXml(doc, cand));
        if (c.transport.gatheringComplete && c.transport.iceZero)
            transport.appendChild(doc->createElementNS(ns, QStringLiteral("gathering-complete")));
        content.appendChild(transport);
    }
    return content;
}

} // namespace

// Parameters compare as a list, so the same parameters in another order make two payloads unequal.
bool JingleRtpPayload::operator==(const JingleRtpPayload &o) const
{
    return id == o.id && name == o.name && clockrate == o.clockrate && channels == o.channels && ptime == o.ptime
        && maxptime == o.maxptime && parameters == o.parameters;
}

// Optional values are left out rather than sent as placeholders: channels of 1 or less, and ptime
// or maxptime of -1. payloadInfoFromXml() reads an omitted value back as -1, so a channels value
// of 1 comes back as -1.
QDomElement payloadInfoToXml(QDomDocument *doc, const JingleRtpPayload &info)
{
    QDomElement e = doc->createElement(QStringLiteral("payload-type"));
    e.setAttribute(QStringLiteral("id"), QString::number(info.id));
    if (!info.name.isEmpty())
        e.setAttribute(QStringLiteral("name"), info.name);
    e.setAttribute(QStringLiteral("clockrate"), QString::number(info.clockrate));
    if (info.channels > 1)
        e.setAttribute(QStringLiteral("channels"), QString::number(info.channels));
    if (info.ptime != -1)
        e.setAttribute(QStringLiteral("ptime"), QString::number(info.ptime));
    if (info.maxptime != -1)
        e.setAttribute(QStringLiteral("maxptime"), QString::number(info.maxptime));
    for (const JingleRtpPayloadParameter &p : info.parameters) {
        QDomElement pe = doc->createElement(QStringLiteral("parameter"));
        pe.setAttribute(QStringLiteral("name"), p.name);
        pe.setAttribute(QStringLiteral("value"), p.value);
        e.appendChild(pe);
    }
    return e;
}

// The result has id -1, which isValid() rejects, unless the element is a payload-type whose id and
// clockrate both parse. The other numbers are optional and keep -1 when absent or malformed.
JingleRtpPayload payloadInfoFromXml(const QDomElement &e)
{
    JingleRtpPayload out;
    if (e.tagName() != QLatin1String("payload-type"))
        return out;
    // Locals keep a half-read payload from looking valid: with id 96 and an unreadable clockrate,
    // out.id is still -1 on return.
    int id = -1;
    int clockrate = -1;
    if (!readInt(e, QStringLiteral("id"), &id) || !readInt(e, QStringLiteral("clockrate"), &clockrate))
        return out;
    out.id = id;
    out.clockrate = clockrate;
    out.name = e.attribute(QStringLiteral("name"));
    readInt(e, QStringLiteral("channels"), &out.channels);
    readInt(e, QStringLiteral("ptime"), &out.ptime);
    readInt(e, QStringLiteral("maxptime"), &out.maxptime);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() != QLatin1String("parameter"))
            continue;
        out.parameters.append({ c.attribute(QStringLiteral("name")), c.attribute(QStringLiteral("value")) });
    }
    return out;
}

// A condition outside the table, such as the default -1, writes no condition element.
// JT_PushJingleRtp::take() refuses a terminate that lacks one.
QDomElement reasonToXml(QDomDocument *doc, const JingleRtpReason &reason)
{
    QDomElement e = doc->createElement(QStringLiteral("reason"));
    if (reason.condition >= 0 && reason.condition < conditionCount)
        e.appendChild(doc->createElement(QLatin1String(conditionNames[reason.condition])));
    if (!reason.text.isEmpty())
        e.appendChild(textTag(*doc, QStringLiteral("text"), reason.text));
    return e;
}

JingleRtpReason reasonFromXml(const QDomElement &e)
{
    JingleRtpReason out;
    if (e.tagName() != QLatin1String("reason"))
        return out;
    // Only the first child element is compared with the known names. When it is missing or unknown
    // the condition stays -1, though a text child is still read.
    const QDomElement first = e.firstChildElement();
    for (int i = 0; !first.isNull() && i < conditionCount; ++i)
        if (first.tagName() == QLatin1String(conditionNames[i])) {
            out.condition = i;
            break;
        }
    const QDomElement text = e.firstChildElement(QStringLiteral("text"));
    if (!text.isNull())
        out.text = tagContent(text);
    return out;
}

JT_JingleRtp::JT_JingleRtp(Task *parent)
    : Task(parent)
{
}

// Has to run before the task is started, because onGo() only sends the IQ stored here. The address
// is kept so that take() can match the reply against it.
void JT_JingleRtp::request(const Jid &to, const JingleRtpEnvelope &envelope)
{
    m_to = to;
    QDomDocument *d = doc();
    m_iq = createIQ(*d, QStringLiteral("set"), to, id());
    QDomElement jingle = d->createElementNS(jingleNS, QStringLiteral("jingle"));
    jingle.setAttribute(QStringLiteral("action"), envelope.action);
    if (!envelope.initiator.isEmpty())
        jingle.setAttribute(QStringLiteral("initiator"), envelope.initiator);
    if (!envelope.responder.isEmpty())
        jingle.setAttribute(QStringLiteral("responder"), envelope.responder);
    jingle.setAttribute(QStringLiteral("sid"), envelope.sid);
    // A terminate carries only its reason, and contents in the envelope are dropped; other actions
    // carry contents and drop the reason.
    if (envelope.action == QLatin1String("session-terminate")) {
        jingle.appendChild(reasonToXml(d, envelope.reason));
    } else {
        for (const JingleRtpContent &c : envelope.contents)
            jingle.appendChild(contentToXml(d, c));
    }
    m_iq.appendChild(jingle);
}

void JT_JingleRtp::onGo()
{
    send(m_iq);
}

// Returning false leaves the stanza to other tasks. A matching reply of a type other than result
// ends the task with an error built from that reply.
bool JT_JingleRtp::take(const QDomElement &x)
{
    if (!isReplyFor(x, m_to, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(x);
    return true;
}

JT_PushJingleRtp::JT_PushJingleRtp(Task *parent)
    : Task(parent)
{
}

// Returns true once the stanza is recognised as a Jingle set, even when it is refused, so that it
// counts as handled. From that point each path through this method either sends an error or emits
// incomingRequest(), never both.
bool JT_PushJingleRtp::take(const QDomElement &x)
{
    if (x.tagName() != QLatin1String("iq") || x.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    QDomElement jingle;
    // The search goes on past jingle children in other namespaces and takes the first one that
    // matches.
    for (QDomElement c = x.firstChildElement(QStringLiteral("jingle")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("jingle")))
        if (c.namespaceURI() == jingleNS) {
            jingle = c;
            break;
        }
    if (jingle.isNull())
        return false;

    const Jid from(x.attribute(QStringLiteral("from")));
    const QString iqId = x.attribute(QStringLiteral("id"));
    JingleRtpEnvelope envelope;
    envelope.action = jingle.attribute(QStringLiteral("action"));
    envelope.initiator = jingle.attribute(QStringLiteral("initiator"));
    envelope.responder = jingle.attribute(QStringLiteral("responder"));
    envelope.sid = jingle.attribute(QStringLiteral("sid"));

    if (envelope.action == QLatin1String("session-terminate")) {
        const QDomElement reason = jingle.firstChildElement(QStringLiteral("reason"));
        envelope.reason = reasonFromXml(reason);
        // A terminate needs a known condition: a missing reason, or one whose first child is not
        // in conditionNames, gets a 400. Contents are not read for this action.
        if (reason.isNull() || envelope.reason.condition == -1) {
            respondError(from, iqId, 400, QString());
            return true;
        }
        emit incomingRequest(from, iqId, envelope);
        return true;
    }

    for (QDomElement ce = jingle.firstChildElement(QStringLiteral("content")); !ce.isNull();
         ce = ce.nextSiblingElement(QStringLiteral("content"))) {
        JingleRtpContent content;
        content.creator = ce.attribute(QStringLiteral("creator"));
        content.disposition = ce.attribute(QStringLiteral("disposition"));
        content.name = ce.attribute(QStringLiteral("name"));
        content.senders = ce.attribute(QStringLiteral("senders"));
        // Children with another tag or namespace are skipped without an error, so a content whose
        // description is in a foreign namespace is still passed on, with an empty media and no
        // payload types.
        for (QDomElement child = ce.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString ns = child.namespaceURI();
            if (child.tagName() == QLatin1String("description") && ns == rtpNS) {
                content.description.media = child.attribute(QStringLiteral("media"));
                // Anything but payload types, an encryption element among them, is refused:
                // calls carry plain RTP only.
                for (QDomElement p = child.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
                    const JingleRtpPayload payload = payloadInfoFromXml(p);
                    // One unreadable child refuses the whole request, so a partly parsed
                    // description is never emitted.
                    if (!payload.isValid()) {
                        respondError(from, iqId, 400, QString());
                        return true;
                    }
                    content.description.payloadTypes.append(payload);
                }
            } else if (child.tagName() == QLatin1String("transport") && (ns == iceUdpNS || ns == iceZeroNS)) {
                const bool iceZero = ns == iceZeroNS;
                content.transport.ufrag = child.attribute(QStringLiteral("ufrag"));
                content.transport.pwd = child.attribute(QStringLiteral("pwd"));
                content.transport.iceZero = iceZero;
                // Under ice-udp:1 the flag stays false even if the attribute is present.
                if (iceZero)
                    content.transport.ice2 = child.attribute(QStringLiteral("ice2")) == QLatin1String("true");
                // The two namespaces treat extra children differently. Under ice:0,
                // gathering-complete sets a flag and other non-candidates get a 501 naming the
                // element. Under ice-udp:1 the same children reach candidateFromXml(), come back
                // with an empty type and get a 400.
                for (QDomElement t = child.firstChildElement(); !t.isNull(); t = t.nextSiblingElement()) {
                    if (iceZero && t.tagName() == QLatin1String("gathering-complete")) {
                        content.transport.gatheringComplete = true;
                        continue;
                    }
                    if (iceZero && t.tagName() != QLatin1String("candidate")) {
                        respondError(from, iqId, 501, t.nodeName());
                        return true;
                    }
                    const Ice176::Candidate cand = candidateFromXml(t);
                    // This also catches a candidate element whose type attribute is missing or
                    // empty.
                    if (cand.type.isEmpty()) {
                        respondError(from, iqId, 400, QString());
                        return true;
                    }
                    content.transport.candidates.append(cand);
                }
            }
        }
        envelope.contents.append(content);
    }
    // Emitted only after all contents have parsed.
    emit incomingRequest(from, iqId, envelope);
    return true;
}

// Acknowledges a request with an empty result. Both arguments must come from that request, since a
// sender such as JT_JingleRtp matches the reply by address and id.
void JT_PushJingleRtp::respondSuccess(const Jid &to, const QString &id)
{
    send(createIQ(*doc(), QStringLiteral("result"), to, id));
}

// Sends an error with a numeric code attribute and optional plain text, and no condition element.
// An unknown ice:0 child named foo, for example, gives code 501 with the text foo.
void JT_PushJingleRtp::respondError(const Jid &to, const QString &id, int code, const QString &text)
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("error"), to, id);
    QDomElement error = doc()->createElement(QStringLiteral("error"));
    if (!text.isEmpty())
        error.appendChild(doc()->createTextNode(text));
    error.setAttribute(QStringLiteral("code"), QString::number(code));
    iq.appendChild(error);
    send(iq);
}

} // namespace XMPP
