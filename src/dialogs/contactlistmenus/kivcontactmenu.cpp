/*
 * Puts together one contact's context menu and turns its entries into calls on the contact, its
 * account or the room's window. The constructor makes the actions for every kind of contact, then
 * adds a short set for a room or the long one for others. A private object owns the actions, holds
 * the slots and decides visibility, enabled state and tool tips. That state is recomputed before
 * each showing and whenever the contact reports a change. Removal and renaming are only announced
 * by signals, for others to carry out.
 */
#include "kivcontactmenu.h"

#include "avatarcache.h"
#include "avatarfactory.h"
#include "avcall.h"
#include "bookmarkmanager.h"
#include "contactlistmodel.h"
#include "contactmenusettings.h"
#include "fileutil.h"
#include "groupchatwindow.h"
#include "groupmenu.h"
#include "iconsetfactory.h"
#include "invitetogroupchatmenu.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivicon.h"
#include "kivprivacymanager.h"
#include "notyetavailable.h"
#include "pgputil.h"
#include "pluginmanager.h"
#include "resourcemenu.h"
#include "roomwindowactions.h"
#include "statustype.h"
#include "tabbablewidget.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace {

// Returns at once, since open() does not wait for an answer. The box has no parent, so the
// delete-on-close attribute is what frees it.
void information(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

// Receiver of the menu's signals and parent of its actions. Being a QObject, it also ends its
// connections when the menu deletes it, so no slot runs on a menu that is gone.
class KivContactMenu::Private : public QObject {
    Q_OBJECT

public:
    Private(KivContactMenu *menu, KivContact *contact)
        : contact(contact)
        , menu(menu)
    {
    }

    // Makes an action without adding it to a menu; the constructor decides later where it goes, if
    // anywhere. An icon name the icon set does not know leaves the action without an icon. The
    // shortcut is a settings name, looked up through ContactListItemMenu::shortcuts, not a key
    // sequence. An action without a slot is marked as not yet available instead of being
    // connected.
    QAction *make(const QString &text, const char *icon, const char *shortcut, void (Private::*slot)() = nullptr)
    {
        auto *action = new QAction(text, this);
        if (icon) {
            if (const KivIcon *kivIcon = IconsetFactory::iconPtr(QLatin1String(icon)))
                action->setIcon(kivIcon->icon());
        }
        if (shortcut)
            action->setShortcuts(ContactListItemMenu::shortcuts(QLatin1String(shortcut)));
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        else
            NotYetAvailable::mark(action);
        return action;
    }

    // Null both when the contact has been deleted and when it has no account, so available() and
    // roomWindow() need only this one test.
    KivAccount *account() const { return contact ? contact->account() : nullptr; }
    bool available() const { return account() && account()->isAvailable(); }
    // The window of a joined room, registered with the account under the room's JID.
    GroupChatWindow *roomWindow() const { return account() ? account()->findGroupChatDialog(contact->jid()) : nullptr; }

public slots:
    void updateActions();
    void updateBlockActionState();
    void updatePgpActions();

    // The room slots look the window up anew at each use rather than keeping a pointer, as the
    // room can be left or closed between two showings. While there is no window updateActions
    // keeps their entries disabled.
    void mucHide() { RoomWindowActions::hide(roomWindow()); }
    void mucShow() { RoomWindowActions::show(roomWindow()); }
    void mucLeave() { RoomWindowActions::leave(roomWindow()); }
    void addToBookmarks()
    {
        if (GroupChatWindow *room = roomWindow())
            room->doBookmark();
    }
    void rename()
    {
        // The name is edited in the list itself: the signal goes out from the model and nothing is
        // renamed here.
        if (contact && menu->model())
            emit menu->model()->inPlaceRename();
    }
    void removeContact()
    {
        // Carries no contact, so what is removed is up to the receiver's selection and not to this
        // menu's contact.
        if (contact)
            emit menu->removeSelection();
    }
    void addAuth()
    {
        if (!contact)
            return;
        // The resource is dropped, because subscriptions and contact list entries belong to the
        // bare JID.
        const XMPP::Jid jid(contact->realJid().bare());
        // Someone already in the list only needs the authorization; anyone else is added. The
        // message that follows is the same in both cases.
        if (contact->inList())
            account()->actionAuth(jid);
        else
            account()->actionAdd(jid);
        // The name is escaped because the message is rich text; a name such as <i>x would
        // otherwise be read as markup.
        information(
            tr("Add"), tr("Added/Authorized <b>%1</b> to the contact list.").arg(contact->name().toHtmlEscaped()));
    }
    void logOn()
    {
        // The agent is given the account's present status, so logging on while away shows the user
        // as away there too.
        if (contact)
            account()->actionAgentSetStatus(contact->jid(), account()->status());
    }
    void logOff()
    {
        if (contact)
            account()->actionAgentSetStatus(contact->jid(), XMPP::Status(XMPP::Status::Offline, QString(), 0));
    }
    void receiveIncomingEvent()
    {
        if (contact)
            contact->receiveIncomingEvent();
    }
    void sendMessage()
    {
        if (contact)
            contact->sendMessage();
    }
    void openWhiteboard()
    {
        if (contact)
            contact->openWhiteboard();
    }
    void openWhiteboardFromFile()
    {
        if (contact)
            contact->openWhiteboardFromFile();
    }
    void openWhiteboardTo(KivContact *c, const XMPP::Jid &jid)
    {
        // The resource menu reports a contact along with the JID, and a report for another contact
        // is ignored. Only the resource is passed on, since the contact knows the rest of its JID.
        // The other slots taking a contact and a JID work the same way.
        if (contact && c == contact)
            contact->openWhiteboardTo(jid.resource());
    }
    void openChat()
    {
        if (contact)
            contact->openChat();
    }
    void voiceCall()
    {
        if (contact && account())
            account()->actionVoice(contact->jid());
    }

    void sendFile()
    {
        if (!contact || !account())
            return;
        // The contact can be deleted while the user is choosing files, so a guarded pointer is
        // tested again afterwards. An empty list, as when nothing was chosen, sends nothing.
        const QPointer<KivContact> target(contact);
        const QStringList files = FileUtil::chooseFilesToOpen(nullptr, tr("Send Files"), QString());
        if (target && !files.isEmpty())
            target->sendFile(files);
    }
    void authResend()
    {
        if (!contact)
            return;
        account()->actionAuth(contact->jid());
        information(tr("Authorize"), tr("Sent authorization to <b>%1</b>.").arg(contact->name().toHtmlEscaped()));
    }
    void inviteToGroupchat(KivAccount *roomAccount, const QString &groupChat)
    {
        // The invite menu reports a null account when the one that listed the room is gone; then
        // nothing is sent and no message appears.
        if (!contact || !roomAccount)
            return;
        // The account that is in the room sends the invitation, which may be another one
        // than the contact's.
        if (roomAccount == contact->account())
            contact->inviteToGroupchat(groupChat);
        else
            roomAccount->actionInvite(contact->jid(), groupChat);
        information(
            tr("Invitation"), tr("Sent groupchat invitation to <b>%1</b>.").arg(contact->name().toHtmlEscaped()));
    }
    void authRerequest()
    {
        if (!contact)
            return;
        contact->rerequestAuthorizationFrom();
        information(
            tr("Authorize"), tr("Rerequested authorization from <b>%1</b>.").arg(contact->name().toHtmlEscaped()));
    }
    void authRemove()
    {
        if (!contact)
            return;
        // The box outlives this call, so the answer is handled later in the lambda. The copy of
        // the guarded pointer covers a contact deleted while the question is open, and any answer
        // other than Yes, closing the box included, changes nothing.
        QPointer<KivContact> guarded = contact;
        auto *box = new QMessageBox(QMessageBox::Information, tr("Remove"),
            tr("Are you sure you want to remove authorization from <b>%1</b>?").arg(contact->name().toHtmlEscaped()),
            QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::NoButton);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [guarded](int result) {
            if (guarded && result == QMessageBox::Yes)
                guarded->account()->actionAuthRemove(guarded->jid());
        });
        box->open();
    }
    void pictureAssign()
    {
        if (!contact)
            return;
        // The file dialog runs its own event loop, during which the contact can go away; hence the
        // guard. A cancelled dialog gives a null name and leaves the present picture alone.
        const QPointer<KivContact> guarded = contact;
        const QString fileName = QFileDialog::getOpenFileName(
            nullptr, tr("Choose an Image"), QString(), tr("All files (*.png *.jpg *.gif)"));
        if (guarded && !fileName.isNull())
            AvatarFactory::setCustomAvatar(guarded->jid(), fileName);
    }
    void info()
    {
        if (contact)
            contact->userInfo();
    }
    void pictureClear()
    {
        if (contact)
            contact->clearCustomPicture();
    }
    void history()
    {
        if (contact)
            contact->history();
    }
    void sendStatus()
    {
        if (contact)
            account()->actionSendStatus(contact->jid());
    }
    void block()
    {
        // One entry serves for blocking and unblocking. Its check mark and text are not the source
        // of the state: updateBlockActionState sets both again from isBlocked().
        if (contact)
            contact->toggleBlockedStateConfirmation();
    }
    void setAlwaysVisible()
    {
        // A checkable action flips before it emits triggered, so isChecked() is already the state
        // the user wants.
        if (contact)
            contact->setAlwaysVisible(alwaysVisible->isChecked());
    }
    void assignPgpKey()
    {
        if (contact)
            account()->actionAssignPgpKey(contact->jid());
    }
    void unassignPgpKey()
    {
        if (contact)
            account()->actionUnassignPgpKey(contact->jid());
    }
    void copyJid()
    {
        // Used by both the user and the groupchat entry. The bare JID is copied, so a resource
        // never reaches the clipboard.
        if (contact)
            QGuiApplication::clipboard()->setText(contact->jid().bare(), QClipboard::Clipboard);
    }
    void setContactGroup(const QString &group)
    {
        // The list passed holds just the chosen group: for a contact in A and B, choosing C hands
        // over C alone and does not add it to the others.
        if (contact)
            contact->setGroups(QStringList(group));
    }
    void openChatTo(KivContact *c, const XMPP::Jid &jid)
    {
        if (contact && c == contact)
            contact->openChatTo(jid.resource());
    }
    void openActiveChat(KivContact *c, const XMPP::Jid &jid)
    {
        if (contact && c == contact)
            contact->openActiveChat(jid.resource());
    }
    void executeCommand(KivContact *c, const XMPP::Jid &jid)
    {
        if (contact && c == contact)
            contact->executeCommand(jid.resource());
    }

public:
    // Becomes null by itself when the contact is deleted, which is why the slots test it before
    // use.
    QPointer<KivContact> contact;
    // Not owned; the menu owns this object and deletes it in its destructor, so the pointer is
    // valid for as long as this object lives.
    KivContactMenu *menu;
    QAction *renameAction = nullptr, *removeAction = nullptr, *addAuthAction = nullptr, *logOnAction = nullptr,
            *logOffAction = nullptr, *receiveAction = nullptr, *sendMessageAction = nullptr, *openChatAction = nullptr,
            *whiteboardAction = nullptr, *whiteboardFromFileAction = nullptr, *voiceAction = nullptr,
            *sendFileAction = nullptr, *authResendAction = nullptr, *authRerequestAction = nullptr,
            *authRemoveAction = nullptr, *sendStatusAction = nullptr, *pictureAssignAction = nullptr,
            *pictureClearAction = nullptr, *infoAction = nullptr, *historyAction = nullptr, *hideAction = nullptr,
            *showAction = nullptr, *leaveAction = nullptr, *blockAction = nullptr, *alwaysVisible = nullptr,
            *copyUserJid = nullptr, *copyRoomJid = nullptr, *bookmarkAction = nullptr, *assignPgpAction = nullptr,
            *unassignPgpAction = nullptr;
    // These four stay null in a room's menu, which is finished before they would be made. The
    // authorization submenu is also null for other contacts unless their subscription was None
    // when the menu was built.
    QMenu *sendMessageMenu = nullptr, *authMenu = nullptr, *pictureMenu = nullptr, *advancedMenu = nullptr;
    InviteToGroupChatMenu *inviteMenu = nullptr;
    GroupMenu *groupMenu = nullptr;
    ResourceMenu *chatToMenu = nullptr, *whiteboardToMenu = nullptr, *commandMenu = nullptr, *activeChatsMenu = nullptr;
    // Kept so that a separator can be hidden together with the entries above it; null in a room's
    // menu.
    QAction *logOffSeparator = nullptr, *receiveSeparator = nullptr;
};

