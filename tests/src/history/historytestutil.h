/*
 * Builds history events, runs store requests to completion and inspects the files or database rows
 * they leave behind. The read, append and erase helpers turn the asynchronous EDBHandle into a
 * plain call: each makes a handle on the stack, starts one request and lets waitFor run the event
 * loop until the answer arrives. The event builders all go through chatMessage, and bodies reduces
 * a result to strings that a test can compare in one line.
 */
#pragma once

#include "edb.h"
#include "historyevent.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "useraccount.h"

#include <QtCore/QFile>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace HistoryTest {

inline XMPP::Message chatMessage(
    const QString &from, const QString &body, const QDateTime &stamp, int type = XMPP::Message::Chat)
{
    XMPP::Message message;
    message.setFrom(XMPP::Jid(from));
    message.setType(type);
    message.setBody(body);
    message.setTimeStamp(stamp);
    return message;
}

inline KivEvent::Ptr received(
    const QString &from, const QString &body, const QDateTime &stamp, KivAccount *account = nullptr)
{
    return HistoryEvent::message(chatMessage(from, body, stamp), account, false);
}

// The contact's JID goes into the message's from field here too. Only the last argument, true for
// a local origin, sets a sent event apart from a received one.
inline KivEvent::Ptr sent(const QString &to, const QString &body, const QDateTime &stamp, KivAccount *account = nullptr)
{
    return HistoryEvent::message(chatMessage(to, body, stamp), account, true);
}

// An event without a message is shown by its authorization kind in angle brackets, for example
// "<subscribe>", so both sorts can stand in one list of expected strings.
inline QString bodyOf(const HistoryItem::Ptr &item)
{
    const XMPP::Message *message = HistoryEvent::messageOf(*item->event);
    return message ? message->body() : QStringLiteral("<%1>").arg(HistoryEvent::authType(*item->event));
}

inline QStringList bodies(const HistoryResult &result)
{
    QStringList list;
    for (const HistoryItem::Ptr &item : result)
        list.append(bodyOf(item));
    return list;
}

// Waits for the handle's answer; false when none came. Thousands of rows written just
// before reach the disk first, which takes seconds when other work keeps it busy.
inline bool waitFor(EDBHandle *handle)
{
    // A handle that is no longer busy will not emit finished for that request again, so a spy made
    // now would sit out the full 30 seconds.
    if (!handle->busy())
        return true;
    QSignalSpy spy(handle, &EDBHandle::finished);
    return spy.wait(30000);
}

// An empty result can mean either that nothing matched or that no answer came in time.
inline HistoryResult read(EDB *store, const QString &accountId, const XMPP::Jid &jid, const QDateTime &date,
    int direction, int start, int count)
{
    EDBHandle handle(store);
    handle.get(accountId, jid, date, direction, start, count);
    if (!waitFor(&handle))
        return {};
    return handle.result();
}

// False covers both a missing answer and a write that the store reported as failed.
inline bool append(EDB *store, const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event,
    EDB::ContactType type = EDB::ContactType::RosterContact)
{
    EDBHandle handle(store);
    handle.append(accountId, jid, event, type);
    return waitFor(&handle) && handle.writeSuccess();
}

inline bool erase(EDB *store, const QString &accountId, const XMPP::Jid &jid)
{
    EDBHandle handle(store);
    handle.erase(accountId, jid);
    return waitFor(&handle) && handle.writeSuccess();
}

inline void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, the same as a file without content.
inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// An account of the list with the given id, JID and roster contacts (JID, name, group).
inline KivAccount *addAccount(KivContactList *list, const QString &id, const QString &jid,
    const QList<QStringList> &roster = {}, bool enabled = true, const QString &name = QString())
{
    UserAccount record;
    record.id = id;
    record.name = name.isEmpty() ? id : name;
    record.jid = jid;
    record.enabled = enabled;
    for (const QStringList &entry : roster) {
        // value() gives an empty string for a position the list does not have, and mid(2) takes
        // everything from the third entry on as groups. An entry holding just a JID therefore
        // becomes a contact with no name and no group.
        XMPP::RosterItem item { XMPP::Jid(entry.value(0)) };
        item.setName(entry.value(1));
        item.setGroups(entry.mid(2));
        item.setSubscription(XMPP::Subscription::Both);
        record.roster.append(item);
    }
    return new KivAccount(record, list);
}

// Rows of a history database as a second connection sees them: only what was committed.
inline int committedRows(const QString &databaseFile)
{
    // Stays -1 when the database cannot be opened or queried, which keeps failure distinct from a
    // table with 0 rows.
    int rows = -1;
    {
        // The connection and its query must be destroyed before removeDatabase is called, or Qt
        // warns that the connection is still in use. The inner block ends their lifetime in time.
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(databaseFile);
        if (probe.open()) {
            QSqlQuery query(QStringLiteral("SELECT count(*) FROM `events`;"), probe);
            if (query.next())
                rows = query.value(0).toInt();
        }
        probe.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return rows;
}

} // namespace HistoryTest
