/*
 * Runs the interface provider on one reference-counted worker thread. The first acquire() starts
 * the thread and blocks until run() has built the tracker, so snapshot() works as soon as it
 * returns. A provider notice refreshes the filtered list on the worker and is passed on from
 * there, while other threads read copies under the tracker's mutex. Each acquire() needs one
 * release(); the last one stops and deletes the thread.
 */
#include "nettracker_p.h"

#include "netglobal.h"
#include "velknetprovider.h"

#include <QtCore/QCoreApplication>

namespace XMPP {

namespace {
NetTrackerThread *g_trackerThread = nullptr;

// Guards g_trackerThread and its user count.
QMutex &trackerMutex()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

NetTracker::NetTracker()
{
    const QList<VelkNetProvider *> providers = netProviders();
    for (VelkNetProvider *provider : providers) {
        m_provider = provider->makeInterfaceProvider();
        if (m_provider)
            break;
    }
    // Without a provider the list stays empty and updated() is never emitted.
    if (!m_provider)
        return;
    connect(m_provider, &NetInterfaceProvider::updated, this, &NetTracker::c_updated);
    m_provider->startWatching();
    m_interfaces = withoutLoopback(m_provider->interfaceList());
}

NetTracker::~NetTracker()
{
    QMutexLocker locker(&m_mutex);
    delete m_provider;
}

QList<NetInterfaceProvider::InterfaceRecord> NetTracker::snapshot()
{
    QMutexLocker locker(&m_mutex);
    return m_interfaces;
}

QList<NetInterfaceProvider::InterfaceRecord> NetTracker::withoutLoopback(
    const QList<NetInterfaceProvider::InterfaceRecord> &list)
{
    QList<NetInterfaceProvider::InterfaceRecord> result;
    for (const NetInterfaceProvider::InterfaceRecord &record : list) {
        if (!record.loopback)
            result.append(record);
    }
    return result;
}

void NetTracker::c_updated()
{
    {
        QMutexLocker locker(&m_mutex);
        m_interfaces = withoutLoopback(m_provider->interfaceList());
    }
    // Emitted after unlocking, because a directly connected slot that calls snapshot() would
    // deadlock on the non-recursive mutex.
    emit updated();
}

NetTrackerThread *NetTrackerThread::acquire()
{
    QMutexLocker locker(&trackerMutex());
    if (!g_trackerThread) {
        auto *thread = new NetTrackerThread;
        if (QCoreApplication::instance())
            thread->moveToThread(QCoreApplication::instance()->thread());
        thread->m_startMutex = new QMutex;
        thread->m_startMutex->lock();
        thread->start(QThread::InheritPriority);
        // The worker can only lock the start mutex once we wait, so its wake-up is never lost.
        thread->m_startCondition.wait(thread->m_startMutex);
        thread->m_startMutex->unlock();
        delete thread->m_startMutex;
        thread->m_startMutex = nullptr;
        g_trackerThread = thread;
    }
    ++g_trackerThread->m_users;
    return g_trackerThread;
}

void NetTrackerThread::release()
{
    QMutexLocker locker(&trackerMutex());
    if (--m_users > 0)
        return;
    exit(0);
    // Waits until run() has deleted the tracker, which snapshot() and the worker use, before the
    // thread object itself goes.
    wait();
    delete this;
    g_trackerThread = nullptr;
}

QList<NetInterfaceProvider::InterfaceRecord> NetTrackerThread::snapshot()
{
    return m_tracker->snapshot();
}

void NetTrackerThread::run()
{
    m_startMutex->lock();
    m_tracker = new NetTracker;
    // The thread object does not live on the thread it runs, so an automatic connection would
    // queue the signal; a direct one re-emits it on the worker at once.
    connect(m_tracker, &NetTracker::updated, this, &NetTrackerThread::updated, Qt::DirectConnection);
    m_startCondition.wakeOne();
    m_startMutex->unlock();

    exec();

    // Deleted here so that the tracker and its provider die on the thread that created them.
    delete m_tracker;
    m_tracker = nullptr;
}

} // namespace XMPP
