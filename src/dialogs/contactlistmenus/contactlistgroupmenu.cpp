/*
 * Builds the context menu of a group in the contact list and carries out its entries. The
 * constructor makes all actions, then adds one of two sets: room entries for the conferences
 * group, or rename, message, authorization and removal entries for other groups. Each slot finds
 * the group and its contacts afresh through groupItem() and contacts(), so a group that has gone
 * in the meantime yields an empty list and nothing happens. Work that waits for an answer from the
 * user keeps guarded pointers to the contacts instead of the group item.
 */
#include "contactlistgroupmenu.h"

#include "accountenvironment.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "groupchatwindow.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivicon.h"
#include "notyetavailable.h"
#include "roomwindowactions.h"
#include "statussetdlg.h"
#include "statustype.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>

// Holds the actions, the way back to the group and the slots behind the entries. Being the parent
// of the actions, it also owns those that are not added to the menu.
class ContactListGroupMenu::Private : public QObject {
    Q_OBJECT

public:
    // With a model the group is remembered by a persistent index, which follows the row when
    // others are inserted or removed and turns invalid when the row itself goes. The bare item
    // pointer is kept only when there is no model.
    Private(ContactListGroupMenu *menu, ContactListItem *item, ContactListModel *model)
        : menu(menu)
        , model(model)
        , row(model && item ? QPersistentModelIndex(model->indexForItem(item)) : QPersistentModelIndex())
        , looseItem(model ? nullptr : item)
    {
    }

    // The group's row goes when the roster changes while the menu is open: it is looked up
    // through the model each time, never kept.
    ContactListItem *groupItem() const
    {
        // If a model was given and has since been destroyed, this branch is taken too; looseItem
        // is null in that case, so the result is null.
        if (!model)
            return looseItem;
        ContactListItem *item = row.isValid() ? model->itemForIndex(row) : nullptr;
        // The row is checked for still being a group before callers use it as one.
        return item && item->isGroup() ? item : nullptr;
    }

    // Without a slot the entry's feature is not built yet.
    QAction *make(const QString &text, const char *icon, void (Private::*slot)() = nullptr)
    {
        // Only creates the action; the constructor decides afterwards which ones are added and in
        // what order.
        auto *action = new QAction(text, this);
        if (icon) {
            if (const KivIcon *kivIcon = IconsetFactory::iconPtr(QLatin1String(icon)))
                action->setIcon(kivIcon->icon());
        }
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        else
            NotYetAvailable::mark(action);
        return action;
    }

