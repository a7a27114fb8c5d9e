#pragma once

#include "abstracttreemodel.h"

#include <QtCore/QCollator>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <optional>

class ContactListModel;
class KivAccount;
class KivContact;

// A node of the roster tree: the root, an account, a group or one placement of a contact.
class ContactListItem : public AbstractTreeItem {
public:
    enum Type : quint8 { RootType = 1, AccountType = 2, GroupType = 3, ContactType = 4 };
    enum SpecialGroupType : quint8 {
        General = 0,
        None = 1,
        PrivateMessages = 2,
        Conferences = 3,
        NotInList = 4,
        Transports = 5
    };

    ContactListItem(ContactListModel *model, Type type, SpecialGroupType specialGroupType = None);
    ~ContactListItem() override;

    Type type() const { return type_; }
    SpecialGroupType specialGroupType() const { return specialGroupType_; }
    bool isRoot() const { return type_ == RootType; }
    bool isAccount() const { return type_ == AccountType; }
    bool isGroup() const { return type_ == GroupType; }
    bool isContact() const { return type_ == ContactType; }

    KivAccount *account() const;
    void setAccount(KivAccount *account);
    KivContact *contact() const;
    void setContact(KivContact *contact);
    // Reads again what the item keeps of its contact; after the contact changed.
    void contactChanged();
    // What sorting and filtering read of the contact, as of its last change: the proxies
    // compare thousands of rows, and they learn of a change with its dataChanged().
    const QString &contactName() const { return contactName_; }
    const QString &contactJid() const { return contactJid_; }
    int contactStatusWeight() const { return contactStatusWeight_; }
    ContactListItem *parentItem() const { return static_cast<ContactListItem *>(parent()); }

    QString name() const;
    void setName(const QString &name);
    QString qualifiedName() const;
    // Keys the stored collapsed and hidden state: the qualified name, with special groups
    // under their untranslated names so that the state outlives a change of language.
    QString stateName() const;

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden, bool notify = true);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { editing_ = editing; }
    bool shouldBeVisible() const { return shouldBeVisible_; }
    int totalCount() const { return totalCount_; }
    int onlineCount() const { return onlineCount_; }

    bool isEditable() const;
    bool isRemovable() const;
    bool isDraggable() const;

    ContactListItem *findAccount(KivAccount *account) const;
    ContactListItem *findContact(KivContact *contact) const;
    ContactListItem *findGroup(const QString &name) const;
    ContactListItem *findSpecialGroup(SpecialGroupType type) const;
    QList<ContactListItem *> allDescendants() const;
    QList<KivContact *> allContacts() const;

    bool lessThan(const ContactListItem *other) const;
    // The name in any case as the locale sorts it, made once per name: a sort of a large
    // roster compares keys instead of strings.
    const QCollatorSortKey &sortKey() const;
    // The place the user gave an ordinary group among its siblings; 0 when none.
    int groupRank() const;
    // An account item's place in the contact list's account order; -1 when unknown.
    int accountPosition() const;
    void updateCounters();
    // An account's online contacts are counted again when next asked.
    void forgetOnlineCount() { accountOnlineCount_ = -1; }
    QVariant value(int role) const;

    static int statusWeight(int statusType);
    // The account id that keys stored state and the selection format.
    static QString accountId(const KivAccount *account);

private:
    QString ownAccountId() const;

    ContactListModel *model_;
    Type type_;
    SpecialGroupType specialGroupType_;
    bool editing_ = false;
    // What the flags say of the contact, kept here: a view asks every row's flags on each
    // layout, and reading them from the contact costs a trip through its memory. The
    // model drops the item as soon as its contact goes.
    bool contactEditable_ = false;
    bool contactDraggable_ = false;
    int contactStatusWeight_ = 0;
    QString contactName_;
    QString contactJid_;
    QPointer<KivContact> contact_;
    KivAccount *account_ = nullptr;
    // The account's id, asked once: the account builds its whole record to answer.
    QString accountId_;
    bool expanded_ = true;
    QString name_;
    int totalCount_ = 0;
    int onlineCount_ = 0;
    // Counted over all of the account's contacts, so kept from one commit to the next:
    // the account's row is painted far more often than its contacts change.
    mutable int accountOnlineCount_ = -1;
    bool shouldBeVisible_;
    bool hidden_ = false;
    mutable QString sortKeyName_;
    mutable std::optional<QCollatorSortKey> sortKey_;
};

Q_DECLARE_METATYPE(ContactListItem::Type)
Q_DECLARE_METATYPE(ContactListItem *)