// Brings the entries in line with the contact. It can run at any time, also while the menu is
// open, as the contact's updated signal leads here. It must therefore give the same result when
// run twice and set each state both ways, not just switch things on.
void KivContactMenu::Private::updateActions()
{
    if (!contact)
        return;
    // A room's menu has to leave before the code below, which uses submenus and separators that
    // were never made for it.
    if (contact->isConference()) {
        const BookmarkManager *bookmarks = account() ? account()->bookmarkManager() : nullptr;
        // The index is -1 when the room is not bookmarked yet. The entry is hidden for a room that
        // is already bookmarked, and also while the bookmarks cannot be reached.
        bookmarkAction->setVisible(
            bookmarks && bookmarks->isAvailable() && bookmarks->conferenceIndex(contact->jid()) == -1);
        // The window does the room's work; while the room is still being joined it has none.
        const bool hasWindow = roomWindow();
        for (QAction *action : { hideAction, showAction, leaveAction, bookmarkAction })
            action->setEnabled(hasWindow);
        return;
    }
    const bool isAvailable = available();
    const bool locked = menu->settings()->rosterLocked();
    // Both submenus are refilled before anything asks about them: whether the invite entry is
    // enabled depends further down on its submenu being empty. While one of them is open it keeps
    // its entries.
    inviteMenu->updateMenu(contact);
    groupMenu->updateMenu(contact);
    addAuthAction->setVisible(contact->addAvailable());
    NotYetAvailable::setEnabled(addAuthAction, isAvailable);
    // A private contact is a room occupant, for whom this entry stays disabled even when the
    // account is available.
    NotYetAvailable::setEnabled(sendStatusAction, isAvailable && !contact->isPrivate());
    receiveAction->setVisible(contact->alerting());
    receiveSeparator->setVisible(contact->alerting());
    sendMessageMenu->setEnabled(isAvailable);
    NotYetAvailable::setEnabled(chatToMenu->menuAction(), !chatToMenu->isEmpty());
    NotYetAvailable::setEnabled(whiteboardToMenu->menuAction(), !whiteboardToMenu->isEmpty());
    const int statusType = statusTypeOf(contact->status());
    // With status type 0, the one for which Log On is offered below, a contact may have no
    // resource to list. The submenu then gets one entry with an empty resource, so a command can
    // still be started. Testing for emptiness first keeps the next update from adding a second
    // such entry.
    if (isAvailable && commandMenu->isEmpty() && statusType == 0)
        commandMenu->addResource(0, QString());
    NotYetAvailable::setEnabled(commandMenu->menuAction(), !commandMenu->isEmpty());
    NotYetAvailable::setEnabled(activeChatsMenu->menuAction(), !activeChatsMenu->isEmpty());
    // A disabled entry says why, in the state the contact is in.
    activeChatsMenu->menuAction()->setToolTip(
        activeChatsMenu->isEmpty() ? tr("No chat with this contact is open") : QString());
    activeChatsMenu->menuAction()->setVisible(menu->settings()->offersActiveChats());
    // Calls need support in the program as well as an available account: missing support hides the
    // entry, while an unavailable account only disables it.
    voiceAction->setVisible(AvCallManager::isSupported() && !contact->isAgent());
    NotYetAvailable::setEnabled(voiceAction, isAvailable);
    sendFileAction->setVisible(!contact->isAgent());
    const bool jingleFiles = account() && account()->canReceiveJingleFiles(contact->jid());
    NotYetAvailable::setEnabled(sendFileAction, isAvailable && jingleFiles);
    // Clients that only take stream-initiation offers wait for that way of sending.
    sendFileAction->setToolTip(jingleFiles || !isAvailable
            ? QString()
            : tr("This contact's client cannot receive files by Jingle; sending files the older way is not "
                 "available yet"));
    NotYetAvailable::setEnabled(inviteMenu->menuAction(), !inviteMenu->isEmpty() && isAvailable);
    // The reason is given only if the missing rooms are what disables the entry; with an
    // unavailable account, joining a room would not help.
    inviteMenu->menuAction()->setToolTip(
        inviteMenu->isEmpty() && isAvailable ? tr("You have joined no groupchat to invite to") : QString());
    renameAction->setVisible(!locked);
    NotYetAvailable::setEnabled(renameAction, contact->isEditable());
    groupMenu->menuAction()->setVisible(!contact->isAgent());
    NotYetAvailable::setEnabled(groupMenu->menuAction(), contact->isEditable() && contact->groupsEditable());
    logOnAction->setVisible(contact->isAgent());
    NotYetAvailable::setEnabled(logOnAction, isAvailable && statusType == 0);
    logOffAction->setVisible(contact->isAgent());
    NotYetAvailable::setEnabled(logOffAction, isAvailable && statusType != 0);
    // Has to follow the visibility settings of all three entries, since it reads them back. For a
    // contact that is no agent and cannot be added all three are hidden, and without this the menu
    // would start with a stray separator.
    logOffSeparator->setVisible(logOnAction->isVisible() || addAuthAction->isVisible() || logOffAction->isVisible());
    const bool authShown = !locked && contact->inList();
    if (authMenu) {
        authMenu->menuAction()->setVisible(authShown);
        NotYetAvailable::setEnabled(authMenu->menuAction(), isAvailable);
    }
    // The entries are set one by one as well as through their submenu, because depending on the
    // subscription they sit directly in this menu, and the one for removal is under Advanced.
    for (QAction *action : { authResendAction, authRerequestAction, authRemoveAction }) {
        action->setVisible(authShown);
        NotYetAvailable::setEnabled(action, isAvailable);
    }
    updateBlockActionState();
    updatePgpActions();
    alwaysVisible->setChecked(contact->isAlwaysVisible());
    removeAction->setVisible(!locked && !contact->isSelf());
    NotYetAvailable::setEnabled(removeAction, contact->isRemovable());
    pictureMenu->menuAction()->setVisible(menu->settings()->offersCustomPicture());
    AvatarCache *avatars = AvatarCache::instance();
    // Custom pictures are looked up by bare JID. Without an avatar cache the contact counts as
    // having none, and the clear entry is disabled.
    const bool customPicture = avatars && avatars->entry(contact->jid().bare()).custom;
    pictureClearAction->setEnabled(customPicture);
    pictureClearAction->setToolTip(customPicture ? QString() : tr("No custom picture is assigned"));
}

