/*
 * Builds the context menu of one account and keeps its entries in step with the account's state.
 * The constructor creates the whole tree of submenus and actions once; afterwards updateActions
 * only changes check marks, enabled states and visibility. Entries made through the make helper do
 * no work themselves: triggering one emits accountActionRequested with an operation name, the
 * account and an optional address. The status entries differ and call the account directly. The
 * menu does not own the account and may outlive it, so the handlers test the guarded pointer
 * before using it.
 */
#include "contactlistaccountmenu.h"

#include "client.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "serverinfomanager.h"
#include "statustype.h"

#include <QtCore/QPointer>
#include <QtGui/QActionGroup>

// A QObject of its own, so that it can be the context of the connections and the parent of the
// actions; deleting it ends both.
class ContactListAccountMenu::Private : public QObject {
    Q_OBJECT

public:
    Private(ContactListAccountMenu *menu, KivAccount *account)
        : menu(menu)
        , account(account)
    {
    }

    // Creates an entry whose whole meaning is the operation name and address captured by value in
    // its handler. A new entry therefore needs only a name that the receiver of
    // accountActionRequested understands. The returned action has to be stored only when
    // updateActions must change it later.
    QAction *make(QMenu *target, const QString &text, const char *icon, const QString &operation,
        const XMPP::Jid &jid = XMPP::Jid())
    {
        // Parented to Private, because adding an existing action to a menu does not hand over its
        // ownership.
        auto *action = new QAction(text, this);
        // A null name gives an entry without an icon, and so does a name for which the factory
        // returns no icon.
        if (icon) {
            if (const KivIcon *kivIcon = IconsetFactory::iconPtr(QLatin1String(icon)))
                action->setIcon(kivIcon->icon());
        }
        // The account is tested when the entry is triggered, not when it is made, as it may have
        // been deleted in between.
        connect(action, &QAction::triggered, this, [this, operation, jid] {
            if (account)
                emit menu->accountActionRequested(operation, account, jid);
        });
        target->addAction(action);
        return action;
    }

    QString domain() const { return account ? account->jid().domain() : QString(); }
    bool available() const { return account && account->isAvailable(); }
    // The chain is tested from left to right, so an account without a client or without server
    // information simply counts as having no PEP support.
    bool hasPep() const
    {
        return account && account->client() && account->client()->serverInfoManager()
            && account->client()->serverInfoManager()->hasPEP();
    }

public slots:
    // Runs at the end of construction, before each showing and after the account's two update
    // signals. It dereferences the stored menus and actions without testing them, so anything
    // added here must be created before the constructor makes its final call.
    void updateActions()
    {
        if (!account)
            return;
        // Compares the account's status with the type number stored in each status entry: with
        // current at 2, the entry holding 2 is checked and the others are cleared. setChecked does
        // not emit triggered, so this update cannot send a status change back to the account.
        const int current = statusTypeOf(account->status());
        for (QAction *action : statusMenu->actions())
            action->setChecked(action->data().toInt() == current);
        for (QAction *action : { moodAction, activityAction, geolocationAction })
            action->setEnabled(hasPep());
        // Disabling the submenu covers both avatar entries, which is why neither of them is
        // stored.
        avatarMenu->setEnabled(hasPep());
        groupChatsMenu->setEnabled(true);
        // No bookmark storage yet: nothing to manage and no bookmark entries.
        manageBookmarksAction->setEnabled(false);
        newMessageAction->setVisible(true);
        for (QAction *action :
            { newMessageAction, addContactAction, discoAction, contactsManagerAction, privacyAction })
            action->setEnabled(available());
        // The option is read on each update, so a changed setting shows the next time the menu
        // opens. Visibility goes through menuAction because calling setVisible on the submenu
        // itself would open or close its popup.
        adminMenu->menuAction()->setVisible(
            KivOptions::instance()->getOption(QStringLiteral("options.ui.menu.account.admin"), true).toBool());
        adminMenu->setEnabled(available());
        // An empty plugins submenu is hidden altogether; a filled one stays visible but is
        // disabled while the account is not available.
        pluginsMenu->menuAction()->setVisible(!pluginsMenu->isEmpty());
        pluginsMenu->setEnabled(available() && !pluginsMenu->isEmpty());
    }

public:
    ContactListAccountMenu *menu;
    QPointer<KivAccount> account;
    QMenu *statusMenu = nullptr, *avatarMenu = nullptr, *groupChatsMenu = nullptr, *adminMenu = nullptr,
          *pluginsMenu = nullptr;
    QAction *moodAction = nullptr, *activityAction = nullptr, *geolocationAction = nullptr,
            *manageBookmarksAction = nullptr, *addContactAction = nullptr, *discoAction = nullptr,
            *newMessageAction = nullptr, *contactsManagerAction = nullptr, *privacyAction = nullptr;
};

