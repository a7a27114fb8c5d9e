#include "s5bpushtask.h"

#include "client.h"
#include "parsedelement.h"
#include "s5bprotocol.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

namespace S5BPush {

// A peer's limit on offered streamhosts keeps a request from dialling without end.
constexpr int maxStreamHosts = 5;

// The first element of that name below e, depth first, in document order.
QDomElement firstDescendant(const QDomElement &e, const QString &name)
{
    for (QDomElement child = e.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == name)
            return child;
        const QDomElement found = firstDescendant(child, name);
        if (!found.isNull())
            return found;
    }
    return QDomElement();
}

bool isIn(const QDomElement &e, const QString &ns)
{
    return !e.isNull() && e.namespaceURI() == ns;
}

} // namespace S5BPush

JT_PushS5B::JT_PushS5B(Task *parent)
    : Task(parent)
{
}

JT_PushS5B::~JT_PushS5B() = default;

void JT_PushS5B::answerUsedHost(const Jid &to, const QString &id, const Jid &streamHost)
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("result"), to, id);
    QDomElement query = doc()->createElementNS(s5bNS, QStringLiteral("query"));
    QDomElement used = doc()->createElement(QStringLiteral("streamhost-used"));
    used.setAttribute(QStringLiteral("jid"), streamHost.full());
    query.appendChild(used);
    iq.appendChild(query);
    send(iq);
}

void JT_PushS5B::announceUdpSuccess(const Jid &to, const QString &dstaddr)
{
    QDomElement message = doc()->createElement(QStringLiteral("message"));
    message.setAttribute(QStringLiteral("to"), to.full());
    QDomElement success = doc()->createElementNS(s5bNS, QStringLiteral("udpsuccess"));
    success.setAttribute(QStringLiteral("dstaddr"), dstaddr);
    message.appendChild(success);
    send(message);
}

void JT_PushS5B::sendActivate(const Jid &to, const QString &sid, const Jid &streamHost)
{
    QDomElement message = doc()->createElement(QStringLiteral("message"));
    message.setAttribute(QStringLiteral("to"), to.full());
    QDomElement activate = doc()->createElementNS(s5bFastModeNS, QStringLiteral("activate"));
    activate.setAttribute(QStringLiteral("sid"), sid);
    activate.setAttribute(QStringLiteral("jid"), streamHost.full());
    message.appendChild(activate);
    send(message);
}

bool JT_PushS5B::take(const QDomElement &x)
{
    if (x.tagName() == QLatin1String("iq"))
        return takeRequest(x);
    if (x.tagName() == QLatin1String("message"))
        return takeMessage(x);
    return false;
}

bool JT_PushS5B::takeRequest(const QDomElement &iq)
{
    if (iq.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement query = queryTag(iq);
    if (!S5BPush::isIn(query, s5bNS))
        return false;

    S5BRequest request;
    request.from = Jid(iq.attribute(QStringLiteral("from")));
    request.id = iq.attribute(QStringLiteral("id"));
    request.sid = query.attribute(QStringLiteral("sid"));
    request.dstaddr = query.attribute(QStringLiteral("dstaddr"));
    // The mode is matched as written: "UDP" asks for a plain stream.
    request.udp = query.attribute(QStringLiteral("mode")) == QLatin1String("udp");
    for (QDomElement e = query.firstChildElement(QStringLiteral("streamhost"));
         !e.isNull() && request.hosts.size() < S5BPush::maxStreamHosts;
         e = e.nextSiblingElement(QStringLiteral("streamhost"))) {
        const Jid jid(e.attribute(QStringLiteral("jid")));
        const QString host = e.attribute(QStringLiteral("host"));
        if (jid.isValid() && !host.isEmpty()) {
            const int port = e.attribute(QStringLiteral("port")).toInt();
            const bool proxy = S5BPush::isIn(S5BPush::firstDescendant(e, QStringLiteral("proxy")), s5bFastModeNS);
            request.hosts.append(StreamHost(jid, host, port, proxy));
        }
    }
    request.fast = S5BPush::isIn(S5BPush::firstDescendant(query, QStringLiteral("fast")), s5bFastModeNS);
    emit incoming(request);
    return true;
}

// As takeMessage() looks for them: either element at any depth.
bool JT_PushS5B::takesMessage(const ParsedElement &message) const
{
    for (int i = 1; i < message.nodeCount(); ++i) {
        const ParsedElement::Node &n = message.node(i);
        if (!n.isText && (n.nameOrText == QLatin1String("udpsuccess") || n.nameOrText == QLatin1String("activate")))
            return true;
    }
    return false;
}

bool JT_PushS5B::takeMessage(const QDomElement &message)
{
    const Jid from(message.attribute(QStringLiteral("from")));
    const QDomElement success = S5BPush::firstDescendant(message, QStringLiteral("udpsuccess"));
    if (S5BPush::isIn(success, s5bNS)) {
        emit incomingUDPSuccess(from, success.attribute(QStringLiteral("dstaddr")));
        return true;
    }
    const QDomElement activate = S5BPush::firstDescendant(message, QStringLiteral("activate"));
    if (S5BPush::isIn(activate, s5bFastModeNS)) {
        emit incomingActivate(
            from, activate.attribute(QStringLiteral("sid")), Jid(activate.attribute(QStringLiteral("jid"))));
        return true;
    }
    return false;
}

} // namespace XMPP