    // Empty when the group is gone as well as when it has no contacts, so callers need only one
    // test.
    QList<KivContact *> contacts() const
    {
        const ContactListItem *item = groupItem();
        return item ? item->allContacts() : QList<KivContact *>();
    }
    // The account of the first contact speaks for the group: messages, status and room entries go
    // through it, and its connection decides what is enabled. The authorization slots use each
    // contact's own account instead. Null for an empty group.
    KivAccount *firstAccount() const
    {
        const QList<KivContact *> list = contacts();
        return list.isEmpty() ? nullptr : list.first()->account();
    }
    bool available() const { return firstAccount() && firstAccount()->isAvailable(); }

public slots:
    // Reads the group's present state into the entries. For a vanished or empty group it returns
    // early and leaves them as they were.
    void updateActions()
    {
        const ContactListItem *item = groupItem();
        if (!item || contacts().isEmpty())
            return;
        sendMessageAction->setVisible(true);
        NotYetAvailable::setEnabled(sendMessageAction, available());
        NotYetAvailable::setEnabled(sendStatusAction, available());
        // The authorization submenu exists only in the ordinary layout. The actions need no such
        // test, since the constructor makes all of them for either layout.
        if (authMenu)
            authMenu->setEnabled(available());
        renameAction->setEnabled(item->isEditable());
        removeGroupAndContactsAction->setEnabled(item->isRemovable());
        removeGroupAction->setEnabled(item->isRemovable());
        // setChecked() does not emit triggered(), so showing the present state here does not call
        // actHide().
        hiddenAction->setChecked(item->isHidden());
    }
    void rename()
    {
        // Only asks for the edit: the signal carries no item, and the new name is not handled in
        // this menu.
        if (menu->model())
            emit menu->model()->inPlaceRename();
    }
    void sendMessage()
    {
        KivAccount *account = firstAccount();
        if (!account)
            return;
        // All addresses go into one call, so a group of three contacts leads to one request with
        // three recipients.
        QList<XMPP::Jid> jids;
        for (KivContact *contact : contacts())
            jids.append(contact->jid());
        account->actionSendMessage(jids);
    }
    // A directed presence to every contact of the group that is no room occupant.
    void customStatus()
    {
        KivAccount *account = firstAccount();
        if (!account)
            return;
        StatusHost *host = account->environment() ? account->environment()->statusHost() : nullptr;
        auto *dialog = new StatusSetDlg(host, lastUsedStatus(statusTypeOf(account->status())), hasLastPriority());
        // The recipients are fixed when the dialog opens; contacts that join or leave the group
        // while it is open change nothing.
        QList<XMPP::Jid> jids;
        for (KivContact *contact : contacts()) {
            if (!contact->isPrivate())
                jids.append(contact->jid());
        }
        dialog->setTargetJids(jids);
        // The account is the receiver, so Qt ends the connection when it is destroyed and the
        // captured pointer is not used after that. Nothing here refers to the menu, so the dialog
        // can outlast it.
        connect(dialog, &StatusSetDlg::setJidList, account,
            [account](const QList<XMPP::Jid> &targets, const XMPP::Status &status) {
                for (const XMPP::Jid &jid : targets)
                    account->actionAgentSetStatus(jid, status);
            });
        dialog->show();
    }
    // Every room the first account has joined, whether or not its entry is in this group.
    QList<GroupChatWindow *> roomWindows() const
    {
        QList<GroupChatWindow *> windows;
        if (KivAccount *account = firstAccount()) {
            // Rooms are reduced to their bare address because that is how their windows are looked
            // up. A joined room without a window is left out.
            for (const QString &room : account->joinedRooms()) {
                if (auto *window = account->findGroupChatDialog(XMPP::Jid(XMPP::Jid(room).bare())))
                    windows.append(window);
            }
        }
        return windows;
    }
    void mucHide()
    {
        for (GroupChatWindow *room : roomWindows())
            RoomWindowActions::hide(room);
    }
    void mucShow()
    {
        for (GroupChatWindow *room : roomWindows())
            RoomWindowActions::show(room);
    }
    void mucLeave()
    {
        // Walks a list collected beforehand, so leaving a room cannot disturb the loop even if the
        // account's own list of joined rooms shrinks.
        for (GroupChatWindow *room : roomWindows())
            RoomWindowActions::leave(room);
    }
    void actHide()
    {
        // Qt switches a checkable action before it emits triggered(), so isChecked() is already
        // the state the user wants.
        if (ContactListItem *item = groupItem())
            item->setHidden(hiddenAction->isChecked(), true);
    }
    // For questions answered later: a contact deleted while the box is open turns into a null
    // entry, which the answer skips.
    QList<QPointer<KivContact>> guardedContacts() const
    {
        QList<QPointer<KivContact>> list;
        for (KivContact *contact : contacts())
            list.append(contact);
        return list;
    }
    // Escaped because the callers put it inside rich text; a "<" in a group name is then shown and
    // not read as markup.
    QString groupName() const
    {
        const ContactListItem *item = groupItem();
        return item ? item->name().toHtmlEscaped() : QString();
    }
    void information(const QString &title, const QString &text) const
    {
        // Without a parent: the list deletes its context menu whenever the selection moves.
        auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the box has to delete itself when it is closed.
        box->open();
    }
    void authResend()
    {
        // Taken once, so the requests and the test for an empty group refer to the same contacts.
        // The box appears right after the requests are handed over and does not wait for replies.
        const QList<KivContact *> list = contacts();
        for (KivContact *contact : list)
            contact->account()->actionAuth(contact->jid());
        if (!list.isEmpty())
            information(tr("Authorize"), tr("Sent authorization to the contacts of group <b>%1</b>.").arg(groupName()));
    }
    void authRequest()
    {
        const QList<KivContact *> list = contacts();
        for (KivContact *contact : list)
            contact->account()->actionAuthRequest(contact->jid());
        if (!list.isEmpty())
            information(tr("Authorize"),
                tr("Rerequested authorization from the contacts of group <b>%1</b>.").arg(groupName()));
    }
    // Taking authorization back from a whole group is asked first, as for one contact.
    void authRemove()
    {
        const QList<QPointer<KivContact>> guarded = guardedContacts();
        if (guarded.isEmpty())
            return;
        auto *box = new QMessageBox(QMessageBox::Information, tr("Remove"),
            tr("Are you sure you want to remove authorization from the contacts of group <b>%1</b>?").arg(groupName()),
            QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::NoButton);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box is its own receiver and the contacts are captured by value, so the answer still
        // works after the menu has been deleted. Closing the box or choosing No changes nothing.
        connect(box, &QMessageBox::finished, box, [guarded](int result) {
            if (result != QMessageBox::Yes)
                return;
            for (const QPointer<KivContact> &contact : guarded) {
                if (contact)
                    contact->account()->actionAuthRemove(contact->jid());
            }
        });
        box->open();
    }
    void removeGroupWithoutContacts()
    {
        const ContactListItem *item = groupItem();
        if (!item || contacts().isEmpty())
            return;
        // Name and contacts are copied now, since the answer arrives later and the group item may
        // be gone by then.
        const QString name = item->name();
        const QList<QPointer<KivContact>> guarded = [this] {
            QList<QPointer<KivContact>> list;
            for (KivContact *contact : contacts())
                list.append(contact);
            return list;
        }();
        auto *box = new QMessageBox(QMessageBox::Information, tr("Remove Group"),
            tr("This will cause all contacts in this group to be disassociated with it.\n\nProceed?"),
            QMessageBox::Yes | QMessageBox::No, menu);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [guarded, name](int result) {
            if (result != QMessageBox::Yes)
                return;
            for (const QPointer<KivContact> &contact : guarded) {
                if (!contact)
                    continue;
                // Only this group's name is taken out, the contact's other groups stay: "Work" and
                // "Friends" become "Friends" when "Work" is removed. A contact that was in this
                // group alone ends up with an empty list.
                QStringList groups = contact->groups();
                groups.removeAll(name);
                contact->setGroups(groups);
            }
        });
        box->open();
    }
    void removeGroupAndContacts()
    {
        // Deletes nothing itself; the signal leaves the removal to whoever is connected to the
        // menu.
        if (groupItem())
            emit menu->removeSelection();
    }

