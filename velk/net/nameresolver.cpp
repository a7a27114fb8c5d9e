/*
 * Starts and stops a query by handing a fresh Private to the name manager, which then owns it. The
 * manager resets d when the query ends, so a non-null d means a query is running.
 */
#include "nameresolver.h"
#include "nameresolver_p.h"

#include "namemanager.h"

#include <QtCore/QDebug>

namespace XMPP {

NameResolver::NameResolver(QObject *parent)
    : QObject(parent)
{
}

NameResolver::~NameResolver()
{
    stop();
}

void NameResolver::start(const QByteArray &name, NameRecord::Type type, Mode mode)
{
    // Cancels a running query, so its Private is released before d is overwritten.
    stop();
    d = new Private;
    d->resolver = this;
    NameManager::instance()->start_resolve(d, name, NameRecord::dnsQueryType(type), mode == LongLived);
}

void NameResolver::stop()
{
    if (!d)
        return;
    NameManager::instance()->cancel_resolve(d);
}

QDebug operator<<(QDebug dbg, NameResolver::Error e)
{
    static const char *const names[]
        = { "ErrorGeneric", "ErrorNoName", "ErrorTimeout", "ErrorNoLocal", "ErrorNoLongLived" };
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "XMPP::NameResolver::";
    if (int(e) >= 0 && int(e) <= NameResolver::ErrorNoLongLived)
        dbg << names[int(e)];
    return dbg;
}

} // namespace XMPP
