#pragma once

#include "jid.h"
#include "kivevent.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>

class AccountRoster;
class AccountState;

// The offers from senders outside the roster that wait for the user: files (over Jingle
// or stream initiation), calls and whiteboard invitations, one row per offer, oldest
// first. Only the first few are routed as any offer is, each an event of its own with
// its contact entry, sound and, when the options want it, its window; the others wait in
// this list alone, holding their offer and a line of text. The list keeps a bounded
// number; the offers beyond it are declined to their senders at once.
class StrangerOffers : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { FromColumn, OfferColumn, TimeColumn, ColumnCount };
    enum Role { IdRole = Qt::UserRole + 1 };

    // Offers that have an event of their own (queued, or taken into their window) at a time.
    static constexpr int queuedAtMost = 3;
    // Offers kept at most, those with an event of their own included.
    static constexpr int keptAtMost = 100;

    StrangerOffers(AccountState &state, AccountRoster &roster, QObject *parent = nullptr);
    ~StrangerOffers() override;

    int count() const { return int(offers.size()); }
    QList<int> ids() const;
    XMPP::Jid senderOf(int id) const;

    // Whether the routed event is an offer that goes through this list: a file, a call or
    // a whiteboard invitation from a sender outside the roster, as it comes in.
    bool waitsHere(const KivEvent::Ptr &event, bool fromQueueFile) const;
    // Takes such an offer in; true when it is to be routed as any offer is. An offer the
    // list has no room for is declined.
    bool admit(const KivEvent::Ptr &event);

    // Opens the offers' windows, as their events would, or declines them; they leave the
    // list at once.
    void open(const QList<int> &ids);
    void decline(const QList<int> &ids);
    void declineAll();
    // Lets go of every offer without a word: the account goes.
    void forget();

    // An offer whose event left the queue leaves the list at once: opened, its window
    // has it; put away unopened, it is declined.
    void queueChanged();
    // On the next turn of the event loop: offers whose sender withdrew leave the list,
    // and waiting ones get an event of their own in place of those that went.
    void scheduleReview();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // An offer the user opened, for its window to show as its event would.
    void openWanted(const KivEvent::Ptr &event);
    // A waiting offer's own event, to be queued quietly like one read back from the
    // queue file.
    void ownEventGiven(const KivEvent::Ptr &event);
    // An offer's event was taken off the queue by the list.
    void offerLeftQueue();
    // The whiteboard invitation of that id is turned down to its sender.
    void whiteboardInvitationDeclined(int id);

private:
    struct Offer {
        int id = 0;
        KivEvent::Ptr event;
        // The session, transfer or call the offer came with; none for a whiteboard.
        QPointer<QObject> live;
        QString summary;
        bool given = false;
        // Its own event was seen in the queue.
        bool queued = false;
        bool ended = false;
    };

    int rowOf(int id) const;
    void removeRow(int row);
    Offer takeRow(int row);
    // Takes the offer of that id off the list; false when there is none.
    bool takeOffer(int id, Offer &offer);
    int withOwnEventNow() const;
    bool isQueued(const Offer &offer) const;
    // The offer's session, transfer or call, while its event still holds it.
    QObject *heldObject(const Offer &offer) const;
    void watchEnd(Offer &offer);
    void declineToSender(const Offer &offer);
    void dropFromQueue(const Offer &offer);
    // Takes the row of an offer whose event left the queue.
    void leftQueue(int row);
    void review();

    AccountState &state;
    AccountRoster &roster;
    QList<Offer> offers;
    // The sessions, transfers and calls of offers taken into their windows.
    QList<QPointer<QObject>> opened;
    // Offers put away unopened, declined on the next turn of the event loop.
    QList<Offer> putAway;
    int nextId = 1;
    bool reviewPending = false;
    bool dropReported = false;
};
