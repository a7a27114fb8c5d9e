/*
 * Turns the presences of a room into log lines, message boxes and updates of the window's state.
 * An occupant's presence is checked for errors first, then for what it says of the user, then
 * shown as a join, a change or a departure, and at the end its capabilities and photo hash are
 * passed on. Whether someone is new, and what changed, is found by comparing with the entry in the
 * occupant model, so that entry must still be the one from before the presence. While the room is
 * connecting, most of these lines are held back.
 */
#include "gcmaindlg.h"

#include "avatarfactory.h"
#include "capsmanager.h"
#include "chatview.h"
#include "chatviewentry.h"
#include "client.h"
#include "conferencebookmark.h"
#include "gcmaindlg_p.h"
#include "gcusermodel.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "mucmanager.h"
#include "roomlogsettings.h"
#include "statustype.h"
#include "vcardfactory.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

namespace {

// The nick, with the real JID where the room shows it.
QString displayText(const QString &nick, const XMPP::Status &status)
{
    const XMPP::Jid real = status.hasMUCItem() ? status.mucItem().jid() : XMPP::Jid();
    return real.isEmpty() ? nick : QStringLiteral("%1 (%2)").arg(nick, real.full());
}

} // namespace

// Presence of the room itself, not of an occupant: the photo hash is filed under the bare room
// JID. The flag is set even without an avatar factory.
void GCMainDlg::handleRoomPresence(const XMPP::Status &status)
{
    d->roomPhotoByPresence = true;
    if (AvatarFactory *avatars = account()->avatarFactory())
        avatars->handlePresencePhotoHash(XMPP::Jid(jid().bare()), status, VCardFactory::Room);
}

