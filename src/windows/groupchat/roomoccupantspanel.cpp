// The room window's occupants: the list, one occupant's menu and what each entry does,
// with the rules of who may kick, ban or change whom.
#include "roomoccupantspanel.h"

#include "avcall.h"
#include "fileutil.h"
#include "gcusermodel.h"
#include "gcuserview.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "mucmanager.h"
#include "mucreasonseditor.h"
#include "notyetavailable.h"
#include "room.h"
#include "roomsession.h"
#include "roomwindowsettings.h"
#include "statusshowdlg.h"
#include "userlistitem.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtWidgets/QMenu>

using XMPP::MUCItem;

namespace {

// The most stored reasons a menu lists.
constexpr int maxReasons = 99;

// The id travels in the action's data, from where showOccupantMenu() reads it and passes it to
// act(). Submenu titles and separators get none.
QAction *addEntry(QMenu *menu, const QString &text, int id)
{
    QAction *action = menu->addAction(text);
    action->setData(id);
    return action;
}

// A kick or ban submenu: without a reason (noReasonId), with one the user writes
// (customId) and with each stored reason (the ids after customId).
QMenu *addReasonMenu(
    QMenu *menu, const QString &title, int noReasonId, int customId, const QStringList &reasons, bool enabled)
{
    QMenu *reasonMenu = menu->addMenu(title);
    addEntry(reasonMenu, RoomOccupantsPanel::tr("No reason"), noReasonId);
    addEntry(reasonMenu, RoomOccupantsPanel::tr("Custom reason"), customId);
    reasonMenu->addSeparator();
    // Reason i gets the id customId + 1 + i. For kicks, with customId 100, the 99 reasons allowed
    // by maxReasons take 101 to 199; one more would take 200, which is the custom reason of a ban.
    for (int i = 0; i < reasons.size(); ++i)
        addEntry(reasonMenu, reasons.at(i), customId + 1 + i);
    // buildOccupantMenu() reads the submenu's own state to decide on a tooltip, while menuAction()
    // is the entry seen in the parent menu.
    reasonMenu->setEnabled(enabled);
    reasonMenu->menuAction()->setEnabled(enabled);
    return reasonMenu;
}

} // namespace

// The room's address is copied, so act() can form an occupant's address without asking the room.
// The model belongs to the window, not to this panel.
RoomOccupantsPanel::RoomOccupantsPanel(KivAccount *account, Room *room, const XMPP::Jid &selfJid, GCUserView *view,
    const RoomWindowSettings *settings, QWidget *window)
    : QObject(window)
    , account(account)
    , room(room)
    , roomJid(room->jid())
    , occupantModel(new GCUserModel(account, selfJid, window))
    , occupantView(view)
    , settings(settings)
    , window(window)
{
    occupantModel->showRoom(room);
    view->setModel(occupantModel);
    connect(view, &GCUserView::insertNick, this, &RoomOccupantsPanel::nickWanted);
    connect(view, &GCUserView::action, this, &RoomOccupantsPanel::act);
    connect(view, &GCUserView::contextMenuRequested, this, &RoomOccupantsPanel::showOccupantMenu);
    // Expansion belongs to the model a view shows, so the groups are opened only after setModel().
    for (int group = 0; group < 3; ++group)
        view->expand(occupantModel->index(group, 0));
    // A group that fills after the view was set up stays open.
    connect(occupantModel, &QAbstractItemModel::rowsInserted, view, [view](const QModelIndex &parent) {
        if (!parent.isValid() || !parent.internalPointer())
            view->expand(parent.isValid() ? parent : QModelIndex());
    });
    // Connected only if the room already has a session with a manager at this point.
    if (MUCManager *manager = this->manager())
        connect(manager, &MUCManager::action_success, occupantModel, &GCUserModel::updateAll);
}

// Looked up anew for each use and not stored, since the room or its session may be gone. Callers
// must be ready for null.
MUCManager *RoomOccupantsPanel::manager() const
{
    RoomSession *session = room ? room->session() : nullptr;
    return session ? session->manager() : nullptr;
}

// Fills both items or neither: if the nick or our own entry is missing, it returns false and
// leaves them untouched.
bool RoomOccupantsPanel::occupantItems(const QString &nick, MUCItem *self, MUCItem *target) const
{
    const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick);
    const GCUserModel::EntryPtr own = occupantModel->selfEntry();
    if (!entry || !own)
        return false;
    *self = own->status.mucItem();
    *target = entry->status.mucItem();
    return true;
}

