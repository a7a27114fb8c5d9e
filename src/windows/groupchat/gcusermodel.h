#pragma once

#include "jid.h"
#include "status.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

class KivAccount;
class Room;

// The occupants of one room as a two-level tree: the role groups Moderators,
// Participants and Visitors, each with its occupants in sort order. It knows only what
// the room it shows tells it.
class GCUserModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { StatusRole = Qt::UserRole, AvatarRole, ClientIconRole, AffiliationIconRole };

    struct Entry {
        QString nick;
        XMPP::Status status;
        QPixmap avatar;
    };
    using EntryPtr = QSharedPointer<Entry>;

    GCUserModel(KivAccount *account, const XMPP::Jid &selfJid, QObject *parent);

    // Lists the room's occupants and follows its changes from now on.
    void showRoom(Room *room);

    void updateEntry(const QString &nick, const XMPP::Status &status);
    void removeEntry(const QString &nick);
    void clear();
    QModelIndex findEntryIndex(const QString &nick) const;
    EntryPtr findEntry(const QString &nick) const;
    EntryPtr selfEntry() const { return self; }
    // The own nick: its entry becomes the self entry, now when it is listed or when it
    // comes in.
    void setSelfNick(const QString &nick);
    QStringList nicks() const;
    bool hasJid(const XMPP::Jid &jid) const;
    void updateAvatar(const QString &nick);
    int occupantCount() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The group a role puts an occupant in: 0 moderators, 1 participants, 2 visitors.
    static int groupOf(const XMPP::Status &status);

public slots:
    void updateAll();

private:
    int insertPosition(int group, const QString &nick, const XMPP::Status &status) const;
    QString entryToolTip(const Entry &entry) const;
    QString clientIconName(const Entry &entry) const;
    QPixmap loadAvatar(const QString &nick) const;
    QModelIndex groupIndex(int group) const { return createIndex(group, 0, nullptr); }
    // Where an entry sits now: its group and row, or -1 and -1.
    QPair<int, int> locate(const QString &nick) const;
    void rowsChangedFrom(int group, int row) { countedRows[group] = qMin(countedRows[group], row); }

    QList<EntryPtr> groups[3];
    // Every entry by its nick: a large room's presences would otherwise each compare the
    // nick with all those listed.
    QHash<QString, EntryPtr> byNick;
    // The row of each entry in its group, right for the first countedRows of the group: an
    // insert or a removal leaves those after it to be counted again when one is looked for.
    // A status change, the common case in a large room, then finds its row at once.
    mutable QHash<const Entry *, int> rows;
    mutable int countedRows[3] = { 0, 0, 0 };
    KivAccount *account;
    XMPP::Jid selfJid;
    EntryPtr self;
};