void GCMainDlg::handleOccupantPresence(const QString &nick, const XMPP::Status &status)
{
    if (status.hasError()) {
        // 409 is a nick conflict. NickComplete has already taken on the new nick, so it is set
        // back to the one saved there. An error of either kind ends the method, so it never shows
        // as a join or a departure.
        if (status.errorCode() == 409) {
            appendSystemMessage(tr("Please choose a different nickname"), false);
            changeOwnNick(d->previousNick);
        } else {
            appendSystemMessage(tr("An error occurred (errorcode: %1)").arg(status.errorCode()), false);
        }
        return;
    }
    const QList<int> codes = status.mucStatusCodes();
    // Code 100 says that occupants can see full JIDs. It is accepted only from a presence without
    // a nick, and nothing here takes the flag back; it decides below which JID the capabilities
    // are filed under.
    if (nick.isEmpty() && codes.contains(100))
        d->nonAnonymous = true;

    const XMPP::MUCItem item = status.mucItem();
    // The tab icon follows the user's own presence only while it is available, but the
    // configuration rights are brought up to date on leaving too.
    if (nick == d->ownNick()) {
        if (status.isAvailable())
            setJoinStateTabIcon(status.type());
        d->updateConfiguration(item);
    }

    if (status.isAvailable()) {
        // Code 201 marks a room just created by this join. Accepting the default configuration
        // wins over opening the dialog if both settings are on.
        if (codes.contains(201)) {
            appendSystemMessage(tr("New room created"), false);
            if (d->logSettings->acceptsDefaultConfiguration())
                d->mucManager->setDefaultConfiguration();
            else if (d->logSettings->configuresNewRooms())
                QTimer::singleShot(0, this, &GCMainDlg::configureRoom);
        }
        const GCUserModel::EntryPtr entry = d->occupantModel->findEntry(nick);
        if (entry) {
            if (!d->connecting && d->logSettings->showsRoleChanges()) {
                const XMPP::MUCItem old = entry->status.mucItem();
                QString line;
                // A role that is the same, or NoRole, counts as unchanged, and then only a new
                // affiliation makes a line. A new role alone names the role; when both differ, one
                // line names both.
                if (item.role() == old.role() || item.role() == XMPP::MUCItem::NoRole) {
                    if (item.affiliation() != old.affiliation())
                        line = tr("%1 is now %2").arg(nick, MUCManager::affiliationText(item.affiliation(), true));
                } else if (item.affiliation() == old.affiliation()) {
                    line = tr("%1 is now %2").arg(nick, MUCManager::roleText(item.role(), true));
                } else {
                    line = tr("%1 is now %2 and %3")
                               .arg(nick, MUCManager::roleText(item.role(), true),
                                   MUCManager::affiliationText(item.affiliation(), true));
                }
                if (!line.isEmpty() && !item.reason().isEmpty())
                    line += tr(" (Reason: %1)").arg(item.reason());
                if (!line.isEmpty())
                    appendSystemMessage(line, false);
            }
            // Compares the status text and the show value, and the priority only if the user wants
            // to see it. The entry goes straight to the log, not through dispatchMessage, so a
            // status change neither moves the read marker nor flashes the window.
            if (!d->connecting && d->logSettings->showsStatusChanges()) {
                const XMPP::Status &old = entry->status;
                if (status.status() != old.status() || status.show() != old.show()
                    || (d->logSettings->showsStatusPriority() && status.priority() != old.priority()))
                    d->log->displayEntry(
                        ChatViewEntry::statusChange(nick, status.type(), status.status(), status.priority()));
            }
        } else {
            const bool showJoins = d->logSettings->showsJoins();
            // The occupants already present arrive as joins while connecting, and those need a
            // setting of their own.
            const bool shown = showJoins && (!d->connecting || d->logSettings->showsInitialJoins());
            const bool showStatus = d->logSettings->showsStatusChanges();
            ChatViewEntry join;
            if (shown) {
                QString text = tr("%1 has joined the room");
                if (d->logSettings->showsRoleChanges()) {
                    // An unknown value is treated like none, so the line names only what the room
                    // really told.
                    const bool hasRole
                        = item.role() != XMPP::MUCItem::NoRole && item.role() != XMPP::MUCItem::UnknownRole;
                    const bool hasAffiliation = item.affiliation() != XMPP::MUCItem::NoAffiliation
                        && item.affiliation() != XMPP::MUCItem::UnknownAffiliation;
                    if (hasRole && !hasAffiliation)
                        text = tr("%2 has joined the room as %1").arg(MUCManager::roleText(item.role(), true));
                    else if (hasRole && hasAffiliation)
                        text = tr("%3 has joined the room as %1 and %2")
                                   .arg(MUCManager::roleText(item.role(), true),
                                       MUCManager::affiliationText(item.affiliation(), true));
                    else if (hasAffiliation)
                        text = tr("%2 has joined the room as %1")
                                   .arg(MUCManager::affiliationText(item.affiliation(), true));
                }
                // arg() fills the lowest placeholder left, which is why the name has the highest
                // number. "%3 has joined the room as %1 and %2" takes role and affiliation first,
                // leaving "%3" for the name here; the plain text has only "%1", which the name
                // fills.
                text = text.arg(displayText(nick, status));
                if (showStatus)
                    text += tr(" and now is %1").arg(statusName(status.type()));
                join = ChatViewEntry::mucJoin(nick, status.type(), text, status.status(), status.priority());
                if (!showStatus)
                    join.flags |= ChatViewEntry::NoStatus;
            } else {
                // A join that is not to be seen still goes to the log, with empty text and the two
                // flags that mark it.
                join = ChatViewEntry::mucJoin(nick, status.type(), QString(), status.status(), status.priority());
                join.flags |= ChatViewEntry::NoStatus | ChatViewEntry::NoPartJoin;
            }
            // Has to be set before dispatchMessage, which does not move the read marker for Local
            // entries.
            if (nick == d->ownNick())
                join.flags |= ChatViewEntry::Local;
            dispatchMessage(join);
        }
    } else {
        if (status.hasMUCDestroy()) {
            const XMPP::MUCDestroy destroy = status.mucDestroy();
            // Two forms of one message: the box puts the reason on a line of its own, the log
            // keeps it all on one line.
            QString boxText = tr("This room has been destroyed.");
            QString line = boxText;
            if (!destroy.reason().isEmpty()) {
                boxText += QLatin1Char('\n') + tr("Reason: %1").arg(destroy.reason());
                line += QLatin1Char(' ') + tr("Reason: %1").arg(destroy.reason());
            }
            auto *box
                = new QMessageBox(QMessageBox::Information, tr("Room Destroyed"), boxText, QMessageBox::NoButton, this);
            // The reason comes from the room, so it is shown as plain text and any markup in it
            // stays visible as typed.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // Without an alternate venue there is nothing to choose, so the box has just an OK
            // button.
            if (destroy.jid().isEmpty()) {
                box->setStandardButtons(QMessageBox::Ok);
            } else {
                box->setText(boxText + QLatin1Char('\n')
                    + tr("Do you want to join the alternate venue '%1'?").arg(destroy.jid().full()));
                box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                // The join dialog for the new room, under the nick the user had here.
                const ConferenceBookmark venue(
                    QString(), XMPP::Jid(destroy.jid().bare()), ConferenceBookmark::Never, d->ownNick(), QString());
                // The box outlives this call, so the bookmark is captured by value. With this
                // window as context, the connection ends if the window goes first.
                connect(box, &QMessageBox::buttonClicked, this, [this, box, venue](QAbstractButton *button) {
                    if (box->standardButton(button) == QMessageBox::Yes)
                        account()->actionJoin(venue, false);
                });
            }
            box->setModal(true);
            showBox(box);
            appendSystemMessage(line, false);
            goForcedLeave();
        }

        // Prefers the presence stored in the model, so the real JID shown is the one known while
        // the occupant was here; the incoming status is used only if there is no entry.
        const QString shownName
            = displayText(nick, d->occupantModel->findEntry(nick) ? d->occupantModel->findEntry(nick)->status : status);
        bool handled = false;
        // Reports the departure if the room gave this code. Setting handled keeps the ordinary
        // "has left the room" line from following the report.
        auto removal = [&](int code, const QString &title, const QString &own, const QString &ownActor,
                           const QString &others, const QString &othersActor) {
            if (!codes.contains(code))
                return;
            handled = true;
            reportRemoval(nick, status, shownName, title, own, ownActor, others, othersActor);
        };
        removal(301, tr("Banned"), tr("You have been banned from the room"),
            tr("You have been banned from the room by %1"), tr("%1 has been banned"), tr("%1 has been banned by %2"));
        // Code 333 takes the place of 307: a presence with both is reported as a technical
        // problem, not as a kick.
        if (codes.contains(333)) {
            // Set even if the setting hides the technical kicks of others. Such a departure then
            // gives no text at all, neither as a removal nor as an ordinary leave.
            handled = true;
            if (nick == d->ownNick() || d->logSettings->showsTechnicalKicks())
                reportRemoval(nick, status, shownName, tr("Removed"),
                    tr("You have been removed from the room due to technical problem"),
                    tr("You have been removed from the room by %1 due to technical problem"),
                    tr("%1 has been removed from the room due to technical problem"),
                    tr("%1 has been removed from the room by %2 due to technical problem"));
        } else {
            removal(307, tr("Kicked"), tr("You have been kicked from the room"),
                tr("You have been kicked from the room by %1"), tr("%1 has been kicked"),
                tr("%1 has been kicked by %2"));
        }
        removal(321, tr("Removed"), tr("You have been removed from the room due to an affiliation change"),
            tr("You have been removed from the room by %1 due to an affiliation change"),
            tr("%1 has been removed from the room due to an affilliation change"),
            tr("%1 has been removed from the room by %2 due to an affilliation change"));
        removal(322, tr("Removed"), tr("You have been removed from the room because the room was made members only"),
            tr("You have been removed from the room by %1 because the room was made members only"),
            tr("%1 has been removed from the room because the room was made members-only"),
            tr("%1 has been removed from the room by %2 because the room was made members-only"));

        if (!d->connecting && !handled && d->logSettings->showsJoins()) {
            // Code 303 means the occupant goes on under another nick, which the item carries, so
            // it is shown as a change of nick and not as a departure.
            if (codes.contains(303)) {
                dispatchMessage(ChatViewEntry::nickChange(nick, item.nick()));
            } else {
                QString line = tr("%1 has left the room").arg(shownName);
                if (!status.status().isEmpty())
                    line += QStringLiteral(" (%1)").arg(status.status());
                dispatchMessage(ChatViewEntry::mucPart(nick, line, status.status()));
            }
        } else {
            // After a reported removal, while connecting or with joins switched off, the log still
            // gets the departure, but with empty text and marked as not to be shown.
            ChatViewEntry part = ChatViewEntry::mucPart(nick, QString(), QString());
            part.flags |= ChatViewEntry::NoPartJoin;
            dispatchMessage(part);
        }
    }

    if (status.caps().isValid()) {
        XMPP::Jid capsJid = jid().withResource(nick);
        // Where the room shows real JIDs and this item has one, the capabilities are filed under
        // it; otherwise under the room's JID with the nick.
        if (d->nonAnonymous && !item.jid().isEmpty())
            capsJid = item.jid();
        if (XMPP::CapsManager *caps = account()->client()->capsManager())
            caps->updateCaps(capsJid, status.caps());
    }
    // An empty nick means the room, whose photo is handled in handleRoomPresence.
    if (!nick.isEmpty()) {
        if (AvatarFactory *avatars = account()->avatarFactory())
            avatars->handlePresencePhotoHash(jid().withResource(nick), status, VCardFactory::Occupant);
    }
}

