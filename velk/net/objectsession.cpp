/*
 * Defers method calls to later turns of the event loop, in the order queued, and lets callers
 * detect that a session was reset or destroyed meanwhile. Arguments are copied into a PendingCall,
 * and a zero-interval single-shot timer runs one call per timeout, restarting while more wait.
 * Resetting or destroying the session drops the queued calls and invalidates its watchers. Targets
 * are plain pointers, so a target must outlive its queued calls or the session must be reset
 * first.
 */
#include "objectsession.h"

#include <QtCore/QMetaType>
#include <QtCore/QTimer>

namespace XMPP {

// Owned by the watcher but also listed by the session, which nulls the pointer on reset or
// destruction.
class ObjectSessionWatcherPrivate {
public:
    ObjectSession *session = nullptr;
};

class ObjectSessionPrivate : public QObject {
    Q_OBJECT
public:
    // Owns its argument copies and frees them in the destructor. Copying a PendingCall would free
    // them twice, so the queue holds pointers.
    struct PendingCall {
        struct Argument {
            QMetaType type;
            void *value;
        };

        QObject *target = nullptr;
        QByteArray method;
        QList<Argument> args;

        ~PendingCall()
        {
            for (const Argument &arg : std::as_const(args))
                arg.type.destroy(arg.value);
        }
    };

    explicit ObjectSessionPrivate(ObjectSession *session)
        : QObject(session)
        , session(session)
        , callTrigger(new QTimer(this))
    {
        callTrigger->setSingleShot(true);
        callTrigger->setInterval(0);
        connect(callTrigger, &QTimer::timeout, this, &ObjectSessionPrivate::doCall);
    }

    ~ObjectSessionPrivate() override
    {
        invalidateWatchers();
        // The trigger may be the very sender whose timeout is being handled.
        callTrigger->disconnect(this);
        // Without a parent the timer is not deleted along with this object, and deleteLater()
        // frees it after its signal has returned.
        callTrigger->setParent(nullptr);
        callTrigger->deleteLater();
        qDeleteAll(pendingCalls);
    }

    void invalidateWatchers()
    {
        for (ObjectSessionWatcherPrivate *watcher : std::as_const(watchers))
            watcher->session = nullptr;
        watchers.clear();
    }

    void queue(QObject *obj, const char *method, const QGenericArgument *args)
    {
        auto *call = new PendingCall;
        call->target = obj;
        call->method = method;
        // The first nameless argument ends the list. With a single Q_ARG(int, 5), slot 0 is named
        // "int", slot 1 has no name, and one value is stored.
        for (int i = 0; i < 10 && args[i].name(); ++i) {
            const QMetaType type = QMetaType::fromName(args[i].name());
            if (!type.isValid()) {
                // One unknown type voids the whole argument list.
                for (const PendingCall::Argument &arg : std::as_const(call->args))
                    arg.type.destroy(arg.value);
                // Emptied because ~PendingCall would otherwise destroy the same values again.
                call->args.clear();
                break;
            }
            // Makes a copy, so the caller's values need not live beyond the defer call.
            call->args += PendingCall::Argument { type, type.create(args[i].data()) };
        }
        pendingCalls += call;
        if (!callTrigger->isActive())
            callTrigger->start();
    }

    bool isPending(QObject *obj, const char *method) const
    {
        for (const PendingCall *call : pendingCalls) {
            if (call->target == obj && call->method == method)
                return true;
        }
        return false;
    }

    ObjectSession *session;
    QList<PendingCall *> pendingCalls;
    QTimer *callTrigger;
    QList<ObjectSessionWatcherPrivate *> watchers;

private slots:
    void doCall()
    {
        // The timer is active only while calls are queued, so there is one to take. Taking it
        // first means that the running method no longer counts as pending and may defer itself
        // again.
        PendingCall *call = pendingCalls.takeFirst();
        // Restarted before the call, because the invoked method may delete the session and this
        // object with it; after the call only locals are used.
        if (!pendingCalls.isEmpty())
            callTrigger->start();

        QGenericArgument args[10];
        for (int i = 0; i < call->args.size(); ++i)
            args[i] = QGenericArgument(call->args.at(i).type.name(), call->args.at(i).value);

        const bool ok = QMetaObject::invokeMethod(call->target, call->method.constData(), Qt::DirectConnection, args[0],
            args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9]);
        // A failed lookup, such as a wrong name or mismatched arguments, ends the process.
        if (!ok)
            qFatal(
                "ObjectSession: cannot call %s::%s", call->target->metaObject()->className(), call->method.constData());
        // Already out of the queue, so neither reset() nor the destructor frees it as well.
        delete call;
    }
};

ObjectSession::ObjectSession(QObject *parent)
    : QObject(parent)
    , d(new ObjectSessionPrivate(this))
{
}

ObjectSession::~ObjectSession()
{
    delete d;
}

void ObjectSession::defer(QObject *obj, const char *method, QGenericArgument val0, QGenericArgument val1,
    QGenericArgument val2, QGenericArgument val3, QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
    QGenericArgument val7, QGenericArgument val8, QGenericArgument val9)
{
    const QGenericArgument args[10] = { val0, val1, val2, val3, val4, val5, val6, val7, val8, val9 };
    d->queue(obj, method, args);
}

// Only target and method name are compared. Deferring the same method with 1 and then with 2 runs
// it once, with 1.
void ObjectSession::deferExclusive(QObject *obj, const char *method, QGenericArgument val0, QGenericArgument val1,
    QGenericArgument val2, QGenericArgument val3, QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
    QGenericArgument val7, QGenericArgument val8, QGenericArgument val9)
{
    if (d->isPending(obj, method))
        return;
    const QGenericArgument args[10] = { val0, val1, val2, val3, val4, val5, val6, val7, val8, val9 };
    d->queue(obj, method, args);
}

// A call that is already running has left the queue and completes. The session stays usable, but
// old watchers remain invalid.
void ObjectSession::reset()
{
    d->invalidateWatchers();
    d->callTrigger->stop();
    qDeleteAll(d->pendingCalls);
    d->pendingCalls.clear();
}

ObjectSessionWatcher::ObjectSessionWatcher(ObjectSession *session)
    : d(new ObjectSessionWatcherPrivate)
{
    // A null session is allowed and gives a watcher that is never valid.
    d->session = session;
    if (session)
        session->d->watchers += d;
}

ObjectSessionWatcher::~ObjectSessionWatcher()
{
    // A null pointer means the session has already dropped this entry or never had it.
    if (d->session)
        d->session->d->watchers.removeAll(d);
    delete d;
}

bool ObjectSessionWatcher::isValid() const
{
    return d->session != nullptr;
}

} // namespace XMPP

#include "objectsession.moc"
