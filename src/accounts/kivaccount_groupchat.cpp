// The account's share of group chat: joins with the history limits of the options,
// the rooms it is in, their occupants, and leaving.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"

#include "client.h"
#include "kivcontact.h"
#include "kivoptions.h"

#include <QtCore/QDateTime>

#include <QtCore/QMetaObject>
#include <QtWidgets/QWidget>
#include <algorithm>

namespace {

// An option without a value yields -1, which the join below also passes for limits it leaves open.
// Text that is no number becomes 0 through toInt.
int contextOption(const char *key)
{
    return KivOptions::instance()->getOption(QLatin1String(key), -1).toInt();
}

XMPP::Status defaultOccupantStatus()
{
    // Available with priority 0 and no text.
    return XMPP::Status(QString(), QString(), 0, true);
}

QString roomJid(const QString &host, const QString &room)
{
    return room + QLatin1Char('@') + host;
}

} // namespace

bool KivAccount::groupChatJoin(
    const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory)
{
    // A limit of 0 characters asks the room for no history at all, so the other limits stay at -1
    // and the time is left invalid.
    if (noHistory)
        return client()->groupChatJoin(host, room, nick, password, 0, -1, -1, QDateTime(), defaultOccupantStatus());

    // A window still open for the room asks only for what came after its last message.
    QDateTime since;
    // The window is reached by method name, so it must offer an invokable lastMessageTime
    // returning QDateTime. With no window, since stays invalid and only the configured limits
    // apply.
    if (QWidget *window = findDialog("GCMainDlg", XMPP::Jid(roomJid(host, room)), true))
        QMetaObject::invokeMethod(window, "lastMessageTime", Q_RETURN_ARG(QDateTime, since));
    XMPP::Status status = this->status();
    // status is a copy, so dropping the signature here leaves the account's own presence
    // untouched.
    status.setXSigned(QString());
    return client()->groupChatJoin(host, room, nick, password, contextOption("options.muc.context.maxchars"),
        contextOption("options.muc.context.maxstanzas"), contextOption("options.muc.context.seconds"), since, status);
}

void KivAccount::addGroupChatEntry(const QString &roomJid)
{
    // Entries are compared as plain strings, so callers must pass the bare JID in the form that
    // leaveRoom removes.
    if (!runtime->joinedRooms.contains(roomJid))
        runtime->joinedRooms.append(roomJid);
}

const QStringList &KivAccount::joinedRooms() const
{
    return runtime->joinedRooms;
}

void KivAccount::leaveRoom(const QString &host, const QString &room)
{
    const XMPP::Jid jid(roomJid(host, room));
    runtime->joinedRooms.removeAll(jid.bare());
    client()->groupChatLeave(
        host, room, KivOptions::instance()->getOption(QStringLiteral("options.muc.leave-status-message")).toString());

    UserListItem *item = find(jid);
    // find() ignores resources, so this stricter comparison keeps an item with a resource from
    // being removed in place of the room's own.
    if (!item || !item->jid().compare(jid, true))
        return;
    if (KivContact *contact = findContact(jid)) {
        // Slots connected directly to removeContact run when the contact is already gone but its
        // user-list item has not been removed yet.
        delete contact;
        emit removeContact(jid);
    }
    removeUserListItem(item);
}

// The nick is the resource, so the full JID has to match. An unknown occupant gets the default
// available status, which callers cannot tell from a recorded one.
XMPP::Status KivAccount::occupantStatus(const XMPP::Jid &jid) const
{
    for (const Runtime::OccupantRecord &record : runtime->occupants) {
        if (record.jid.compare(jid, true))
            return record.status;
    }
    return defaultOccupantStatus();
}

void KivAccount::client_groupChatJoined(const XMPP::Jid &jid)
{
    // The room windows take over from here once they exist.
    if (QWidget *window = findDialog("GCMainDlg", XMPP::Jid(jid.bare()), true))
        QMetaObject::invokeMethod(window, "setJoined");
}

void KivAccount::client_groupChatLeft(const XMPP::Jid &jid)
{
    auto &occupants = runtime->occupants;
    for (auto it = occupants.begin(); it != occupants.end();) {
        // Comparing without the resource matches every occupant of the room. The entry must
        // outlive takeOccupantOffline, which is handed its JID, so erase comes last and supplies
        // the next position.
        if (it->jid.compare(jid, false) && hasOccupantEntry(it->jid)) {
            takeOccupantOffline(it->jid);
            it = occupants.erase(it);
        } else {
            ++it;
        }
    }
}

void KivAccount::client_groupChatPresence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    QWidget *window = findDialog("GCMainDlg", XMPP::Jid(jid.bare()), true);
    // Without a room window the presence is dropped and no occupant is recorded.
    if (!window)
        return;
    // A JID without a nick speaks for the room itself, so it never enters the occupant list.
    if (jid.resource().isEmpty()) {
        QMetaObject::invokeMethod(window, "handleRoomPresence", Q_ARG(XMPP::Status, status));
        return;
    }
    auto &occupants = runtime->occupants;
    auto it = std::find_if(occupants.begin(), occupants.end(),
        [&jid](const Runtime::OccupantRecord &record) { return record.jid.compare(jid, true); });
    // Stored before the window and occupantPresence hear of it, so a call to occupantStatus from
    // either already sees the new status.
    if (it == occupants.end())
        occupants.append({ jid, status });
    else
        it->status = status;
    QMetaObject::invokeMethod(
        window, "handleOccupantPresence", Q_ARG(QString, jid.resource()), Q_ARG(XMPP::Status, status));
    occupantPresence(jid, status);
}

void KivAccount::client_groupChatError(const XMPP::Jid &jid, int code, const QString &text)
{
    // An open room window takes precedence over the join dialog, which is looked up by the JID
    // exactly as reported. With neither open the error is not shown.
    if (QWidget *window = findDialog("GCMainDlg", XMPP::Jid(jid.bare()), true))
        QMetaObject::invokeMethod(window, "showJoinError", Q_ARG(int, code), Q_ARG(QString, text));
    else if (QWidget *dialog = findDialog("MUCJoinDlg", jid, true))
        QMetaObject::invokeMethod(dialog, "showJoinError", Q_ARG(int, code), Q_ARG(QString, text));
}