// Also runs by itself when the gpg check has answered, so an open menu changes without a full
// update. At most one of the two entries is visible: assign without a key, unassign with one,
// neither for an occupant or the own account.
void KivContactMenu::Private::updatePgpActions()
{
    if (!contact)
        return;
    // A key is bound to a contact's record, which neither an occupant nor the own
    // account has; the contact holds one key or none.
    const bool offered = !contact->isPrivate() && !contact->isSelf();
    const bool hasKey = !contact->userListItem().publicKeyID().isEmpty();
    assignPgpAction->setVisible(offered && !hasKey);
    unassignPgpAction->setVisible(offered && hasKey);
    // Choosing a key asks gpg for the keyring; until the check has answered it is tried.
    PGPUtil *pgp = PGPUtil::instance();
    // The answer comes through gpgChecked, which the constructor connects to this method. Until
    // then gpgMissing is false because gpg is not known, and assigning stays enabled; if gpg turns
    // out unusable, the second run disables it and gives the reason.
    if (offered && !pgp->isGpgKnown())
        pgp->checkGpg();
    const bool gpgMissing = pgp->isGpgKnown() && !pgp->isGpgUsable();
    assignPgpAction->setEnabled(!gpgMissing);
    assignPgpAction->setToolTip(gpgMissing ? tr("The gpg program could not be run") : QString());
}

