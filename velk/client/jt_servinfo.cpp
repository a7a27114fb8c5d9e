#include "jt_servinfo.h"

#include "capsspec.h"
#include "client.h"
#include "jid.h"
#include "timezoneoffset.h"
#include "xmlhelpers.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomDocument>

namespace XMPP {

JT_ServInfo::JT_ServInfo(Task *parent)
    : Task(parent)
{
}

JT_ServInfo::~JT_ServInfo() = default;

static QString formatZoneOffset(int minutes)
{
    const QChar sign = minutes >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    const int m = qAbs(minutes);
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

bool JT_ServInfo::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;

    QDomDocument &d = *doc();
    const Jid from(e.attribute(QStringLiteral("from")));
    const QString reqId = e.attribute(QStringLiteral("id"));
    const QString ns = queryNS(e);

    if (ns == QLatin1String("jabber:iq:version")) {
        QDomElement iq = createIQ(d, QStringLiteral("result"), from, reqId);
        QDomElement query = d.createElementNS(ns, QStringLiteral("query"));
        query.appendChild(textTag(d, QStringLiteral("name"), client()->clientName()));
        query.appendChild(textTag(d, QStringLiteral("version"), client()->clientVersion()));
        query.appendChild(
            textTag(d, QStringLiteral("os"), client()->osName() + QLatin1Char(' ') + client()->osVersion()));
        iq.appendChild(query);
        send(iq);
        return true;
    }

    if (ns == QLatin1String("http://jabber.org/protocol/disco#info")) {
        const QString node = queryTag(e).attribute(QStringLiteral("node"));
        if (node.isEmpty() || node == client()->caps().flatten()) {
            QDomElement iq = createIQ(d, QStringLiteral("result"), from, reqId);
            iq.appendChild(client()->makeDiscoResult(node).toDiscoInfoResult(&d));
            send(iq);
        } else {
            QDomElement iq = createIQ(d, QStringLiteral("error"), from, reqId);
            for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling())
                iq.appendChild(n.cloneNode(true));
            QDomElement error = d.createElement(QStringLiteral("error"));
            error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
            error.appendChild(d.createElementNS(
                QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("item-not-found")));
            iq.appendChild(error);
            send(iq);
        }
        return true;
    }

    if (ns.isEmpty()) {
        const QDomElement time = e.firstChildElement(QStringLiteral("time"));
        if (time.isNull() || time.namespaceURI() != QLatin1String("urn:xmpp:time"))
            return false;
        QDomElement iq = createIQ(d, QStringLiteral("result"), from, reqId);
        QDomElement answer = d.createElementNS(QStringLiteral("urn:xmpp:time"), QStringLiteral("time"));
        answer.appendChild(textTag(d, QStringLiteral("tzo"), formatZoneOffset(localUtcOffsetMinutes())));
        QString utc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        if (!utc.endsWith(QLatin1Char('Z')))
            utc += QLatin1Char('Z');
        answer.appendChild(textTag(d, QStringLiteral("utc"), utc));
        iq.appendChild(answer);
        send(iq);
        return true;
    }

    return false;
}

} // namespace XMPP
