/*
 * Copies an account's roster into rows at construction, then follows the client's added, removed
 * and updated signals to keep those rows in step. Ticks are held apart from the rows, so replacing
 * or removing a row does not touch them. The editing methods take lists of rows such as
 * checkedRows returns and send roster requests, but do not alter the table themselves. A change
 * shows up only when the client signals it back.
 */
#include "contactmanagermodel.h"

#include "kivaccount.h"

#include <client.h>
#include <jt_roster.h>
#include <jt_unregister.h>
#include <liveroster.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

Q_LOGGING_CATEGORY(lcContactManager, "kivora.contactmanager")

namespace {

// What a column shows, looked up through Private::columns. The check column has to stay first:
// fieldNames, toggleMatching and the update handler all skip column 0 by its number.
enum Content { CheckColumn = 0, NickColumn, GroupColumn, NodeColumn, DomainColumn, SubscriptionColumn };

// Serves both display and toggleMatching, so a match is made on the text the user sees.
QString textOf(const ContactManagerRow &row, int content)
{
    switch (content) {
    case NickColumn:
        return row.nick;
    case GroupColumn:
        // A contact in several groups shows and matches by the first alone: Work, Home gives Work.
        // For a contact in no group value(0) gives an empty string, where at(0) would be out of
        // range.
        return row.groups.value(0);
    case NodeColumn:
        return row.jid.node();
    case DomainColumn:
        return row.jid.domain();
    case SubscriptionColumn:
        return row.subscription.toString();
    default:
        return QString();
    }
}

// Fire and forget: the table follows the server's pushes, not the replies.
void startSet(XMPP::Client *client, const XMPP::Jid &jid, const QString &nick, const QStringList &groups)
{
    auto *task = new XMPP::JT_Roster(client->rootTask());
    task->set(jid, nick, groups);
    // With true the task deletes itself once it is done, so no pointer to it is kept.
    task->go(true);
}

void startRemove(XMPP::Client *client, const XMPP::Jid &jid)
{
    auto *task = new XMPP::JT_Roster(client->rootTask());
    task->remove(jid);
    task->go(true);
}

} // namespace

ContactManagerRow::ContactManagerRow(const XMPP::RosterItem &item)
    : jid(item.jid())
    , nick(item.name())
    , groups(item.groups())
    , subscription(item.subscription())
{
}

class ContactManagerModel::Private {
public:
    // Turns null by itself when the account is destroyed; client() then gives null and the callers
    // send nothing.
    QPointer<KivAccount> account;
    ContactManagerRowList rows;
    QStringList titles;
    // Runs in parallel with titles: position i in one describes position i in the other.
    // columnCount counts the titles while data, flags and setData look in here, so a new column
    // needs an entry in both.
    QList<int> columns { CheckColumn, NickColumn, GroupColumn, NodeColumn, DomainColumn, SubscriptionColumn };
    // Full JIDs rather than row numbers or row objects, because a removal shifts the numbers after
    // it and an update swaps the object.
    QSet<QString> checked;

    XMPP::Client *client() const { return account ? account->client() : nullptr; }

    int findRow(const ContactManagerRow &record) const
    {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->jid.compare(record.jid, true))
                return i;
        }
        return -1;
    }

    // Looks the records up again by JID, because a list handed out earlier may hold row objects
    // that an update has since replaced. The result carries the current nick and groups, leaves
    // out contacts that are gone, and keeps its rows alive while the caller works through them.
    QList<QPair<int, QSharedPointer<ContactManagerRow>>> rowsOf(const ContactManagerRowList &records) const
    {
        QList<QPair<int, QSharedPointer<ContactManagerRow>>> found;
        for (const auto &record : records) {
            const int row = findRow(*record);
            if (row >= 0)
                found.append({ row, rows.at(row) });
        }
        return found;
    }
};

