#pragma once

#include "sxemanager.h"
#include "sxesession.h"

#include <QtCore/QList>
#include <QtCore/QScopedPointer>

// Two sessions of one document wired back to back without a server: the payloads each
// side sends wait in its outbox until the test delivers them, in order, to the other.
class SxePair {
public:
    explicit SxePair(const QDomDocument &initial);

    SxeSession *a() const { return a_; }
    SxeSession *b() const { return b_; }
    QList<QDomElement> &outbox(SxeSession *from) { return from == a_ ? fromA : fromB; }
    // Delivers up to count payloads that one side sent (all with -1); how many went.
    int deliver(SxeSession *from, int count = -1);
    void deliverAll();

    QList<QDomElement> fromA;
    QList<QDomElement> fromB;

private:
    QScopedPointer<SxeManager> managerA;
    QScopedPointer<SxeManager> managerB;
    SxeSession *a_;
    SxeSession *b_;
};