// Writes the line for a removal and, if it is the user who was removed, shows a box and leaves the
// room. The texts come in pairs, without and with the one who did it: in ownWithActor "%1" is the
// actor, in othersWithActor "%1" is the occupant and "%2" the actor.
void GCMainDlg::reportRemoval(const QString &nick, const XMPP::Status &status, const QString &displayText,
    const QString &title, const QString &ownText, const QString &ownWithActor, const QString &othersText,
    const QString &othersWithActor)
{
    const XMPP::MUCItem item = status.mucItem();
    // The actor's nick is preferred to the JID; if both are missing the string is empty and the
    // texts without an actor are used.
    const QString actor = !item.actorNick().isEmpty() ? item.actorNick() : item.actor().full();
    QString line;
    if (nick == d->ownNick()) {
        line = ownText;
        // The box gets the text without the actor, because showKickBox adds that part itself.
        showKickBox(title, ownText, item);
        if (!actor.isEmpty())
            line = ownWithActor.arg(actor);
        goForcedLeave();
    } else {
        // Both names go into one arg() call, so a nick that contains "%2" is not filled with the
        // actor.
        line = actor.isEmpty() ? othersText.arg(displayText) : othersWithActor.arg(displayText, actor);
    }
    if (!item.reason().isEmpty())
        line += QStringLiteral(" (%1)").arg(item.reason());
    appendSystemMessage(line, false);
}

// Builds the box from a text without a final full stop, since the actor and then the stop are
// added behind it. "You have been kicked from the room" with the actor nick Ann and the reason
// "spam" ends in "room by Ann.", with "Reason: spam" on the next line.
void GCMainDlg::showKickBox(const QString &title, const QString &text, const XMPP::MUCItem &item)
{
    QString boxText = text;
    if (!item.actorNick().isEmpty())
        boxText += tr(" by %1").arg(item.actorNick());
    if (!item.actor().isEmpty())
        boxText += tr(" by %1").arg(item.actor().full());
    boxText += QLatin1Char('.');
    if (!item.reason().isEmpty())
        boxText += QLatin1Char('\n') + tr("Reason: %1").arg(item.reason());
    auto *box = new QMessageBox(QMessageBox::Information, title, boxText, QMessageBox::Ok, this);
    // Nicks and reasons are written by others, so no markup in them is interpreted.
    box->setTextFormat(Qt::PlainText);
    // Does not block the window, unlike the box for a destroyed room; it deletes itself when
    // closed.
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    showBox(box);
}
