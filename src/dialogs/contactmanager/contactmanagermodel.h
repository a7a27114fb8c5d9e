#pragma once

#include <jid.h>
#include <rosteritem.h>

#include <QtCore/QAbstractTableModel>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>

class KivAccount;

// One roster entry as the Contacts Manager shows it, shared between the model and the
// lists it hands out.
struct ContactManagerRow {
    explicit ContactManagerRow(const XMPP::RosterItem &item);

    XMPP::Jid jid;
    QString nick;
    QStringList groups;
    XMPP::Subscription subscription;
};
using ContactManagerRowList = QList<QSharedPointer<ContactManagerRow>>;

// The live roster of one account as a table: a check column, then nick, first group,
// node, domain and subscription. The ticked contacts belong to the model and stay ticked
// by JID, even while a contact is away from the roster.
class ContactManagerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum MatchType { SimpleMatch = 1, RegExpMatch = 2 };

    ContactManagerModel(QObject *parent, KivAccount *account);
    ~ContactManagerModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // On the check column: 3 inverts the tick, any other value sets it as a bool.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QStringList fieldNames() const;
    ContactManagerRowList checkedRows() const;
    // Inverts the tick of every row whose text in the column matches the pattern.
    void toggleMatching(int column, int matchType, const QString &pattern);

    // Adds each contact with a node again under the domain and removes the old address
    // once the server has taken the new one; false when the domain is not a valid one.
    bool moveToDomain(const ContactManagerRowList &rows, const QString &domain);
    void setGroups(const ContactManagerRowList &rows, const QStringList &groups);
    void removeContacts(const ContactManagerRowList &rows);

private:
    class Private;
    Private *d;
};
