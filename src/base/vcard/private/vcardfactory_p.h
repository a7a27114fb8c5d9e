#pragma once

#include "vcardfactory.h"
#include "vcardloaderclock.h"
#include "vcardrequest.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

// The store's own pace: a repeating timer.
class VCardTimerClock : public VCardLoaderClock {
    Q_OBJECT

public:
    explicit VCardTimerClock(QObject *parent);

    void start() override { timer.start(); }
    void stop() override { timer.stop(); }
    bool isActive() const override { return timer.isActive(); }
    void setInterval(int ms) { timer.setInterval(ms); }
    int interval() const { return timer.interval(); }

private:
    QTimer timer;
};

// The queue of card fetches: new requests go to its head, photo checks to its tail, and
// one request starts per tick of a clock that runs only while requests wait.
class VCardFactory::QueuedLoader : public QObject {
    Q_OBJECT

public:
    enum Position { Head, Tail };

    explicit QueuedLoader(QObject *parent);

    // Files a request for the JID (bare unless Occupant), or merges into the one that
    // waits or runs for the same JID text; at the Tail (a photo check) only into one
    // that still waits.
    VCardRequest *file(VCardSession *account, const XMPP::Jid &jid, VCardFactory::Flags flags, Position position);

    // The JIDs waiting, head first.
    QStringList queuedJids() const;
    QList<VCardRequest *> pending() const { return queue; }
    // The pace of the store's own timer.
    void setInterval(int ms) { ownClock->setInterval(ms); }
    int interval() const { return ownClock->interval(); }
    bool isTicking() const { return clock()->isActive(); }
    void setClock(VCardLoaderClock *clock);

signals:
    void vcardReceived(const VCardRequest *request);

private:
    void tick();
    void forget(VCardRequest *request);
    VCardLoaderClock *clock() const { return givenClock ? givenClock.data() : ownClock; }

    QList<VCardRequest *> queue;
    QHash<QString, VCardRequest *> requests;
    VCardTimerClock *ownClock;
    QPointer<VCardLoaderClock> givenClock;
    QMetaObject::Connection givenTicks;
};

// What the store's tests look at and change: the memory cache, the loader's pace, and a
// store that forgets its memory as at a new start of the program.
class VCardFactoryTestAccess {
public:
    static QStringList recentJids(const VCardFactory *factory) { return factory->recentJids; }
    static QStringList occupantNicks(const VCardFactory *factory, const QString &room)
    {
        return factory->occupantOrder.value(room);
    }
    static void forgetMemory(VCardFactory *factory)
    {
        factory->recentJids.clear();
        factory->cards.clear();
        factory->occupantCards.clear();
        factory->occupantOrder.clear();
    }
    static VCardFactory::QueuedLoader *loader(const VCardFactory *factory) { return factory->loader; }
    static QList<VCardSession *> requesters(const VCardRequest *request)
    {
        QList<VCardSession *> sessions;
        for (const VCardRequest::Requester &requester : request->requesters)
            sessions.append(requester.session);
        return sessions;
    }
};
