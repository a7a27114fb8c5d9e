#pragma once

#include "jid.h"
#include "task.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomElement>

// Asks an entity when it was last active ("jabber:iq:last"): a server answers for an
// offline contact's bare JID, a client for its own idle time.
class LastActivityTask : public XMPP::Task {
    Q_OBJECT

public:
    LastActivityTask(const XMPP::Jid &jid, XMPP::Task *parent);
    ~LastActivityTask() override;

    const XMPP::Jid &jid() const { return jid_; }
    // Invalid when the answer gave no usable number of seconds.
    const QDateTime &time() const { return time_; }
    const QString &status() const { return status_; }

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

protected:
    void onGo() override;

private:
    QDomElement request;
    XMPP::Jid jid_;
    QDateTime time_;
    QString status_;
};