// Returns null if the occupant or our own entry is not in the list. The menu belongs to the
// window, and the caller shows it and sees to its deletion. The ids given out here must agree with
// the cases in act().
QMenu *RoomOccupantsPanel::buildOccupantMenu(const QString &nick)
{
    MUCItem self;
    MUCItem target;
    const QString ownNick = room ? room->ownNick() : QString();
    // Asked first because occupantItems() does not say which of the two entries is missing. Past
    // this check, a failure there can only mean our own, which is what the warning says.
    if (!occupantModel->findEntry(nick))
        return nullptr;
    if (!occupantItems(nick, &self, &target)) {
        qWarning("groupchatdlg: Self ('%s') not found in contactlist", qPrintable(ownNick));
        return nullptr;
    }
    const bool isSelf = nick == ownNick;
    const QStringList reasons = settings->reasons().mid(0, maxReasons);

    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("occupantMenu"));
    addEntry(menu, tr("Send &Message"), 0)->setIcon(IconsetFactory::icon(QStringLiteral("kiv/sendMessage")).icon());
    addEntry(menu, tr("Open &Chat Window"), 1)->setIcon(IconsetFactory::icon(QStringLiteral("kiv/start-chat")).icon());
    addEntry(menu, tr("E&xecute Command"), 6);
    // Files and calls reach the occupant through the room, so only while we are in it.
    const bool present = room && room->joinState() == Room::Joined;
    const QString absent = tr("Only while you are in the room.");
    QAction *file = addEntry(menu, tr("Send &File"), 4);
    file->setIcon(IconsetFactory::icon(QStringLiteral("kiv/upload")).icon());
    if (!present) {
        file->setEnabled(false);
        file->setToolTip(absent);
    }
    QAction *call = addEntry(menu, tr("Voice Call"), 5);
    call->setIcon(IconsetFactory::icon(QStringLiteral("kiv/avcall")).icon());
    // Calls are offered only while a media provider is installed.
    if (!AvCallManager::isSupported()) {
        call->setEnabled(false);
        call->setToolTip(tr("Calls need a media plug-in: switch one on in Options, Plugins."));
    } else if (!present) {
        call->setEnabled(false);
        call->setToolTip(absent);
    }
    menu->addSeparator();

    // Kicks use the ids 10, 100 and 101 to 199; bans use 11, 200 and 201 to 299.
    QMenu *kickMenu = addReasonMenu(menu, tr("&Kick"), 10, 100, reasons, MUCManager::canKick(self, target));
    if (!kickMenu->isEnabled())
        kickMenu->menuAction()->setToolTip(
            tr("Only a moderator whose affiliation is not below this occupant's can kick."));

    QMenu *banMenu = addReasonMenu(menu, tr("&Ban"), 11, 200, reasons, MUCManager::canBan(self, target));
    if (!banMenu->isEnabled()) {
        // Only chooses the tooltip; whether the ban is offered was decided by canBan(). If our
        // affiliation would be enough, what is lacking is the occupant's address. The comparison
        // relies on the affiliations being numbered in rising order.
        const bool mayBan = self.affiliation() >= MUCItem::Admin && self.affiliation() >= target.affiliation();
        banMenu->menuAction()->setToolTip(mayBan
                ? tr("The room does not tell this occupant's address, which a ban needs.")
                : tr("Only an administrator or owner whose affiliation is not below this occupant's can ban."));
    }

    QMenu *roleMenu = menu->addMenu(tr("Change Role"));
    const QList<QPair<QString, MUCItem::Role>> roles { { tr("Visitor"), MUCItem::Visitor },
        { tr("Participant"), MUCItem::Participant }, { tr("Moderator"), MUCItem::Moderator } };
    for (int i = 0; i < roles.size(); ++i) {
        // The ids 12 to 14 follow the order of the list, and act() turns them back by counting on
        // from MUCItem::Visitor, so the list and the enum must keep the same order.
        QAction *action = addEntry(roleMenu, roles.at(i).first, 12 + i);
        const bool holds = target.role() == roles.at(i).second;
        action->setCheckable(true);
        action->setChecked(holds);
        // In our own menu only the role we hold can stay enabled, so its check mark need not be
        // greyed. Choosing it changes nothing, because act() returns when the role is the same.
        action->setEnabled((!isSelf || holds) && MUCManager::canSetRole(self, target, roles.at(i).second));
        if (!action->isEnabled())
            action->setToolTip(isSelf ? tr("You cannot change your own role.")
                                      : tr("Your role and affiliation in the room do not allow this change."));
    }

    QMenu *affiliationMenu = menu->addMenu(tr("Change Affiliation"));
    const QList<QPair<QString, MUCItem::Affiliation>> affiliations { { tr("Unaffiliated"), MUCItem::NoAffiliation },
        { tr("Member"), MUCItem::Member }, { tr("Administrator"), MUCItem::Admin }, { tr("Owner"), MUCItem::Owner } };
    for (int i = 0; i < affiliations.size(); ++i) {
        // The ids 15 to 18 are counted on from MUCItem::NoAffiliation in act(): 17 gives
        // NoAffiliation + 2, which has to be Admin, the third of this list.
        QAction *action = addEntry(affiliationMenu, affiliations.at(i).first, 15 + i);
        const bool holds = target.affiliation() == affiliations.at(i).second;
        action->setCheckable(true);
        action->setChecked(holds);
        action->setEnabled(
            (!isSelf || holds) && MUCManager::canSetAffiliation(self, target, affiliations.at(i).second));
        if (!action->isEnabled())
            action->setToolTip(isSelf ? tr("You cannot change your own affiliation.")
                                      : tr("Your affiliation in the room does not allow this change."));
    }

    menu->addSeparator();
    addEntry(menu, tr("User &Info"), 3)->setIcon(IconsetFactory::icon(QStringLiteral("kiv/vCard")).icon());

    const QString css = settings->styleSheet();
    if (!css.isEmpty())
        menu->setStyleSheet(css);
    NotYetAvailable::showReasons(menu);
    return menu;
}

