/*
 * Asks the user's own server for external services, or for credentials to particular ones.
 * getServices() or getCredentials() selects the mode before the task starts; onGo() builds the
 * matching request and take() reads the matching reply. Both methods derive the mode from the id
 * set, so it must not change in between.
 */
#include "jt_externalservicediscovery.h"

#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

static const QString extdiscoNS = QStringLiteral("urn:xmpp:extdisco:2");

class JT_ExternalServiceDiscovery::Private {
public:
    // Null or empty means a service list is wanted; otherwise these are the services whose
    // credentials are requested.
    QSharedPointer<QSet<ExternalServiceId>> ids;
    QString type;
    ExternalServiceList services;
};

JT_ExternalServiceDiscovery::JT_ExternalServiceDiscovery(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_ExternalServiceDiscovery::~JT_ExternalServiceDiscovery()
{
    delete d;
}

void JT_ExternalServiceDiscovery::getServices(const QString &type)
{
    d->type = type;
    // Clears an earlier credentials request, which would otherwise take precedence over the type.
    d->ids.reset();
}

void JT_ExternalServiceDiscovery::getCredentials(const QSet<ExternalServiceId> &ids)
{
    d->ids = QSharedPointer<QSet<ExternalServiceId>>::create(ids);
}

const ExternalServiceList &JT_ExternalServiceDiscovery::services() const
{
    return d->services;
}

void JT_ExternalServiceDiscovery::onGo()
{
    // An empty set counts as no set, so the request then falls back to the service list.
    const bool creds = d->ids && !d->ids->isEmpty();
    QDomElement iq = createIQ(*doc(), QStringLiteral("get"), Jid(client()->jid().domain()), id());
    QDomElement q
        = doc()->createElementNS(extdiscoNS, creds ? QStringLiteral("credentials") : QStringLiteral("services"));
    if (creds) {
        for (const ExternalServiceId &sid : std::as_const(*d->ids)) {
            QDomElement s = doc()->createElementNS(extdiscoNS, QStringLiteral("service"));
            s.setAttribute(QStringLiteral("host"), sid.host);
            s.setAttribute(QStringLiteral("type"), sid.type);
            // Port 0 means unspecified and is left out of the request.
            if (sid.port)
                s.setAttribute(QStringLiteral("port"), QString::number(sid.port));
            q.appendChild(s);
        }
    } else if (!d->type.isEmpty()) {
        // The type filter applies only to a service list; without it the request names no type.
        q.setAttribute(QStringLiteral("type"), d->type);
    }
    iq.appendChild(q);
    send(iq);
}

bool JT_ExternalServiceDiscovery::take(const QDomElement &e)
{
    if (!isReplyFor(e, Jid(client()->jid().domain()), id()))
        return false;

    if (e.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(e);
        return true;
    }
    // The same test as in onGo(), since the reply's element is named after the mode that was
    // requested.
    const bool creds = d->ids && !d->ids->isEmpty();
    const QDomElement q = e.firstChildElement(creds ? QStringLiteral("credentials") : QStringLiteral("services"));
    if (q.isNull() || q.namespaceURI() != extdiscoNS) {
        setError(0, QStringLiteral("invalid namespace"));
        return true;
    }
    for (QDomElement s = q.firstChildElement(QStringLiteral("service")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("service"))) {
        auto service = ExternalService::Ptr::create();
        // An entry that does not parse is skipped and the rest are kept, so the task can succeed
        // with fewer services than the reply listed, or with none.
        if (service->parse(s, creds, false))
            d->services.append(service);
    }
    setSuccess();
    return true;
}

} // namespace XMPP
