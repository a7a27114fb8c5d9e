#include "servicelocalpublisher.h"
#include "servicelocalpublisher_p.h"

#include "namemanager.h"

namespace XMPP {

ServiceLocalPublisher::ServiceLocalPublisher(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->publisher = this;
}

ServiceLocalPublisher::~ServiceLocalPublisher()
{
    cancel();
    delete d;
}

void ServiceLocalPublisher::publish(
    const QString &instance, const QString &type, int port, const QMap<QString, QByteArray> &attributes)
{
    cancel();
    NameManager::instance()->publish_start(d, instance, type, port, attributes);
}

void ServiceLocalPublisher::cancel()
{
    if (!d->active)
        return;
    NameManager::instance()->publish_stop(d);
}

} // namespace XMPP
