#pragma once

#include "historycontacttype.h"
#include "jid.h"
#include "kivevent.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

class AccountRoster;
class AccountState;
class KivAccount;

// The subscription requests from senders outside the roster that wait for the user's
// answer: one row per sender, oldest first. Only the first few are routed as any request
// is, each an event of its own with its contact entry, sound and, when the options want
// it, its window; the others wait in this list alone, so a flood of requests costs one
// row each and opens nothing. None reaches the history before the user grants it.
class StrangerRequests : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { AddressColumn, NickColumn, TimeColumn, ColumnCount };
    enum Role { JidRole = Qt::UserRole + 1 };

    struct Request {
        // Whom the answer goes to (bare, as the contact entry has it) and who sent it.
        XMPP::Jid jid;
        XMPP::Jid from;
        QString nick;
        QDateTime time;
    };

    // Requests that have an event of their own (queued, or shown in their window) at a time.
    static constexpr int queuedAtMost = 3;
    // Requests kept at most; the server offers the ones dropped again at the next login.
    static constexpr int keptAtMost = 10000;

    // The owner is passed on to the events and window look-ups, which name the account;
    // never called.
    StrangerRequests(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent = nullptr);
    ~StrangerRequests() override;

    int count() const { return int(order.size()); }
    bool contains(const XMPP::Jid &jid) const;
    QList<XMPP::Jid> jids() const;
    QString nickOf(const XMPP::Jid &jid) const;

    // Grants (adding each sender to the roster under its nick) or denies the requests of
    // the JIDs given, or of every sender in the list. They leave the list at once.
    void answer(const QList<XMPP::Jid> &jids, bool grant);
    void answerAll(bool grant);

    // Whether the routed event is a subscription request that waits here: from a sender
    // outside the roster and not granted at once by the options.
    bool waitsHere(const KivEvent::Ptr &event, bool fromQueueFile) const;
    // Takes such a request in; true when it is to be routed as any request is.
    bool admit(const KivEvent::Ptr &event);
    // The sender's request was answered: it leaves the list, and when granted it goes to
    // the history as it arrived (never before).
    void answered(const XMPP::Jid &jid, bool granted);
    // On the next turn of the event loop, gives waiting requests an event of their own in
    // place of those that left the queue or their window.
    void scheduleRefill();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The answers, for the roster to carry out: grant adds the sender under its nick.
    void grantRequested(const XMPP::Jid &jid, const QString &nick);
    void denyRequested(const XMPP::Jid &jid);
    // A granted request, as it arrived, for the history.
    void historyEntryWanted(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType);
    // A waiting request's own event, to be queued quietly like one read back from the
    // queue file.
    void ownEventGiven(const KivEvent::Ptr &event);

private:
    // The bare JIDs of the requests whose own event is queued or shown now.
    QSet<QString> withOwnEventNow() const;
    void giveOwnEvent(const Request &request);
    void refill();
    void sendAnswers();
    KivEvent::Ptr eventFor(const Request &request) const;

    AccountState &state;
    AccountRoster &roster;
    KivAccount *const owner;
    // The senders' bare JIDs in the order their requests came, and each one's request.
    QList<QString> order;
    QHash<QString, Request> requests;
    // The requests that were given an event of their own.
    QSet<QString> given;
    // Answers given in a batch, already out of the list, that have not gone out yet.
    struct Answer {
        Request request;
        bool grant;
    };
    QList<Answer> unsent;
    bool sendPending = false;
    bool refillPending = false;
    bool dropReported = false;
};
