/*
 * Declares the entity time task; call get() before starting it, and read the time and offset only
 * after success.
 */
#pragma once

#include "jid.h"
#include "task.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomElement>

namespace XMPP {

// Asks an entity for its time and zone offset.
class JT_EntityTime : public Task {
public:
    explicit JT_EntityTime(Task *parent);

    void get(const Jid &jid);
    const Jid &jid() const { return target; }
    const QDateTime &dateTime() const { return utc; }
    int timezoneOffset() const { return tzo; }

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    QDomElement iq;
    Jid target;
    QDateTime utc;
    // Also 0 before any reply, so this value alone does not show that the entity is on UTC.
    int tzo = 0;
};

} // namespace XMPP
