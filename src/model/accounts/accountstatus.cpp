/*
 * Turns a chosen, idle or restored status into a login, a logout or a presence sent to the server.
 * setStatus() records the wanted status in the shared account state and then picks the way by the
 * state of the connection. When a login is needed, the presence waits until the roster request
 * finishes and resendStatus() sends what was recorded. commitStatus() and apply() do the sending,
 * and the first apply() of a session also marks the account logged in. Logging in again after a
 * logout hangs on one-time connections to the disconnected signal.
 */
#include "accountstatus.h"

#include "accountconnection.h"
#include "accountroster.h"
#include "accountstate.h"
#include "client.h"
#include "contactpresence.h"
#include "jt_presence.h"
#include "kivoptions.h"
#include "statussettings.h"

#include <optional>

namespace {

// The names serve as keys in the status settings. A type outside the list, Invisible among them,
// gives an empty name, and changeFromMenu() then asks for no message unless the dialog is forced.
QString statusTypeName(int type)
{
    switch (type) {
    case XMPP::Status::Offline:
        return QStringLiteral("offline");
    case XMPP::Status::Online:
        return QStringLiteral("online");
    case XMPP::Status::Away:
        return QStringLiteral("away");
    case XMPP::Status::XA:
        return QStringLiteral("xa");
    case XMPP::Status::DND:
        return QStringLiteral("dnd");
    case XMPP::Status::FreeForChat:
        return QStringLiteral("chat");
    default:
        return QString();
    }
}

} // namespace

AccountStatus::AccountStatus(AccountState &state, AccountConnection &connection, AccountRoster &roster,
    ContactPresence &presence, QObject *parent)
    : QObject(parent)
    , state(state)
    , connection(connection)
    , roster(roster)
    , presence(presence)
{
    // The first presence of a session waits for the roster.
    connect(&connection, &AccountConnection::rosterRequestFinished, this, &AccountStatus::resendStatus);
}

void AccountStatus::resendStatus()
{
    commitStatus(state.loginStatus, state.loginWithPriority);
}

void AccountStatus::setStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    XMPP::Status copy = status;
    if (!withPriority)
        copy.setPriority(state.settings.defaultPriority(status));
    // An offline choice becomes the last manual status but leaves the saved one alone, so that
    // autoLogin() can return to the last status that was online.
    if (isManualStatus) {
        state.lastManualStatus = copy;
        if (copy.isAvailable()) {
            state.settings.lastStatus = copy;
            state.settings.lastStatusWithPriority = withPriority;
        }
    }
    // Coming online, or changing what transports see, makes them report their users again.
    for (const XMPP::RosterItem &item : std::as_const(state.settings.roster)) {
        // A JID without a node part is taken for a transport.
        if (item.jid().node().isEmpty())
            presence.transportPopupBlocks().block(item.jid());
    }
    // Recorded before any branch is taken: resendStatus() and the handler in loginAfterLogout()
    // read these later, so a status that cannot go out now is not lost.
    state.loginStatus = copy;
    state.loginWithPriority = withPriority;

    if (copy.isAvailable()) {
        if (state.disconnecting) {
            loginAfterLogout();
            return;
        }
        // Active without a connection means an attempt is unfinished. Its stream and the pending
        // schedule go first, so that login() starts afresh.
        if (state.active && !connection.isConnected()) {
            connection.dropStream();
            state.active = false;
            connection.schedule().clearPending();
            connection.login();
        } else if (state.active) {
            // Before the roster is there nothing is sent; the status recorded above goes out when
            // the roster request finishes.
            if (state.rosterReceived)
                commitStatus(copy, withPriority);
            // Transports see an invisible user offline unless told directly.
            if (copy.isInvisible()) {
                for (UserListItem *item : roster.userList()) {
                    if (!item->isTransport())
                        continue;
                    auto *task = new XMPP::JT_Presence(state.client->rootTask());
                    task->pres(item->jid(), copy);
                    // With true the task deletes itself once done, so nobody keeps the pointer.
                    task->go(true);
                }
            }
        } else {
            connection.login();
        }
        return;
    }
    // For an account that is not active, an offline status is only recorded.
    if (state.active)
        connection.logout(false, copy);
}