ContactManagerModel::ContactManagerModel(QObject *parent, KivAccount *account)
    : QAbstractTableModel(parent)
    , d(new Private)
{
    d->account = account;
    d->titles = QStringList { QString(), tr("Nick"), tr("Group"), tr("Node"), tr("Domain"), tr("Subscription") };
    XMPP::Client *client = d->client();
    // Without a client the model stays an empty table with titles, and none of the handlers below
    // is connected.
    if (!client)
        return;
    const XMPP::LiveRoster &roster = client->roster();
    d->rows.reserve(roster.size());
    for (const XMPP::LiveRosterItem &item : roster)
        d->rows.append(QSharedPointer<ContactManagerRow>::create(item));

    connect(client, &XMPP::Client::rosterItemAdded, this, [this](const XMPP::RosterItem &item) {
        const int row = d->rows.size();
        // New contacts go to the end, so no existing row number changes. The begin call must come
        // before the list grows, because views and proxies rely on the old row count until then.
        beginInsertRows(QModelIndex(), row, row);
        d->rows.append(QSharedPointer<ContactManagerRow>::create(item));
        endInsertRows();
    });
    connect(client, &XMPP::Client::rosterItemRemoved, this, [this](const XMPP::RosterItem &item) {
        // findRow compares records, so the item is wrapped in a temporary one. An unknown contact
        // has to be dropped before beginRemoveRows, which needs a real row number.
        const int row = d->findRow(ContactManagerRow(item));
        if (row < 0)
            return;
        beginRemoveRows(QModelIndex(), row, row);
        d->rows.removeAt(row);
        endRemoveRows();
    });
    connect(client, &XMPP::Client::rosterItemUpdated, this, [this](const XMPP::RosterItem &item) {
        const int row = d->findRow(ContactManagerRow(item));
        if (row < 0)
            return;
        // A new object takes the old one's place instead of being edited, so lists handed out
        // before keep the values they had.
        d->rows[row] = QSharedPointer<ContactManagerRow>::create(item);
        // Column 0 is left out: its tick hangs on the JID, which is what the row was just found
        // by.
        emit dataChanged(index(row, 1), index(row, columnCount() - 1), {});
    });
}

ContactManagerModel::~ContactManagerModel()
{
    qCDebug(lcContactManager, "ContactManagerModel destroyed");
    delete d;
}

int ContactManagerModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, and views may ask for the rows below a valid index too.
    return parent.isValid() ? 0 : d->rows.size();
}

int ContactManagerModel::columnCount(const QModelIndex &) const
{
    return d->titles.size();
}

QVariant ContactManagerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->rows.size() || index.column() >= d->columns.size())
        return QVariant();
    const int content = d->columns.at(index.column());
    const ContactManagerRow &row = *d->rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return textOf(row, content);
    case Qt::TextAlignmentRole:
        if (content == CheckColumn || content == NodeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::CheckStateRole:
        if (content == CheckColumn)
            return int(d->checked.contains(row.jid.full()) ? Qt::Checked : Qt::Unchecked);
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ContactManagerModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.isValid() && index.column() < d->columns.size() && d->columns.at(index.column()) == CheckColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant ContactManagerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return d->titles.value(section);
    // Rows are numbered from 1 for the user: section 0 shows 1.
    return section + 1;
}

// The role is ignored, so a click on the check box and the view's own calls with EditRole take the
// same path. On a ticked row, 2 changes nothing, while 0 and 3 both remove the tick.
bool ContactManagerModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!index.isValid() || index.row() >= d->rows.size() || index.column() >= d->columns.size()
        || d->columns.at(index.column()) != CheckColumn)
        return false;
    const QString key = d->rows.at(index.row())->jid.full();
    const bool ticked = d->checked.contains(key);
    // Qt::CheckState arrives as an int or as the enum itself; 3 is the view's "invert".
    const bool wanted = value.toInt() == 3 ? !ticked : value.toBool();
    // False here means that nothing had to change, not that the index was refused; dataChanged is
    // not emitted either.
    if (wanted == ticked)
        return false;
    if (wanted)
        d->checked.insert(key);
    else
        d->checked.remove(key);
    emit dataChanged(index, index, {});
    return true;
}

QStringList ContactManagerModel::fieldNames() const
{
    // Entry i of this list is column i + 1 of the table, and toggleMatching expects the column
    // number.
    return d->titles.mid(1);
}

// Rows come in table order, not in the order they were ticked. A ticked JID that has no row at the
// moment is passed over.
ContactManagerRowList ContactManagerModel::checkedRows() const
{
    ContactManagerRowList result;
    for (const auto &row : std::as_const(d->rows)) {
        if (d->checked.contains(row->jid.full()))
            result.append(row);
    }
    return result;
}