public:
    ContactListGroupMenu *menu;
    QPointer<ContactListModel> model;
    QPersistentModelIndex row;
    // Only for a menu made without a model, whose caller keeps the item.
    ContactListItem *looseItem;
    QAction *renameAction = nullptr, *sendMessageAction = nullptr, *sendStatusAction = nullptr, *hiddenAction = nullptr,
            *authResendAction = nullptr, *authRequestAction = nullptr, *authRemoveAction = nullptr,
            *removeGroupAction = nullptr, *removeGroupAndContactsAction = nullptr, *hideAllAction = nullptr,
            *showAllAction = nullptr, *leaveAllAction = nullptr;
    // Stays null in the menu of the conferences group.
    QMenu *authMenu = nullptr;
};

// Both arguments may be null; without an item the menu gets no title and its slots find no
// contacts.
ContactListGroupMenu::ContactListGroupMenu(ContactListItem *groupItem, ContactListModel *model)
    : ContactListItemMenu(groupItem, model)
    , d(new Private(this, groupItem, model))
{
    if (groupItem)
        setLabelTitle(groupItem->name());
    connect(this, &QMenu::aboutToShow, d, &Private::updateActions);

    using P = Private;
    d->renameAction = d->make(tr("Re&name"), nullptr, &P::rename);
    // The object name is what removeActions() of the base class goes by.
    d->renameAction->setObjectName(QStringLiteral("act_rename"));
    d->renameAction->setShortcuts(shortcuts(QStringLiteral("contactlist.rename")));
    d->sendMessageAction = d->make(tr("Send Message to Group"), "kiv/sendMessage", &P::sendMessage);
    d->sendStatusAction = d->make(tr("Send Status to Group"), "kiv/action_direct_presence", &P::customStatus);
    d->hiddenAction = d->make(tr("Hidden"), "kiv/show_hidden", &P::actHide);
    // Needed for the check mark set in updateActions and read in actHide.
    d->hiddenAction->setCheckable(true);
    d->hiddenAction->setStatusTip(tr("Hidden"));
    d->authResendAction = d->make(tr("Resend Authorization to Group"), nullptr, &P::authResend);
    d->authRequestAction = d->make(tr("Request Authorization from Group"), nullptr, &P::authRequest);
    d->authRemoveAction = d->make(tr("Remove Authorization from Group"), nullptr, &P::authRemove);
    d->removeGroupAction = d->make(tr("Remove Group"), "kiv/remove", &P::removeGroupWithoutContacts);
    d->removeGroupAndContactsAction
        = d->make(tr("Remove Group and Contacts"), "kiv/remove", &P::removeGroupAndContacts);
    d->removeGroupAndContactsAction->setShortcuts(shortcuts(QStringLiteral("contactlist.delete")));
    d->hideAllAction = d->make(tr("Hide All"), "kiv/action_muc_hide", &P::mucHide);
    d->showAllAction = d->make(tr("Show All"), "kiv/action_muc_show", &P::mucShow);
    d->leaveAllAction = d->make(tr("Leave All"), "kiv/action_muc_leave", &P::mucLeave);

    // The two layouts share only the status entry. Actions left out of a layout are still made and
    // updated, but do not appear.
    if (groupItem && groupItem->specialGroupType() == ContactListItem::Conferences) {
        addAction(d->hideAllAction);
        addAction(d->showAllAction);
        addAction(d->leaveAllAction);
        addSeparator();
        addAction(d->sendStatusAction);
    } else {
        addAction(d->renameAction);
        addAction(d->sendMessageAction);
        addAction(d->sendStatusAction);
        addSeparator();
        addAction(d->hiddenAction);
        addSeparator();
        d->authMenu = addMenu(tr("Authorization"));
        d->authMenu->addAction(d->authResendAction);
        d->authMenu->addAction(d->authRequestAction);
        d->authMenu->addAction(d->authRemoveAction);
        addAction(d->removeGroupAction);
        addAction(d->removeGroupAndContactsAction);
    }
    // Comes after the layout, since it tests whether the authorization submenu was made.
    d->updateActions();
}

ContactListGroupMenu::~ContactListGroupMenu()
{
    delete d;
}

#include "contactlistgroupmenu.moc"
