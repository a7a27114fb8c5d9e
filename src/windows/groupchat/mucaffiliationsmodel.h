#pragma once

#include "mucitem.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtGui/QStandardItemModel>

// A room's four affiliation lists (owners, administrators, members, banned) as one tree
// of groups and entries, which remembers what the server sent so that the edits can be
// turned into the items to send back.
class MUCAffiliationsModel : public QStandardItemModel {
    Q_OBJECT

public:
    MUCAffiliationsModel();

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    void resetAffiliationLists();
    void setAffiliationListEnabled(XMPP::MUCItem::Affiliation affiliation, bool enabled = true);
    void addItems(const QList<XMPP::MUCItem> &items);
    // The entries added, moved or removed since the lists arrived, each with its new
    // affiliation (none for a removed one).
    QList<XMPP::MUCItem> changes() const;

    // The group row of the affiliation; invalid for one without a list.
    QModelIndex affiliationListIndex(XMPP::MUCItem::Affiliation affiliation) const;
    XMPP::MUCItem::Affiliation indexToAffiliation(int groupRow) const;

private:
    void resetAffiliationList(XMPP::MUCItem::Affiliation affiliation);

    QMap<int, bool> enabledGroups;
    QList<XMPP::MUCItem> receivedItems;
};
