#include "servicebrowser.h"
#include "servicebrowser_p.h"

#include "namemanager.h"

namespace XMPP {

ServiceBrowser::ServiceBrowser(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->browser = this;
}

ServiceBrowser::~ServiceBrowser()
{
    stop();
    delete d;
}

void ServiceBrowser::start(const QString &type, const QString &domain)
{
    stop();
    NameManager::instance()->browse_start(d, type, domain);
}

void ServiceBrowser::stop()
{
    // An idle browser must not create a manager just to stop nothing.
    if (!d->active)
        return;
    NameManager::instance()->browse_stop(d);
}

} // namespace XMPP
