#pragma once

#include "abstracttreemodel.h"

#include <QtCore/QDateTime>
#include <functional>

class ContactListItem;
class KivAccount;
class KivContact;
class KivContactList;

// The roster as a tree of accounts, groups and contacts, read through roles.
class ContactListModel : public AbstractTreeModel {
    Q_OBJECT
public:
    enum Role {
        ItemKindRole = Qt::UserRole + 0,
        ActivateRole = Qt::UserRole + 1,
        ItemRole = Qt::UserRole + 2,
        AddressRole = Qt::UserRole + 3,
        AvatarIconRole = Qt::UserRole + 4,
        StatusMessageRole = Qt::UserRole + 5,
        StatusKindRole = Qt::UserRole + 6,
        PresenceErrorTextRole = Qt::UserRole + 7,
        TransportRole = Qt::UserRole + 8,
        SeesPresenceRole = Qt::UserRole + 9,
        AwaitingAuthorizationRole = Qt::UserRole + 10,
        AlertingRole = Qt::UserRole + 11,
        AlertIconRole = Qt::UserRole + 12,
        StatusAnimationRole = Qt::UserRole + 13,
        MoodValueRole = Qt::UserRole + 15,
        ActivityValueRole = Qt::UserRole + 16,
        HasGeolocationRole = Qt::UserRole + 17,
        ClientNamesRole = Qt::UserRole + 18,
        HasTuneRole = Qt::UserRole + 19,
        AvatarRole = Qt::UserRole + 20,
        ConferenceRole = Qt::UserRole + 21,
        RoomCountersRole = Qt::UserRole + 22,
        BlockedRole = Qt::UserRole + 23,
        EncryptedRole = Qt::UserRole + 24,
        ExpandedStateRole = Qt::UserRole + 25,
        OnlineCountRole = Qt::UserRole + 28,
        TotalCountRole = Qt::UserRole + 29,
        NameWithCountersRole = Qt::UserRole + 32,
        SecureStreamRole = Qt::UserRole + 33
    };

    // The current time, replaceable so that tests can age a batch.
    using Clock = std::function<QDateTime()>;

    explicit ContactListModel(KivContactList *contactList, QObject *parent = nullptr);
    ~ContactListModel() override;

    virtual KivContactList *contactList() const;

    QString contactSortStyle() const;
    bool showOffline() const;
    bool showHidden() const;
    bool showSelf() const;
    bool showTransports() const;
    bool groupsEnabled() const;
    void setGroupsEnabled(bool enabled);
    bool accountsEnabled() const;
    void setAccountsEnabled(bool enabled);
    // Sets both layout switches and builds the tree once (each setter alone rebuilds).
    void configure(bool accountsEnabled, bool groupsEnabled);

    QModelIndexList indexesForContact(KivContact *contact) const;
    QModelIndex indexForItem(const ContactListItem *item) const;
    ContactListItem *itemForIndex(const QModelIndex &index) const;
    ContactListItem *rootItem() const;
    QModelIndexList contactsFromMimeData(const class QMimeData *data) const;
    void requestInPlaceRename();
    void rebuild();

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Batching: commit this long after the last change, at once when the batch is older than maxBatchAgeMs.
    void setCommitDelay(int ms);
    int commitDelay() const;
    void setClock(const Clock &clock);
    static constexpr int maxBatchAgeMs = 30000;
    // A large batch of new contacts goes in a slice per turn; this model's slices wait
    // until the given model has put its own in, so that the two never fill the same turns.
    void setCommitsAfter(ContactListModel *leader);

signals:
    void showOfflineChanged();
    void showSelfChanged();
    void showTransportsChanged();
    void showHiddenChanged();
    void inPlaceRename();
    void contactSortStyleChanged();

public slots:
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);
    void destroyingContactList();
    void rosterRequestFinished();

public:
    class Private;

private:
    Private *d;
};
