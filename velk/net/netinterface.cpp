/*
 * Turns the tracker thread's interface list into announcements and handle invalidations for each
 * manager. A notice from the worker thread is delivered to the manager's private object in the
 * manager's own thread, where it queues one update; that update compares a new snapshot with the
 * last known list, invalidates handles first and then announces ids. A handle is listed with its
 * manager only while it is valid, and the manager clears that flag when it dies. Slots may delete
 * handles or the manager during any signal, so the code rechecks both after emitting.
 */
#include "netinterface.h"

#include "nettracker_p.h"

#include <QtCore/QPointer>

namespace XMPP {

class NetInterfacePrivate {
public:
    NetInterface *q = nullptr;
    // Turns null when the manager is destroyed, so a handle can test it before reaching for the
    // list.
    QPointer<NetInterfaceManager> manager;
    // While true, the handle is listed in the manager's handles; flag and list entry must change
    // together.
    bool valid = false;
    QString id;
};

class NetInterfaceManagerPrivate : public QObject {
    Q_OBJECT
public:
    explicit NetInterfaceManagerPrivate(NetInterfaceManager *manager)
        : QObject(manager)
        , q(manager)
    {
    }

    // The caller has already matched the ids. Address lists compare in order, so the same
    // addresses in a different order count as a change.
    static bool sameRecord(
        const NetInterfaceProvider::InterfaceRecord &a, const NetInterfaceProvider::InterfaceRecord &b)
    {
        return a.name == b.name && a.loopback == b.loopback && a.addresses == b.addresses;
    }

    // The result points into known and is good only until known is next replaced.
    const NetInterfaceProvider::InterfaceRecord *find(const QString &id) const
    {
        for (const NetInterfaceProvider::InterfaceRecord &record : known) {
            if (record.id == id)
                return &record;
        }
        return nullptr;
    }

    void refresh()
    {
        // A changed interface is reported as gone and then as available again. With a and b known
        // and a snapshot of a changed b and a new c, gone becomes a, b and here becomes b, c.
        const QList<NetInterfaceProvider::InterfaceRecord> snapshot = thread->snapshot();
        QStringList gone;
        QStringList here;
        for (const NetInterfaceProvider::InterfaceRecord &old : std::as_const(known)) {
            const NetInterfaceProvider::InterfaceRecord *now = nullptr;
            for (const NetInterfaceProvider::InterfaceRecord &record : snapshot) {
                if (record.id == old.id) {
                    now = &record;
                    break;
                }
            }
            if (!now) {
                gone.append(old.id);
            } else if (!sameRecord(old, *now)) {
                gone.append(old.id);
                here.append(old.id);
            }
        }
        for (const NetInterfaceProvider::InterfaceRecord &record : snapshot) {
            if (!find(record.id))
                here.append(record.id);
        }
        // Replaced after the comparison, which needs the old list, but before any signal, so a
        // slot that builds a NetInterface for an announced id finds it.
        known = snapshot;

        QPointer<NetInterfaceManager> self(q);
        for (const QString &id : std::as_const(gone)) {
            // Slots may delete handles while this loop runs. It walks a copy and looks each
            // pointer up in the live list before dereferencing it.
            const QList<NetInterface *> copy = handles;
            for (NetInterface *handle : copy) {
                if (!handles.contains(handle) || handle->d->id != id || !handle->d->valid)
                    continue;
                // Invalidated and unlisted before the signal, so a slot sees isValid() as false
                // and may delete the handle.
                handle->d->valid = false;
                if (handle->d->manager)
                    handle->d->manager->d->handles.removeOne(handle);
                emit handle->unavailable();
                // This object is a child of the manager, so once the manager is gone no member may
                // be touched.
                if (!self)
                    return;
            }
        }
        for (const QString &id : std::as_const(here)) {
            emit q->interfaceAvailable(id);
            if (!self)
                return;
        }
    }

public slots:
    void tracker_updated()
    {
        // A burst of notices leads to one refresh.
        if (updatePending)
            return;
        updatePending = true;
        // The method is looked up by name, so update() must stay a slot or otherwise invokable.
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
    }

    void update()
    {
        // Cleared before the refresh, so a notice delivered while its signals are being handled
        // still queues another pass.
        updatePending = false;
        refresh();
    }

public:
    NetInterfaceManager *q;
    QList<NetInterfaceProvider::InterfaceRecord> known;
    QList<NetInterface *> handles;
    NetTrackerThread *thread = nullptr;
    bool updatePending = false;
};

// Validity is decided here once: a handle made for an unknown id stays invalid even if that
// interface appears later.
NetInterface::NetInterface(const QString &id, NetInterfaceManager *manager)
    : QObject(manager)
    , d(new NetInterfacePrivate)
{
    d->q = this;
    d->manager = manager;
    d->id = id;
    if (manager && manager->d->find(id)) {
        d->valid = true;
        manager->d->handles.append(this);
    }
}

NetInterface::~NetInterface()
{
    if (d->valid && d->manager)
        d->manager->d->handles.removeOne(this);
    delete d;
}

bool NetInterface::isValid() const
{
    return d->valid;
}

QString NetInterface::id() const
{
    return d->id;
}

NetInterfaceManager::NetInterfaceManager(QObject *parent)
    : QObject(parent)
    , d(new NetInterfaceManagerPrivate(this))
{
    // The known list stays empty until the queued first update runs, so right after construction
    // interfaces() is empty and new handles are invalid.
    d->thread = NetTrackerThread::acquire();
    connect(d->thread, &NetTrackerThread::updated, d, &NetInterfaceManagerPrivate::tracker_updated);
    // The first refresh announces every interface.
    d->tracker_updated();
}

NetInterfaceManager::~NetInterfaceManager()
{
    disconnect(d->thread, nullptr, d, nullptr);
    // May delete the thread object, so d->thread must not be used after this.
    d->thread->release();
    // The remaining handles are children and die after this body. Clearing the flag keeps their
    // destructors away from the manager's list; no unavailable() is emitted.
    for (NetInterface *handle : std::as_const(d->handles))
        handle->d->valid = false;
}

QStringList NetInterfaceManager::interfaces() const
{
    QStringList ids;
    for (const NetInterfaceProvider::InterfaceRecord &record : std::as_const(d->known))
        ids.append(record.id);
    return ids;
}

QString NetInterfaceManager::interfaceForAddress(const QHostAddress &address) const
{
    for (const NetInterfaceProvider::InterfaceRecord &record : std::as_const(d->known)) {
        for (const QHostAddress &a : record.addresses) {
            // Strict comparison keeps the families apart: an IPv4-mapped IPv6 address does not
            // match its plain IPv4 form.
            if (a.isEqual(address, QHostAddress::StrictConversion))
                return record.id;
        }
    }
    return QString();
}

class NetAvailability::Private {
public:
    NetAvailability *q = nullptr;
};

NetAvailability::NetAvailability(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->q = this;
}

NetAvailability::~NetAvailability()
{
    delete d;
}

} // namespace XMPP

#include "netinterface.moc"
