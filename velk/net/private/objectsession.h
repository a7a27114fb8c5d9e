#pragma once

#include <QtCore/QObject>

namespace XMPP {

class ObjectSessionPrivate;
class ObjectSessionWatcherPrivate;

// Queues calls of an object's own methods for later passes of the event loop, and
// drops them all at once on reset().
class ObjectSession : public QObject {
    Q_OBJECT
public:
    explicit ObjectSession(QObject *parent = nullptr);
    ~ObjectSession() override;

    // Copies the arguments now; the call runs in a later pass of the event loop.
    void defer(QObject *obj, const char *method, QGenericArgument val0 = QGenericArgument(),
        QGenericArgument val1 = QGenericArgument(), QGenericArgument val2 = QGenericArgument(),
        QGenericArgument val3 = QGenericArgument(), QGenericArgument val4 = QGenericArgument(),
        QGenericArgument val5 = QGenericArgument(), QGenericArgument val6 = QGenericArgument(),
        QGenericArgument val7 = QGenericArgument(), QGenericArgument val8 = QGenericArgument(),
        QGenericArgument val9 = QGenericArgument());

    // As defer(), unless the same method of the same object is already pending.
    void deferExclusive(QObject *obj, const char *method, QGenericArgument val0 = QGenericArgument(),
        QGenericArgument val1 = QGenericArgument(), QGenericArgument val2 = QGenericArgument(),
        QGenericArgument val3 = QGenericArgument(), QGenericArgument val4 = QGenericArgument(),
        QGenericArgument val5 = QGenericArgument(), QGenericArgument val6 = QGenericArgument(),
        QGenericArgument val7 = QGenericArgument(), QGenericArgument val8 = QGenericArgument(),
        QGenericArgument val9 = QGenericArgument());

    // Drops every pending call and invalidates every watcher.
    void reset();

private:
    friend class ObjectSessionPrivate;
    friend class ObjectSessionWatcher;
    ObjectSessionPrivate *d;
};

// Tells code that has just emitted a signal whether its session survived it.
class ObjectSessionWatcher {
public:
    explicit ObjectSessionWatcher(ObjectSession *session);
    ~ObjectSessionWatcher();
    ObjectSessionWatcher(const ObjectSessionWatcher &) = delete;
    ObjectSessionWatcher &operator=(const ObjectSessionWatcher &) = delete;

    bool isValid() const;

private:
    friend class ObjectSessionPrivate;
    ObjectSessionWatcherPrivate *d;
};

} // namespace XMPP
