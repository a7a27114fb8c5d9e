#pragma once

#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class KivAccount;

// The unread events of one account, in arrival order. The file that keeps them across
// restarts comes with event routing.
class EventQueue : public QObject {
    Q_OBJECT

public:
    explicit EventQueue(KivAccount *account);

    KivAccount *account() const { return account_; }
    int count() const { return events.size(); }
    bool isEmpty() const { return events.isEmpty(); }
    void enqueue(const KivEvent::Ptr &event);
    void dequeue(const KivEvent::Ptr &event);
    void clear();
    // Drops every event from that JID, whatever its resource.
    void clear(const XMPP::Jid &jid);
    // The first queued event from that JID (resource compared), or null.
    KivEvent::Ptr peek(const XMPP::Jid &jid) const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

signals:
    void queueChanged();

private:
    KivAccount *account_;
    QList<KivEvent::Ptr> events;
    bool enabled_ = false;
};