// The account must not be null: its name, signals and status are used straight away.
ContactListAccountMenu::ContactListAccountMenu(KivAccount *account, ContactListModel *model)
    : ContactListItemMenu(nullptr, model)
    , d(new Private(this, account))
{
    setLabelTitle(account->name());
    connect(this, &QMenu::aboutToShow, d, &Private::updateActions);
    connect(account, &KivAccount::updatedActivity, d, &Private::updateActions);
    connect(account, &KivAccount::updatedAccount, d, &Private::updateActions);

    d->statusMenu = addMenu(tr("&Status"));
    d->statusMenu->setIcon(KivIconset::instance()->status(statusTypeOf(account->status())).icon());
    auto *statusGroup = new QActionGroup(d->statusMenu);
    // The order of the list is the order on screen. The number itself is kept as the entry's data,
    // where updateActions looks for it, and in the handler that passes it to the account.
    for (int type : { 1, 6, 2, 3, 4, 5, 0 }) {
        QAction *action = d->statusMenu->addAction(KivIconset::instance()->status(type).icon(), statusName(type));
        action->setCheckable(true);
        action->setData(type);
        statusGroup->addAction(action);
        connect(action, &QAction::triggered, d, [this, type] {
            if (d->account)
                d->account->changeStatusFromMenu(type, false);
        });
    }
    const XMPP::Jid none;
    d->moodAction = d->make(this, tr("Mood"), nullptr, QStringLiteral("actionSetMood"));
    d->activityAction = d->make(this, tr("Activity"), nullptr, QStringLiteral("actionSetActivity"));
    d->geolocationAction = d->make(this, tr("GeoLocation"), "pep/geolocation", QStringLiteral("actionSetGeoLocation"));
    d->avatarMenu = addMenu(tr("Avatar"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/default_avatar")))
        d->avatarMenu->setIcon(icon->icon());
    d->make(d->avatarMenu, tr("Set Avatar"), nullptr, QStringLiteral("actionSetAvatar"));
    d->make(d->avatarMenu, tr("Unset Avatar"), nullptr, QStringLiteral("actionUnsetAvatar"));
    d->groupChatsMenu = addMenu(tr("Groupchats"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/groupChat")))
        d->groupChatsMenu->setIcon(icon->icon());
    d->make(d->groupChatsMenu, tr("Join Groupchat"), "kiv/action_muc_show", QStringLiteral("doGroupChat"));
    d->groupChatsMenu->addSeparator();
    d->manageBookmarksAction
        = d->make(d->groupChatsMenu, tr("Manage Bookmarks"), "kiv/bookmarks", QStringLiteral("actionManageBookmarks"));
    addSeparator();
    d->addContactAction = d->make(this, tr("&Add a Contact"), "kiv/addContact", QStringLiteral("openAddContactDialog"));
    // The domain is copied into the entry here, so the address belongs to the moment the menu was
    // built.
    const XMPP::Jid domain(d->domain());
    d->discoAction = d->make(this, tr("Service &Discovery"), "kiv/disco", QStringLiteral("actionDisco"), domain);
    d->newMessageAction
        = d->make(this, tr("New &Blank Message"), "kiv/sendMessage", QStringLiteral("actionSendMessage"), none);
    d->contactsManagerAction
        = d->make(this, tr("&Contacts Manager"), "kiv/action_contacts_manager", QStringLiteral("contactManager"));
    d->privacyAction = d->make(this, tr("Privacy Lists"), "kiv/eye", QStringLiteral("privacyLists"));
    addSeparator();
    d->make(this, tr("&XMPP Console"), "kiv/xml", QStringLiteral("showXmlConsole"));
    addSeparator();
    d->make(this, tr("&Modify Account..."), "kiv/account", QStringLiteral("openSettingsDialog"));
    d->pluginsMenu = addMenu(tr("Plugins"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/plugins")))
        d->pluginsMenu->setIcon(icon->icon());
    d->adminMenu = addMenu(tr("&Admin"));
    // Admin addresses are the account's domain plus a resource. For a domain D the entries get
    // D/admin, D/announce/online and so on; only the first slash separates, so
    // announce/motd/update is one resource.
    const QString base = d->domain() + QLatin1Char('/');
    d->make(d->adminMenu, tr("Online Users"), "kiv/disco", QStringLiteral("actionDisco"),
        XMPP::Jid(base + QStringLiteral("admin")));
    // This entry and the three MOTD entries request the same operation, and only the address tells
    // the receiver which one was chosen.
    d->make(d->adminMenu, tr("Send Server Message"), "kiv/sendMessage", QStringLiteral("actionSendMessage"),
        XMPP::Jid(base + QStringLiteral("announce/online")));
    d->make(d->adminMenu, tr("Set MOTD"), nullptr, QStringLiteral("actionSendMessage"),
        XMPP::Jid(base + QStringLiteral("announce/motd")));
    d->make(d->adminMenu, tr("Update MOTD"), nullptr, QStringLiteral("actionSendMessage"),
        XMPP::Jid(base + QStringLiteral("announce/motd/update")));
    d->make(d->adminMenu, tr("Delete MOTD"), "kiv/remove", QStringLiteral("actionSendMessage"),
        XMPP::Jid(base + QStringLiteral("announce/motd/delete")));
    d->updateActions();
}

ContactListAccountMenu::~ContactListAccountMenu()
{
    // Runs before the QMenu base is destroyed, so the actions leave the menu and the handlers are
    // disconnected while the menu still exists.
    delete d;
}

#include "contactlistaccountmenu.moc"
