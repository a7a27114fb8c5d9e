#pragma once

#include "contactlistmodel.h"

#include <QtCore/QMimeData>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

class ContactListItem;

// The roster selection: accounts, groups and contacts as an XML document, for the
// clipboard and for drag and drop, with a plain-text form alongside.
class ContactListModelSelection : public QMimeData {
    Q_OBJECT
public:
    struct Contact {
        QString jid;
        QString account;
        QString group;
    };

    explicit ContactListModelSelection(const QList<ContactListItem *> &items);
    explicit ContactListModelSelection(const QMimeData *mimeData);

    static QString mimeType();
    const QMimeData *mimeData() const;
    QDomElement rootElement() const;
    bool haveRosterSelection() const;
    QStringList accounts() const;
    QList<Contact> contacts() const;
    QStringList groups() const;

private:
    const QMimeData *source_;
    // Holds the parsed document that the elements handed out point into.
    mutable QDomDocument document_;
};

// The roster model with drag-and-drop: moving or copying contacts between groups.
class ContactListDragModel : public ContactListModel {
    Q_OBJECT
public:
    explicit ContactListDragModel(KivContactList *contactList, QObject *parent = nullptr);

    virtual KivAccount *accountForIndex(const QModelIndex &index) const;
    virtual QString groupNameForIndex(const QModelIndex &index) const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    bool dropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    QModelIndexList indexesForSelectionOrContact(const QMimeData *data, KivContact *contact) const;
    // Puts sibling account rows or ordinary group rows in the given order: the accounts'
    // order in the contact list, or the groups' ranks kept with their accounts.
    bool setSiblingOrder(const QList<ContactListItem *> &items);
    bool acceptsDropAt(const QMimeData *data, const QModelIndex &index) const;

    // The roster groups a contact gets when dropped on a target group; empty target means no group.
    static QStringList droppedGroups(const QStringList &groups, bool noGroups, Qt::DropAction action,
        const QString &fromGroup, const QString &target);
};