void RoomOccupantsPanel::showOccupantMenu(const QString &nick)
{
    QMenu *menu = buildOccupantMenu(nick);
    if (!menu)
        return;
    // No loop of its own: the window may go while the menu is open, and the menu with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::triggered, this, [this, nick](QAction *chosen) {
        // The title of a submenu has no id and is passed over here.
        if (!chosen->isEnabled() || !chosen->data().isValid())
            return;
        // Read now, because the menu and its actions may be deleted before the queued call runs.
        const int id = chosen->data().toInt();
        // Run once the menu has unwound: an entry may ask in a dialog of its own.
        QMetaObject::invokeMethod(
            this,
            [this, nick, id] {
                // Looked up when the entry runs, not when the menu opened. For someone who left
                // meanwhile the status stays a default one, and act() is still called.
                XMPP::Status status;
                if (const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick))
                    status = entry->status;
                act(nick, status, id);
            },
            Qt::QueuedConnection);
    });
    menu->popup(QCursor::pos());
}

// Carries out an id, whether from the menu or straight from the view. Rights are checked again
// here or in kick() and ban() and not taken from the menu's enabled entries, since roles may have
// changed while the menu or a dialog was open.
void RoomOccupantsPanel::act(const QString &nick, const XMPP::Status &status, int action)
{
    const XMPP::Jid occupant = roomJid.withResource(nick);
    switch (action) {
    case 0:
        account->invokeGCMessage(occupant);
        return;
    case 1:
        account->invokeGCChat(occupant);
        return;
    // buildOccupantMenu() gives out no entry with this id. The dialog takes a list item, so a
    // temporary one is built with the occupant as its resource.
    case 2: {
        UserListItem item(occupant);
        item.setName(nick);
        XMPP::Resource resource(nick, status);
        item.userResourceList().append(ContactResource(resource));
        auto *dialog = new StatusShowDlg(item, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return;
    }
    case 3:
        account->invokeGCInfo(occupant);
        return;
    case 4: {
        // Files go to the occupant's room address, which the room passes on.
        const QPointer<RoomOccupantsPanel> self(this);
        const QStringList files = FileUtil::chooseFilesToOpen(window, tr("Send Files"), QString());
        // The panel may be deleted while the user is still choosing files; self is null then, and
        // no member may be touched.
        if (self && !files.isEmpty())
            account->sendFiles(occupant, files);
        return;
    }
    case 5:
        if (AvCallManager::isSupported())
            account->actionVoice(occupant);
        return;
    case 6:
        // The occupant's own commands, listed at its room address.
        account->actionExecuteCommandSpecific(occupant, QString());
        return;
    case 10:
        kick(nick, QString());
        return;
    case 11:
        // A ban goes by real address, not by nick, so it needs the entry; without one nothing
        // happens. An address the room does not show is empty and is refused in ban().
        if (const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick))
            ban(entry->status.mucItem().jid(), QString());
        return;
    default:
        break;
    }
    if (action >= 12 && action <= 18) {
        QString reason;
        // Asked before the items are read, so that the checks below judge the roles as they are
        // once the user has answered. An empty reason is accepted here.
        if (!askReason(&reason))
            return;
        MUCItem self;
        MUCItem target;
        // Gone meanwhile: there is no one to change.
        if (!occupantItems(nick, &self, &target))
            return;
        MUCManager *manager = this->manager();
        if (!manager)
            return;
        if (action <= 14) {
            // 12 gives Visitor, 13 the value after it and 14 the one after that.
            const MUCItem::Role role = MUCItem::Role(MUCItem::Visitor + action - 12);
            if (target.role() == role)
                return;
            if (!MUCManager::canSetRole(self, target, role)) {
                emit refused(MUCManager::notAllowedText(MUCManager::NoAction));
                return;
            }
            manager->setRole(nick, role, reason);
        } else {
            const MUCItem::Affiliation affiliation = MUCItem::Affiliation(MUCItem::NoAffiliation + action - 15);
            if (target.affiliation() == affiliation)
                return;
            if (!MUCManager::canSetAffiliation(self, target, affiliation)) {
                emit refused(MUCManager::notAllowedText(MUCManager::NoAction));
                return;
            }
            // An affiliation is tied to the real address, while a role is tied to the nick held in
            // the room; hence the different first arguments.
            manager->setAffiliation(target.jid(), affiliation, reason);
        }
        return;
    }
    // From here on only 100 to 299 count; ids without a meaning, such as 7 or 19, end here.
    if (action < 100 || action > 299)
        return;
    QString reason;
    if (action == 100 || action == 200) {
        if (!askReason(&reason))
            return;
    } else {
        const QStringList reasons = settings->reasons().mid(0, maxReasons);
        // Both 101 and 201 give index 0. The stored reasons may have become fewer since the menu
        // was built, so the index is checked; a reason no longer there stays empty and stops the
        // action below.
        const int index = action < 200 ? action - 101 : action - 201;
        if (index >= 0 && index < reasons.size())
            reason = reasons.at(index);
    }
    // To go without a reason is a choice of its own, ids 10 and 11, so an empty text here does not
    // become a kick or ban.
    if (reason.isEmpty())
        return;
    if (action < 200)
        kick(nick, reason);
    else if (const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick))
        ban(entry->status.mucItem().jid(), reason);
}