void KivContactMenu::Private::updateBlockActionState()
{
    if (!contact)
        return;
    blockAction->setVisible(!contact->isPrivate() && !contact->isSelf());
    // Blocking works through the server's privacy lists, so an available account is not enough by
    // itself. The tool tip names the missing lists only while the account is available; otherwise
    // it repeats the entry's text.
    const bool privacyLists = account()->privacyManager() && account()->privacyManager()->isAvailable();
    blockAction->setEnabled(available() && privacyLists);
    blockAction->setChecked(contact->isBlocked());
    // Read back after setChecked, so text and check mark agree: a blocked contact shows a checked
    // Unblock.
    blockAction->setText(blockAction->isChecked() ? tr("Unblock") : tr("Block"));
    blockAction->setToolTip(
        available() && !privacyLists ? tr("Your server does not offer privacy lists") : blockAction->text());
}

// The contact must not be null, as its JID is read straight away. The base class gets no list
// item, since this menu is made for a contact and not for a tree item.
KivContactMenu::KivContactMenu(KivContact *contact, ContactListModel *model, PluginManager *plugins)
    : ContactListItemMenu(nullptr, model)
    , d(new Private(this, contact))
{
    // An occupant's bare JID names only the room; the nickname is in the resource, so the title
    // needs the full JID.
    setLabelTitle(contact->isPrivate() ? contact->jid().full() : contact->jid().bare());
    connect(this, &QMenu::aboutToShow, d, &Private::updateActions);
    connect(contact, &KivContact::updated, d, &Private::updateActions);

    using P = Private;
    d->renameAction = d->make(tr("Re&name"), nullptr, "contactlist.rename", &P::rename);
    d->removeAction = d->make(tr("&Remove"), "kiv/remove", "contactlist.delete", &P::removeContact);
    d->addAuthAction = d->make(tr("Add/Authorize to Contact List"), "kiv/addContact", nullptr, &P::addAuth);
    d->logOnAction = d->make(tr("&Log On"), nullptr, "contactlist.login-transport", &P::logOn);
    d->logOffAction = d->make(tr("Log &Off"), nullptr, nullptr, &P::logOff);
    d->receiveAction = d->make(tr("&Receive Incoming Event"), nullptr, "contactlist.event", &P::receiveIncomingEvent);
    d->sendMessageAction = d->make(tr("Send &Message"), "kiv/sendMessage", "contactlist.message", &P::sendMessage);
    d->openChatAction = d->make(tr("Open &Chat Window"), "kiv/start-chat", "contactlist.chat", &P::openChat);
    d->whiteboardAction = d->make(tr("Open a &Whiteboard"), "kiv/whiteboard", nullptr, &P::openWhiteboard);
    d->whiteboardFromFileAction
        = d->make(tr("Open a Whiteboard from an SVG &File..."), "kiv/whiteboard", nullptr, &P::openWhiteboardFromFile);
    d->voiceAction = d->make(tr("Voice Call"), "kiv/avcall", nullptr, &P::voiceCall);
    d->sendFileAction = d->make(tr("Send &File"), "kiv/upload", nullptr, &P::sendFile);
    d->authResendAction = d->make(tr("Re&send Authorization To"), nullptr, nullptr, &P::authResend);
    d->authRerequestAction = d->make(tr("Re&request Authorization From"), nullptr, nullptr, &P::authRerequest);
    d->authRemoveAction = d->make(tr("Re&move Authorization From"), nullptr, nullptr, &P::authRemove);
    d->sendStatusAction = d->make(tr("Sen&d Status"), "kiv/action_direct_presence", nullptr, &P::sendStatus);
    d->pictureAssignAction
        = d->make(tr("&Assign Custom Picture"), nullptr, "contactlist.assign-custom-avatar", &P::pictureAssign);
    d->pictureClearAction
        = d->make(tr("&Clear Custom Picture"), nullptr, "contactlist.clear-custom-avatar", &P::pictureClear);
    d->infoAction = d->make(tr("User &Info"), "kiv/vCard", "common.user-info", &P::info);
    d->historyAction = d->make(tr("&History"), "kiv/history", "common.history", &P::history);
    d->hideAction = d->make(tr("Hide"), "kiv/action_muc_hide", "common.hide", &P::mucHide);
    d->showAction = d->make(tr("Show"), "kiv/action_muc_show", "contactlist.chat", &P::mucShow);
    d->leaveAction = d->make(tr("Leave"), "kiv/action_muc_leave", "common.close", &P::mucLeave);
    d->blockAction = d->make(tr("Block"), "kiv/stop", nullptr, &P::block);
    d->alwaysVisible = d->make(tr("Always Visible"), "kiv/eye", nullptr, &P::setAlwaysVisible);
    d->copyUserJid = d->make(tr("Copy User JID"), nullptr, nullptr, &P::copyJid);
    d->copyRoomJid = d->make(tr("Copy Groupchat JID"), nullptr, nullptr, &P::copyJid);
    d->bookmarkAction = d->make(tr("Add To Bookmarks"), "kiv/bookmark_add", nullptr, &P::addToBookmarks);
    d->assignPgpAction = d->make(tr("Assign Open&PGP Key"), "kiv/pgp", nullptr, &P::assignPgpKey);
    d->unassignPgpAction = d->make(tr("Unassign Open&PGP Key"), "kiv/pgp", nullptr, &P::unassignPgpKey);
    // Without being checkable these two would not flip when triggered, and setAlwaysVisible would
    // read the same value each time.
    for (QAction *action : { d->blockAction, d->alwaysVisible }) {
        action->setCheckable(true);
        action->setStatusTip(action->text());
    }
    d->copyUserJid->setStatusTip(d->copyUserJid->text());
    d->copyRoomJid->setStatusTip(d->copyRoomJid->text());

    d->inviteMenu = new InviteToGroupChatMenu(this);
    d->inviteMenu->setTitle(tr("In&vite To"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/groupChat")))
        d->inviteMenu->setIcon(icon->icon());
    connect(d->inviteMenu, &InviteToGroupChatMenu::inviteToGroupchat, d, &Private::inviteToGroupchat);
    d->groupMenu = new GroupMenu(this);
    d->groupMenu->setTitle(tr("&Group"));
    connect(d->groupMenu, &GroupMenu::groupActivated, d, &Private::setContactGroup);
    // The signal is overloaded, so the version with contact and JID has to be picked explicitly;
    // the four resource submenus share it.
    const auto resourceSignal = qOverload<KivContact *, const XMPP::Jid &>(&ResourceMenu::resourceActivated);
    d->chatToMenu = new ResourceMenu(tr("Open Chat &To"), contact, this);
    connect(d->chatToMenu, resourceSignal, d, &Private::openChatTo);
    d->whiteboardToMenu = new ResourceMenu(tr("Open a White&board To"), contact, this);
    connect(d->whiteboardToMenu, resourceSignal, d, &Private::openWhiteboardTo);
    d->commandMenu = new ResourceMenu(tr("E&xecute Command"), contact, this);
    connect(d->commandMenu, resourceSignal, d, &Private::executeCommand);
    d->activeChatsMenu = new ResourceMenu(tr("&Active Chats"), contact, this);
    d->activeChatsMenu->setActiveChatsMode(true);
    connect(d->activeChatsMenu, resourceSignal, d, &Private::openActiveChat);

    // A room gets its own short menu and returns here, before the plug-ins and the gpg check come
    // in. Its states are first set when the menu is about to show or the contact is updated.
    if (contact->isConference()) {
        addAction(d->hideAction);
        addAction(d->showAction);
        addAction(d->leaveAction);
        addSeparator();
        addAction(d->infoAction);
        addAction(d->bookmarkAction);
        addAction(d->sendStatusAction);
        addAction(d->copyRoomJid);
        return;
    }

    addAction(d->addAuthAction);
    addAction(d->logOnAction);
    addAction(d->logOffAction);
    d->logOffSeparator = addSeparator();
    addAction(d->receiveAction);
    d->receiveSeparator = addSeparator();
    d->sendMessageMenu = addMenu(tr("Send &Message"));
    NotYetAvailable::showReasons(d->sendMessageMenu);
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/sendMessage")))
        d->sendMessageMenu->setIcon(icon->icon());
    d->sendMessageMenu->addAction(d->sendMessageAction);
    d->sendMessageMenu->addAction(d->openChatAction);
    d->sendMessageMenu->addMenu(d->chatToMenu);
    addAction(d->sendFileAction);
    addAction(d->voiceAction);
    addSeparator();
    addAction(d->infoAction);
    addAction(d->historyAction);
    addSeparator();
    addAction(d->renameAction);
    addAction(d->removeAction);
    addMenu(d->groupMenu);
    addSeparator();
    addAction(d->blockAction);
    addSeparator();
    // An icon set without this icon gives an empty QIcon, so the entries below appear without a
    // picture.
    const QIcon eventsIcon = IconsetFactory::iconPtr(QStringLiteral("kiv/events"))
        ? IconsetFactory::iconPtr(QStringLiteral("kiv/events"))->icon()
        : QIcon();
    // The subscription decides which directions are missing. None lacks both and gets a submenu
    // with two entries. To means the user sees the contact but not the reverse, so authorization
    // can be sent; From is the opposite, so it can be requested. With both directions in place
    // there is nothing to offer. The choice is made once, when the menu is built; later updates
    // only show, hide or enable these entries.
    switch (contact->userListItem().subscription().type()) {
    case XMPP::Subscription::None:
        d->authMenu = addMenu(eventsIcon, tr("&Authorization"));
        d->authMenu->addAction(d->authResendAction);
        d->authMenu->addAction(d->authRerequestAction);
        break;
    case XMPP::Subscription::To:
        d->authResendAction->setIcon(eventsIcon);
        addAction(d->authResendAction);
        break;
    case XMPP::Subscription::From:
        d->authRerequestAction->setIcon(eventsIcon);
        addAction(d->authRerequestAction);
        break;
    default:
        break;
    }
    d->pictureMenu = addMenu(tr("&Picture"));
    NotYetAvailable::showReasons(d->pictureMenu);
    d->pictureMenu->addAction(d->pictureAssignAction);
    d->pictureMenu->addAction(d->pictureClearAction);
    addSeparator();
    NotYetAvailable::showReasons(this);
    addMenu(d->inviteMenu);
    addMenu(d->commandMenu);
    addMenu(d->activeChatsMenu);
    addSeparator();
    d->advancedMenu = addMenu(tr("Advanc&ed"));
    NotYetAvailable::showReasons(d->advancedMenu);
    // Left out for an occupant, whose bare JID would be that of the room and not of the user.
    if (!contact->isPrivate())
        d->advancedMenu->addAction(d->copyUserJid);
    d->advancedMenu->addAction(d->sendStatusAction);
    d->advancedMenu->addAction(d->alwaysVisible);
    d->advancedMenu->addAction(d->authRemoveAction);
    d->advancedMenu->addAction(d->whiteboardAction);
    d->advancedMenu->addAction(d->whiteboardFromFileAction);
    d->advancedMenu->addMenu(d->whiteboardToMenu);
    d->advancedMenu->addAction(d->assignPgpAction);
    d->advancedMenu->addAction(d->unassignPgpAction);
    // Connected only here, as a room's menu never contains the key entries.
    connect(PGPUtil::instance(), &PGPUtil::gpgChecked, d, &Private::updatePgpActions);
    // Plug-in entries go at the end of the Advanced submenu; without a plug-in manager it simply
    // ends with the entries above.
    if (plugins)
        plugins->fillContactMenu(d->advancedMenu, contact->account(), contact->jid().full());
    // Comes last because it uses nearly all the members set above. It is needed in addition to
    // aboutToShow, as the entries can be taken from availableActions() without the menu ever being
    // shown.
    d->updateActions();
}

KivContactMenu::~KivContactMenu()
{
    // The private object has no parent, so it must be deleted by hand; the actions it made are its
    // children and go with it, which also takes them out of the menus.
    delete d;
}

QList<QAction *> KivContactMenu::availableActions() const
{
    return ContactListItemMenu::availableActions();
}

#include "kivcontactmenu.moc"
