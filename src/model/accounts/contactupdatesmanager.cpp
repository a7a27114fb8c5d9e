/*
 * Queues reports about contacts and works them off in order from a zero-interval timer, dropping
 * subscription requests from the account's event queue and, for blocked or deauthorized contacts,
 * entries that are not in the list. contactRemoved() bypasses the queue and acts directly.
 */
#include "contactupdatesmanager.h"

#include "eventqueue.h"
#include "kivaccount.h"
#include "kivevent.h"

#include <QtCore/QTimer>

ContactUpdatesManager::ContactUpdatesManager(QObject *parent)
    : QObject(parent)
    , timer_(new QTimer(this))
{
    // Not single-shot: it fires on each pass of the event loop until update() stops it.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &ContactUpdatesManager::update);
}

ContactUpdatesManager::~ContactUpdatesManager() = default;

void ContactUpdatesManager::contactBlocked(KivAccount *account, const XMPP::Jid &jid)
{
    append(ContactUpdateAction::ContactBlocked, account, jid);
}

void ContactUpdatesManager::contactAuthorized(KivAccount *account, const XMPP::Jid &jid)
{
    append(ContactUpdateAction::ContactAuthorized, account, jid);
}

void ContactUpdatesManager::contactDeauthorized(KivAccount *account, const XMPP::Jid &jid)
{
    append(ContactUpdateAction::ContactDeauthorized, account, jid);
}

// Also drops the contact's waiting messages, whichever resource sent them; other kinds of event
// stay queued.
void ContactUpdatesManager::contactRemoved(KivAccount *account, const XMPP::Jid &jid)
{
    removeAuthRequests(account, jid, true);
    if (!account)
        return;
    EventQueue *queue = account->eventQueue();
    for (const auto &entry : queue->eventsFor(jid, false)) {
        if (entry.second->type() == KivEvent::Message)
            queue->dequeue(entry.second);
    }
}

void ContactUpdatesManager::append(int kind, KivAccount *account, const XMPP::Jid &jid)
{
    // The account is held in a QPointer, so a report may outlive it. Reports made before the timer
    // fires share one update().
    updates_.append(ContactUpdateAction { kind, account, jid });
    timer_->start();
}

void ContactUpdatesManager::removeAuthRequests(KivAccount *account, const XMPP::Jid &jid, bool deny)
{
    if (!account)
        return;
    EventQueue *queue = account->eventQueue();
    bool denied = false;
    // eventsFor() returns a separate list holding its own pointers, so dequeuing inside the loop
    // upsets neither the iteration nor the event in hand. With deny set, three queued requests
    // give one dj_deny() and three removals.
    for (const auto &entry : queue->eventsFor(jid, false)) {
        const KivEvent::Ptr &event = entry.second;
        if (event->type() != KivEvent::Auth
            || static_cast<const AuthEvent *>(event.data())->authType() != QLatin1String("subscribe"))
            continue;
        // Several queued requests of one contact get one answer.
        if (deny && !denied) {
            account->dj_deny(jid);
            denied = true;
        }
        queue->dequeue(event);
    }
}

// The account must not be null; update() checks that first.
void ContactUpdatesManager::removeNotInList(KivAccount *account, const XMPP::Jid &jid)
{
    QList<XMPP::Jid> strangers;
    for (const UserListItem *item : account->contactsMatching(jid)) {
        if (!item->inList())
            strangers.append(item->jid());
    }
    // Collected first: removing changes the account's records.
    for (const XMPP::Jid &stranger : std::as_const(strangers))
        account->actionRemove(stranger);
}

void ContactUpdatesManager::update()
{
    while (!updates_.isEmpty()) {
        // Taken off the list before it is handled, so it cannot run twice, and a report added
        // meanwhile is picked up by this same loop.
        const ContactUpdateAction action = updates_.takeFirst();
        KivAccount *account = action.account;
        // The account was deleted after the report was made.
        if (!account)
            continue;
        switch (action.kind) {
        case ContactUpdateAction::ContactBlocked:
            removeAuthRequests(account, action.jid, true);
            removeNotInList(account, action.jid);
            break;
        case ContactUpdateAction::ContactAuthorized:
            removeAuthRequests(account, action.jid, false);
            break;
        case ContactUpdateAction::ContactDeauthorized:
            removeAuthRequests(account, action.jid, false);
            removeNotInList(account, action.jid);
            break;
        }
    }
    timer_->stop();
}