void AccountStatus::loginAfterLogout()
{
    // One waiting handler is enough, since it reads the status when it runs. Choosing Away and
    // then DND during the same logout gives one login, with DND.
    if (loginAfterLogoutConnection || reconnectOnceConnection)
        return;
    loginAfterLogoutConnection = connect(&connection, &AccountConnection::disconnected, this, [this] {
        disconnect(loginAfterLogoutConnection);
        // The handle is cleared so that the check above lets the next logout set up a new handler.
        loginAfterLogoutConnection = QMetaObject::Connection();
        // A logout that ended in an error, or an offline status chosen since, leaves it so.
        if (state.loginStatus.isAvailable() && !state.active && !state.disconnecting)
            setStatus(state.loginStatus, state.loginWithPriority, false);
    });
}

void AccountStatus::commitStatus(const XMPP::Status &status, bool withPriority)
{
    XMPP::Status copy = status;
    if (!withPriority)
        copy.setPriority(state.settings.defaultPriority(status));
    // A status that goes out cancels a waiting reconnect, whose handler would set the last manual
    // status instead.
    dropReconnectOnce();
    apply(copy);
}

void AccountStatus::dropReconnectOnce()
{
    if (!reconnectOnceConnection)
        return;
    disconnect(reconnectOnceConnection);
    reconnectOnceConnection = QMetaObject::Connection();
}

void AccountStatus::apply(const XMPP::Status &status)
{
    // The server answers a first presence with the contacts' current ones, so what an earlier
    // session left must be wiped before it is sent, not after.
    if (!state.loggedIn)
        presence.setAllContactsOffline();
    state.loginStatus = status;
    // A new photo hash goes out with one presence and is then forgotten; loginStatus keeps the
    // status without it.
    if (state.pendingPhotoHash) {
        XMPP::Status announced = status;
        announced.setPhotoHash(*state.pendingPhotoHash);
        state.pendingPhotoHash.reset();
        state.client->setPresence(announced);
    } else {
        state.client->setPresence(status);
    }
    if (state.loggedIn) {
        connection.updateAlert();
        // Joined rooms and the windows that show the account follow its status.
        emit updatedActivity();
        return;
    }
    // Set before the signal below, so that directly called slots find the account logged in. Later
    // calls return above, which keeps the remaining steps to once per session.
    state.loggedIn = true;
    connection.updateAlert();
    presence.startQuietWindow();
    connection.resetConnectionError();
    emit updatedActivity();
    connection.firstPresenceSent();
}

void AccountStatus::changeFromMenu(int type, bool forceDialog)
{
    StatusSettings &settings = state.statusSettings();
    const QString name = forceDialog ? QString() : statusTypeName(type);
    if (forceDialog || (!name.isEmpty() && settings.asksForMessage(name))) {
        const QString lastPriority = settings.lastPriority();
        // With no priority remembered, toInt() gives 0; the signal's second argument tells this
        // from a remembered 0.
        const XMPP::Status remembered(XMPP::Status::Type(type), settings.lastMessage(), lastPriority.toInt());
        emit statusDialogRequested(remembered, !lastPriority.isEmpty());
        return;
    }

    XMPP::Status status;
    if (type == XMPP::Status::Offline) {
        status = AccountConnection::statusAfterLogout();
    } else if (type == XMPP::Status::Invisible) {
        // Invisible is sent as Online with a flag, not as a type of its own.
        status = XMPP::Status(XMPP::Status::Online, QString(), 0);
        status.setIsInvisible(true);
    } else {
        status = XMPP::Status(XMPP::Status::Type(type), QString(), 0);
    }
    if (settings.lastOverwrittenByStatus())
        settings.rememberStatusWithoutMessage(statusTypeName(status.type()));
    // The zero priorities above never go out: without a priority of its own, the status gets the
    // account's default in setStatus().
    setStatus(status, false, true);
}

