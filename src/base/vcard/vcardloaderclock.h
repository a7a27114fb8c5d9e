#pragma once

#include <QtCore/QObject>

// What paces the card store's fetches: it ticks while it runs, and the store starts one
// fetch per tick. The store's own is a 500 ms timer; a test may give one it drives itself.
class VCardLoaderClock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void tick();
};
