#pragma once

#include "netinterfaceprovider.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

namespace XMPP {

// Owns the interface provider on the worker thread and keeps its non-loopback list.
class NetTracker : public QObject {
    Q_OBJECT
public:
    NetTracker();
    ~NetTracker() override;

    QList<NetInterfaceProvider::InterfaceRecord> snapshot();
    static QList<NetInterfaceProvider::InterfaceRecord> withoutLoopback(
        const QList<NetInterfaceProvider::InterfaceRecord> &list);

signals:
    void updated();

private slots:
    void c_updated();

private:
    QMutex m_mutex;
    NetInterfaceProvider *m_provider = nullptr;
    QList<NetInterfaceProvider::InterfaceRecord> m_interfaces;
};

// The one worker thread that all interface managers share.
class NetTrackerThread : public QThread {
    Q_OBJECT
public:
    static NetTrackerThread *acquire();
    void release();

    QList<NetInterfaceProvider::InterfaceRecord> snapshot();
    // Runs on the worker thread; for tests that stand in for a provider notice.
    NetTracker *tracker() const { return m_tracker; }

signals:
    // Emitted on the worker thread.
    void updated();

protected:
    void run() override;

private:
    NetTrackerThread() = default;
    ~NetTrackerThread() override = default;

    QWaitCondition m_startCondition;
    QMutex *m_startMutex = nullptr;
    NetTracker *m_tracker = nullptr;
    int m_users = 0;
};

} // namespace XMPP
