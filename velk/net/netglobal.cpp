#include "netglobal.h"
#include "netglobal_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>
#include <QtNetwork/QHostAddress>

namespace XMPP {

namespace {
NetGlobal *g_netGlobal = nullptr;

QMutex &creationMutex()
{
    static QMutex mutex; // a function-local static is created thread-safely
    return mutex;
}
} // namespace

NetGlobal *NetGlobal::ensure()
{
    QMutexLocker locker(&creationMutex());
    if (!g_netGlobal) {
        qRegisterMetaType<QHostAddress>("QHostAddress");
        g_netGlobal = new NetGlobal;
        qAddPostRoutine(teardownNetGlobal);
    }
    return g_netGlobal;
}

NetGlobal *NetGlobal::instance()
{
    return g_netGlobal;
}

void addNetCleanupRoutine(void (*routine)())
{
    NetGlobal *global = NetGlobal::ensure();
    QMutexLocker locker(&global->mutex);
    global->cleanupRoutines.prepend(routine);
}

QList<VelkNetProvider *> netProviders()
{
    NetGlobal *global = NetGlobal::ensure();
    QMutexLocker locker(&global->mutex);
    global->registry.scan();
    return global->registry.providers();
}

void teardownNetGlobal()
{
    NetGlobal *global = g_netGlobal;
    if (!global)
        return;

    // No lock while a routine runs: it may register further routines, which run next.
    while (!global->cleanupRoutines.isEmpty()) {
        auto routine = global->cleanupRoutines.takeFirst();
        routine();
    }

    // Only now may providers go: the routines above may still hold objects they made.
    global->registry.unload();

    delete global;
    g_netGlobal = nullptr;
}

} // namespace XMPP