void RoomOccupantsPanel::kick(const QString &nick, const QString &reason)
{
    const GCUserModel::EntryPtr own = occupantModel->selfEntry();
    const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick);
    // One who left meanwhile is still kicked by nick: the room knows better.
    const MUCItem target = entry ? entry->status.mucItem() : MUCItem(MUCItem::Participant, MUCItem::NoAffiliation);
    MUCManager *manager = this->manager();
    // A missing entry of our own or a missing manager is answered with the same refusal as a lack
    // of rights.
    if (!own || !manager || !MUCManager::canKick(own->status.mucItem(), target)) {
        emit refused(MUCManager::notAllowedText(MUCManager::Kick));
        return;
    }
    manager->kick(nick, reason);
}

// The address is matched against the list only to learn the occupant's role and affiliation for
// canBan(). An address of nobody present is judged as having neither.
void RoomOccupantsPanel::ban(const XMPP::Jid &target, const QString &reason)
{
    const GCUserModel::EntryPtr own = occupantModel->selfEntry();
    MUCItem item(MUCItem::NoRole, MUCItem::NoAffiliation);
    item.setJid(target);
    for (const QString &nick : occupantModel->nicks()) {
        const GCUserModel::EntryPtr entry = occupantModel->findEntry(nick);
        // The false leaves the resource out of the comparison, so the occupant is found whichever
        // client the address names. The first match is used.
        if (entry && !target.isEmpty() && entry->status.mucItem().jid().compare(target, false)) {
            item = entry->status.mucItem();
            break;
        }
    }
    MUCManager *manager = this->manager();
    if (!own || !manager || target.isEmpty() || !MUCManager::canBan(own->status.mucItem(), item)) {
        emit refused(MUCManager::notAllowedText(MUCManager::Ban));
        return;
    }
    manager->ban(target, reason);
}

bool RoomOccupantsPanel::askReason(QString *reason)
{
    // If set, reasonAsker replaces the dialog, and both its result and its text are passed on
    // unchanged. Text from the dialog is trimmed, so one of spaces alone counts as empty.
    if (reasonAsker)
        return reasonAsker(reason);
    if (!MUCReasonsEditor::pickReason(window, reason))
        return false;
    *reason = reason->trimmed();
    return true;
}
