/*
 * Receives service lists pushed by the own server. take() claims an iq of type set whose first
 * child element is services in the urn:xmpp:extdisco:2 namespace, acknowledges it and emits
 * received() with the entries that could be parsed.
 */
#include "jt_pushexternalservice.h"

#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

static const QString pushExtdiscoNS = QStringLiteral("urn:xmpp:extdisco:2");

JT_PushExternalService::JT_PushExternalService(Task *parent)
    : Task(parent)
{
}

bool JT_PushExternalService::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement q = e.firstChildElement();
    if (q.tagName() != QLatin1String("services") || q.namespaceURI() != pushExtdiscoNS)
        return false;
    // Only the own server may change what it offers.
    if (!isReplyFor(e, Jid(client()->host()), QString()))
        return false;

    // Acknowledged before parsing, so the server gets its result even if no entry is usable;
    // received() then carries an empty list.
    send(createIQ(
        *doc(), QStringLiteral("result"), Jid(e.attribute(QStringLiteral("from"))), e.attribute(QStringLiteral("id"))));

    ExternalServiceList services;
    for (QDomElement s = q.firstChildElement(QStringLiteral("service")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("service"))) {
        auto service = ExternalService::Ptr::create();
        if (service->parse(s, false, true))
            services.append(service);
    }
    emit received(services);
    return true;
}

} // namespace XMPP