// Picks the status for an idle stage: 1 is away, 2 extended away, 3 offline, and any other value
// returns to the manual status. A manual away, extended away, DND or invisible status wins over
// every stage. Stages 1 and 2 write *withPriority, so it must not be null. For example, manual
// Online at stage 1 with a forced away priority of 5 gives Away at 5 and true; unforced, it gives
// false and commitStatus() puts in the default priority.
XMPP::Status AccountStatus::idleStatus(int kind, const XMPP::Status &manual, const XMPP::Status &current, int priority,
    bool *withPriority, const StatusSettings *settings)
{
    const int manualType = manual.type();
    if (manual.isAvailable()
        && (manualType == XMPP::Status::Away || manualType == XMPP::Status::XA || manualType == XMPP::Status::DND
            || manualType == XMPP::Status::Invisible))
        return manual;
    // Lives until the return because settings may point into it.
    std::optional<StatusSettings> ownSettings;
    if (!settings)
        settings = &ownSettings.emplace(KivOptions::instance());
    if (kind == 1 && settings->awayForcesPriority()) {
        priority = settings->awayPriority();
        *withPriority = true;
    } else if (kind == 2 && settings->extendedAwayForcesPriority()) {
        priority = settings->extendedAwayPriority();
        *withPriority = true;
    } else if (kind == 1 || kind == 2) {
        *withPriority = false;
    }
    const QString message = settings->idleMessage();
    switch (kind) {
    case 1:
        return XMPP::Status(XMPP::Status::Away, message, priority);
    case 2:
        return XMPP::Status(XMPP::Status::XA, message, priority);
    case 3:
        return XMPP::Status(XMPP::Status::Offline, current.status(), priority);
    default:
        return manual;
    }
}

void AccountStatus::applyIdleStatus(int kind)
{
    if (!state.isAvailable())
        return;
    // commitStatus() leaves loginWithPriority as setStatus() recorded it, so coming back from idle
    // still finds the flag of the earlier choice, even after a forced away priority.
    bool withPriority = state.loginWithPriority;
    const XMPP::Status target = idleStatus(kind, state.lastManualStatus, state.loginStatus, state.settings.priority,
        &withPriority, &state.statusSettings());
    // Repeated calls for the same stage send nothing. Priority is not compared, so a difference in
    // it alone is not sent either.
    if (target.type() == state.loginStatus.type() && target.status() == state.loginStatus.status())
        return;
    commitStatus(target, withPriority);
}

void AccountStatus::reconnectOnce()
{
    if (!state.active || reconnectOnceConnection)
        return;
    // Connected before logout() is called, so that a disconnect signalled during that call is not
    // missed.
    reconnectOnceConnection = connect(&connection, &AccountConnection::disconnected, this, [this] {
        // Without this, each later disconnect would log in again as well.
        dropReconnectOnce();
        // Still set, this flag would send setStatus() into loginAfterLogout(), to wait for a
        // signal that has already come.
        state.disconnecting = false;
        setStatus(state.lastManualStatus, state.loginWithPriority, false);
    });
    connection.logout(false, XMPP::Status(XMPP::Status::Offline, tr("Reconnecting")));
}

void AccountStatus::autoLogin()
{
    const UserAccount &settings = state.settings;
    if (!settings.enabled || !settings.autoLogin)
        return;
    // The restored status counts as manual, which fills lastManualStatus for the idle and
    // reconnect code.
    if (settings.autoSameStatus)
        setStatus(settings.lastStatus, settings.lastStatusWithPriority, true);
    else
        setStatus(XMPP::Status(XMPP::Status::Online), false, true);
}

void AccountStatus::connectAfterSleep()
{
    const UserAccount &settings = state.settings;
    if (!settings.enabled || !settings.connectAfterSleep)
        return;
    connection.dropStream();
    // With active and disconnecting cleared, setStatus() goes straight to login(); with loggedIn
    // cleared, the next presence is handled as the first of a session.
    state.active = false;
    state.loggedIn = false;
    state.disconnecting = false;
    connection.stopReconnect();
    if (settings.autoSameStatus)
        setStatus(state.lastManualStatus.isAvailable() ? state.lastManualStatus : settings.lastStatus,
            state.loginWithPriority, false);
    else
        setStatus(XMPP::Status(XMPP::Status::Online), false, true);
}

// Goes to this one JID and leaves the recorded status unchanged; while the account is not
// available the request is dropped, not queued.
void AccountStatus::sendDirectedPresence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    if (!state.isAvailable())
        return;
    auto *task = new XMPP::JT_Presence(state.client->rootTask());
    task->pres(jid, status);
    task->go(true);
}
