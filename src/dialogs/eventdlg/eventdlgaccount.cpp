/*
 * Builds a reading window for one contact and ties it to the account: the user's answers leave the
 * window as signals and end in account calls, while contact updates travel the other way. A
 * request for the next event is served from the account's event queue.
 */
#include "eventdlgaccount.h"

#include "eventdlg.h"
#include "eventicon.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "userlistitem.h"

#include <QtCore/QPointer>

EventDlg *createEventDlg(KivAccount *account, const XMPP::Jid &jid)
{
    auto *dialog = new EventDlg(jid, account, true);
    QPointer<KivAccount> guarded(account);
    // With the account as context object, Qt drops the connection when either end is destroyed, so
    // the lambda never runs with a dead pointer.
    QObject::connect(dialog, &EventDlg::aReadNext, account,
        [dialog, account](const XMPP::Jid &next) { showNextEvent(dialog, account, next); });
    QObject::connect(
        dialog, &EventDlg::aAuth, account, [account](const XMPP::Jid &from) { account->dj_addAuth(from); });
    QObject::connect(dialog, &EventDlg::aDeny, account, [account](const XMPP::Jid &from) { account->dj_deny(from); });
    QObject::connect(dialog, &EventDlg::aHttpConfirm, account, &KivAccount::dj_confirmHttpAuth);
    QObject::connect(dialog, &EventDlg::aHttpDeny, account, &KivAccount::dj_denyHttpAuth);
    QObject::connect(dialog, &EventDlg::aReply, account,
        qOverload<const XMPP::Jid &, const QString &, const QString &, const QString &>(&KivAccount::dj_replyMessage));
    QObject::connect(dialog, &EventDlg::aRosterExchange, account, &KivAccount::dj_rosterExchange);
    QObject::connect(dialog, &EventDlg::aFormSubmit, account, &KivAccount::dj_formSubmit);
    QObject::connect(dialog, &EventDlg::aFormCancel, account, &KivAccount::dj_formCancel);
    QObject::connect(
        account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact), dialog, &EventDlg::updateContact);
    return dialog;
}

void showNextEvent(EventDlg *dialog, KivAccount *account, const XMPP::Jid &jid)
{
    EventQueue *queue = account->eventQueue();
    if (!queue)
        return;
    const KivEvent::Ptr event = queue->dequeue(jid, false);
    if (event)
        dialog->updateEvent(event);
    // Looked up after the dequeue, so icon and count describe what is left: with three events
    // queued, one is shown and the count is 2.
    const KivEvent::Ptr next = queue->peek(jid, false);
    dialog->updateReadNext(next ? eventIcon(next) : nullptr, queue->count(jid, false));
}