// A simple match needs the whole text to be equal, case included, while an expression may match
// anywhere: ann matches joanna, and an empty expression matches every row.
void ContactManagerModel::toggleMatching(int column, int matchType, const QString &pattern)
{
    if (column < 1 || column >= d->columns.size())
        return;
    // One layout change refreshes the views for however many ticks are inverted. The two signals
    // must stay paired, which is why the column check returns before this one and the loop below
    // uses break.
    emit layoutAboutToBeChanged();
    const int content = d->columns.at(column);
    QRegularExpression expression;
    if (matchType == RegExpMatch)
        expression.setPattern(pattern);
    // An expression that does not compile, or an unknown match type, leaves the ticks as they
    // were.
    const bool usable = matchType == SimpleMatch || (matchType == RegExpMatch && expression.isValid());
    for (const auto &row : std::as_const(d->rows)) {
        if (!usable)
            break;
        const QString text = textOf(*row, content);
        const bool matches = matchType == SimpleMatch ? text == pattern : expression.match(text).hasMatch();
        if (!matches)
            continue;
        const QString key = row->jid.full();
        // remove reports whether the key was there: a ticked row loses its tick, and an unticked
        // one, where it gives false, gets one.
        if (!d->checked.remove(key))
            d->checked.insert(key);
    }
    emit layoutChanged();
}

// The result judges the domain alone. With no client, or no contact to move, nothing is sent and
// it is still true; a refusal by the server comes later and is only logged.
bool ContactManagerModel::moveToDomain(const ContactManagerRowList &rows, const QString &domain)
{
    XMPP::Client *client = d->client();
    // What the user typed must read back as a domain alone, not as an address.
    const XMPP::Jid probe(QStringLiteral("node@") + domain);
    // Typing example.org/home gives the probe the resource home, so it is turned down.
    if (!probe.isValid() || !probe.resource().isEmpty() || probe.domain().contains(QLatin1Char('@')))
        return false;
    if (!client)
        return true;
    for (const auto &entry : d->rowsOf(rows)) {
        const ContactManagerRow &record = *entry.second;
        if (record.jid.node().isEmpty())
            continue;
        const XMPP::Jid oldJid = record.jid;
        const XMPP::Jid newJid = record.jid.withDomain(domain);
        // The same address again: removing the "old" one would drop the contact.
        if (!newJid.isValid() || newJid.compare(oldJid, true))
            continue;
        auto *task = new XMPP::JT_Roster(client->rootTask());
        task->set(newJid, record.nick, record.groups);
        // The old address goes only once the server keeps the new one, so a refused
        // domain loses nothing; the contact is asked again for its presence there.
        connect(task, &XMPP::Task::finished, task, [task, oldJid, newJid] {
            if (!task->success()) {
                qCWarning(lcContactManager, "roster set of %s refused; %s kept", qPrintable(newJid.full()),
                    qPrintable(oldJid.full()));
                return;
            }
            XMPP::Client *client = task->client();
            startRemove(client, oldJid);
            client->sendSubscription(newJid, QStringLiteral("subscribe"));
        });
        // Started only after the handler is connected, so that the reply cannot be missed.
        task->go(true);
    }
    return true;
}

// The given groups replace those a contact had; they are not added to them. The nick goes along
// because a roster set describes the whole entry, and leaving it out would clear the name.
void ContactManagerModel::setGroups(const ContactManagerRowList &rows, const QStringList &groups)
{
    XMPP::Client *client = d->client();
    if (!client)
        return;
    for (const auto &entry : d->rowsOf(rows))
        startSet(client, entry.second->jid, entry.second->nick, groups);
}

void ContactManagerModel::removeContacts(const ContactManagerRowList &rows)
{
    XMPP::Client *client = d->client();
    if (!client)
        return;
    const XMPP::Jid server(client->host());
    for (const auto &record : rows) {
        // A node-less entry other than the own server is a service such as a gateway:
        // its registration goes with it.
        if (record->jid.node().isEmpty() && !record->jid.compare(server, true)) {
            // On the host example.org, an entry gate.example.org is unregistered and removed,
            // while example.org itself is only removed.
            auto *unregister = new XMPP::JT_UnRegister(client->rootTask());
            unregister->unreg(record->jid);
            unregister->go(true);
        }
        // Sent without waiting for the reply to the unregistration, so a service that refuses or
        // never answers does not hold up the removal.
        startRemove(client, record->jid);
    }
}
