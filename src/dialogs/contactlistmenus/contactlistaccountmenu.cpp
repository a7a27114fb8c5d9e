/*
 * Builds the context menu of one account in the contact list. The constructor makes the fixed
 * entries and submenus once, and Private::updateActions then sets from the account's present state
 * which of them are enabled, shown or relabelled. That update runs at the end of construction,
 * before each opening and on two of the account's signals, and it also remakes the room bookmarks.
 * Entries made through Private::make hand the account to a small function when chosen, and do so
 * only while the account still exists. The menu never holds the account alive; Private watches it
 * through a QPointer.
 */
#include "contactlistaccountmenu.h"

#include "accountdialogs.h"
#include "accountenvironment.h"
#include "accountstatusmenu.h"
#include "activity.h"
#include "bookmarkmanager.h"
#include "client.h"
#include "contactmanagerdlg.h"
#include "contactmenusettings.h"
#include "groupchatjoinwindow.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivprivacymanager.h"
#include "mood.h"
#include "notyetavailable.h"
#include "pluginmanager.h"
#include "privacydlg.h"
#include "serverinfomanager.h"
#include "statushost.h"
#include "statustype.h"
#include "strangeroffers.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>

#include <algorithm>

#include <functional>

// Owns the entries and is the receiver of their connections, so deleting it removes the entries
// from the menus and ends the connections together. It is a QObject for that reason, and its
// Q_OBJECT in a source file is why the .moc file is included at the end.
class ContactListAccountMenu::Private : public QObject {
    Q_OBJECT

public:
    Private(ContactListAccountMenu *menu, KivAccount *account)
        : menu(menu)
        , account(account)
    {
    }
    // QMenu::addMenu does not take ownership of a menu passed to it, and the status menu is made
    // without a parent, so it has to be deleted here. The other submenus are made by addMenu from
    // a title and belong to the menu itself.
    ~Private() override { delete statusMenu; }

    // An entry that runs the operation on the account; without one its feature is not
    // built yet.
    QAction *make(
        QMenu *target, const QString &text, const char *icon, const std::function<void(KivAccount *)> &operation = {})
    {
        // The parent is this object, not the target menu. QMenu::clear() deletes only actions the
        // menu owns, so an entry made here survives it and can be added again, which
        // updateGroupChats relies on.
        auto *action = new QAction(text, this);
        if (icon) {
            if (const KivIcon *kivIcon = IconsetFactory::iconPtr(QLatin1String(icon)))
                action->setIcon(kivIcon->icon());
        }
        if (operation) {
            // The operation is copied into the connection, and the account is looked up at the
            // click, not at the time the entry is made. Once the account is gone the entry does
            // nothing.
            connect(action, &QAction::triggered, this, [this, operation] {
                if (account)
                    operation(account);
            });
        } else {
            NotYetAvailable::mark(action);
        }
        target->addAction(action);
        return action;
    }

    // A message window to an address of the account's server.
    QAction *makeServerMessage(QMenu *target, const QString &text, const char *icon, const QString &path)
    {
        // The address is put together at the click from the domain of the account and the path as
        // its resource: the path "announce/motd" gives the domain, a slash, then "announce/motd".
        // The path is captured by value because the argument is gone by then.
        return make(target, text, icon, [path](KivAccount *account) {
            account->actionSendMessage(XMPP::Jid(account->jid().domain() + QLatin1Char('/') + path));
        });
    }

    QString domain() const { return account ? account->jid().domain() : QString(); }
    bool available() const { return account && account->isAvailable(); }
    bool hasPep() const
    {
        // The client and its server information are each tested before use; while one of them is
        // missing the account counts as having no PEP, and the entries that need it are disabled.
        return account && account->client() && account->client()->serverInfoManager()
            && account->client()->serverInfoManager()->hasPEP();
    }

    // The rooms' entries, made anew each time: the list may have changed on the server.
    void updateGroupChats()
    {
        // The order matters: clear() takes all entries out and deletes the separators, which the
        // submenu owns. The bookmark entries belong to this object, so they must be deleted
        // separately or they would pile up with each update. The join and manage entries are kept
        // and go back in first.
        groupChatsMenu->clear();
        qDeleteAll(bookmarkActions);
        bookmarkActions.clear();
        groupChatsMenu->addAction(joinAction);
        groupChatsMenu->addSeparator();
        groupChatsMenu->addAction(manageBookmarksAction);
        // The submenu stays enabled even without bookmark storage, so that joining a room by hand
        // remains reachable; only the manage entry depends on the storage.
        groupChatsMenu->setEnabled(true);
        BookmarkManager *manager = account->bookmarkManager();
        const bool storage = manager && manager->isAvailable();
        NotYetAvailable::setEnabled(manageBookmarksAction, storage);
        if (!storage)
            return;
        groupChatsMenu->addSeparator();
        // A local list, since it is sorted for display here and the sorted order is not written
        // back to the manager.
        QList<ConferenceBookmark> bookmarks = manager->conferences();
        // Names compare without regard to case, and a room without a name takes its bare address
        // as the key. "Zoo" becomes "zoo", so an unnamed room whose address begins with "m" comes
        // before it and after "Lobby".
        const auto key = [](const ConferenceBookmark &bookmark) {
            return bookmark.name().isEmpty() ? bookmark.jid().bare() : bookmark.name().toLower();
        };
        // Stable, so bookmarks with equal keys, such as "Dev" and "dev", keep the manager's order
        // between them and do not swap places from one update to the next.
        std::stable_sort(bookmarks.begin(), bookmarks.end(),
            [&key](const ConferenceBookmark &a, const ConferenceBookmark &b) { return key(a) < key(b); });
        for (const ConferenceBookmark &bookmark : std::as_const(bookmarks)) {
            // Names come from the server: an "&" is shown, not taken for a mnemonic, and a
            // bookmark without a name shows its room.
            const QString shown = bookmark.name().isEmpty() ? bookmark.jid().bare() : bookmark.name();
            // replace() changes the string in place and the shown name is const, hence the
            // temporary copy. "R&D" becomes "R&&D", which the menu draws as "R&D".
            auto *action = new QAction(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&")), this);
            // The bookmark is captured by value: the sorted list ends with this function, while
            // the entry lives until the next update.
            connect(action, &QAction::triggered, this, [this, bookmark] {
                if (account)
                    account->actionJoin(bookmark, true, true);
            });
            groupChatsMenu->addAction(action);
            bookmarkActions.append(action);
        }
    }

public slots:
    // Brings the entries in line with the account. It uses the submenus and most entries without
    // testing them, so it may run only after the constructor has made them all. With the account
    // gone it leaves everything as it was.
    void updateActions()
    {
        if (!account)
            return;
        statusMenu->statusChanged(account->status());
        // The avatar submenu is switched through its menuAction(), the entry that stands for it in
        // this menu, so its two entries need no handling of their own.
        for (QAction *action : { moodAction, activityAction, geolocationAction, avatarMenu->menuAction() })
            NotYetAvailable::setEnabled(action, hasPep());
        updateGroupChats();
        newMessageAction->setVisible(true);
        for (QAction *action :
            { newMessageAction, addContactAction, discoAction, contactsManagerAction, privacyAction })
            NotYetAvailable::setEnabled(action, available());
        // Two separate questions: the settings decide whether the admin submenu is shown, the
        // connection whether it can be used.
        adminMenu->menuAction()->setVisible(menu->settings()->offersAccountAdmin());
        adminMenu->setEnabled(available());
        pluginsMenu->menuAction()->setVisible(!pluginsMenu->isEmpty());
        pluginsMenu->setEnabled(available() && !pluginsMenu->isEmpty());
        // Shown only while offers from outside the roster wait in their list.
        const int offers = account->strangerOffers()->count();
        strangerOffersAction->setVisible(offers > 0);
        // The text is set anew each time because the count is part of it. With 3 offers it ends in
        // "(3)"; QLocale writes larger numbers in the user's own format.
        strangerOffersAction->setText(tr("Offers from &Strangers (%1)").arg(QLocale().toString(offers)));
    }

public:
    ContactListAccountMenu *menu;
    // Becomes null by itself when the account is destroyed, which the entries and updateActions
    // test for.
    QPointer<KivAccount> account;
    AccountStatusMenu *statusMenu = nullptr;
    QMenu *avatarMenu = nullptr, *groupChatsMenu = nullptr, *adminMenu = nullptr, *pluginsMenu = nullptr;
    QAction *moodAction = nullptr, *activityAction = nullptr, *geolocationAction = nullptr, *addContactAction = nullptr,
            *discoAction = nullptr, *newMessageAction = nullptr, *contactsManagerAction = nullptr,
            *privacyAction = nullptr, *joinAction = nullptr, *manageBookmarksAction = nullptr,
            *strangerOffersAction = nullptr;
    // The entries made by the last updateGroupChats, kept so that the next one can delete them.
    QList<QAction *> bookmarkActions;
};

// The account must not be null here, as it is used at once. The model and the plugin manager may
// be null.
ContactListAccountMenu::ContactListAccountMenu(KivAccount *account, ContactListModel *model, PluginManager *plugins)
    : ContactListItemMenu(nullptr, model)
    , d(new Private(this, account))
{
    setLabelTitle(account->name());
    // The update before each opening catches changes that no signal announced; the two account
    // signals below keep the entries current while the menu is open.
    connect(this, &QMenu::aboutToShow, d, &Private::updateActions);
    connect(account, &KivAccount::updatedActivity, d, &Private::updateActions);
    connect(account, &KivAccount::updatedAccount, d, &Private::updateActions);

    StatusHost *host = account->environment() ? account->environment()->statusHost() : nullptr;
    d->statusMenu = new AccountStatusMenu(nullptr, host, account);
    // Connected before the menu fills, so that its "Edit presets" entry is offered.
    if (host && host->canEditPresets())
        connect(d->statusMenu, &StatusMenu::editPresetsRequested, host, &StatusHost::editPresets);
    d->statusMenu->fill();
    d->statusMenu->setTitle(tr("&Status"));
    d->statusMenu->setIcon(KivIconset::instance()->status(statusTypeOf(account->status())).icon());
    addMenu(d->statusMenu);
    // Goes through the guarded pointer, with Private as the receiver. The connections below name
    // the account itself as receiver, so Qt drops them when it is destroyed.
    connect(d->statusMenu, &StatusMenu::statusSelected, d, [this](int type, bool forceDialog) {
        if (d->account)
            d->account->changeStatusFromMenu(type, forceDialog);
    });
    connect(d->statusMenu, &StatusMenu::statusPresetSelected, account, &KivAccount::setStatus);
    connect(d->statusMenu, &StatusMenu::statusPresetDialogForced, account, &KivAccount::showStatusDialog);
    connect(d->statusMenu, &AccountStatusMenu::reconnectActivated, account, &KivAccount::reconnectOnce);
    const Mood mood = account->mood();
    d->moodAction = d->make(this, tr("Mood"), nullptr, [](KivAccount *account) { account->actionSetMood(); });
    // The icon is chosen once, when the menu is built; updateActions later changes only whether
    // the entry is enabled. A mood of type 0 or without a value leaves the entry without an icon.
    if (mood.type() != 0 && !mood.typeValue().isEmpty()) {
        if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("mood/") + mood.typeValue()))
            d->moodAction->setIcon(icon->icon());
    }
    d->activityAction
        = d->make(this, tr("Activity"), nullptr, [](KivAccount *account) { account->actionSetActivity(); });
    const QString activityIcon = activityIconName(account->activity());
    if (!activityIcon.isEmpty()) {
        if (const KivIcon *icon = IconsetFactory::iconPtr(activityIcon))
            d->activityAction->setIcon(icon->icon());
    }
    d->geolocationAction = d->make(
        this, tr("GeoLocation"), "pep/geolocation", [](KivAccount *account) { account->actionSetGeoLocation(); });
    d->avatarMenu = addMenu(tr("Avatar"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/default_avatar")))
        d->avatarMenu->setIcon(icon->icon());
    d->make(d->avatarMenu, tr("Set Avatar"), nullptr, [](KivAccount *account) { account->actionSetAvatar(); });
    d->make(d->avatarMenu, tr("Unset Avatar"), nullptr, [](KivAccount *account) { account->actionUnsetAvatar(); });
    d->groupChatsMenu = addMenu(tr("Groupchats"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/groupChat")))
        d->groupChatsMenu->setIcon(icon->icon());
    // The base class does this for the top menu only; a submenu is a menu of its own and needs its
    // own call.
    NotYetAvailable::showReasons(d->groupChatsMenu);
    // make() already puts this entry and the next into the submenu, but their final order comes
    // from updateGroupChats, which empties and refills it.
    d->joinAction = d->make(d->groupChatsMenu, tr("Join Groupchat"), "kiv/action_muc_show",
        [](KivAccount *account) { account->openJoinWindow(); });
    d->manageBookmarksAction = d->make(d->groupChatsMenu, tr("Manage Bookmarks"), "kiv/bookmarks",
        [](KivAccount *account) { account->actionManageBookmarks(); });
    addSeparator();
    d->addContactAction = d->make(
        this, tr("&Add a Contact"), "kiv/addContact", [](KivAccount *account) { account->openAddContactDialog(); });
    d->discoAction = d->make(this, tr("Service &Discovery"), "kiv/disco",
        [](KivAccount *account) { account->actionDisco(XMPP::Jid(account->jid().domain())); });
    // An empty address, so the message window opens without a recipient.
    d->newMessageAction = d->make(this, tr("New &Blank Message"), "kiv/sendMessage",
        [](KivAccount *account) { account->actionSendMessage(XMPP::Jid()); });
    d->contactsManagerAction
        = d->make(this, tr("&Contacts Manager"), "kiv/action_contacts_manager", [](KivAccount *account) {
              // One window per account: a second choice brings the open one forward.
              auto *dialog = qobject_cast<ContactManagerDlg *>(
                  account->findDialog(ContactManagerDlg::staticMetaObject, XMPP::Jid()));
              if (!dialog)
                  dialog = new ContactManagerDlg(account);
              dialog->show();
              dialog->raise();
              dialog->activateWindow();
          });
    d->privacyAction = d->make(this, tr("Privacy Lists"), "kiv/eye", [](KivAccount *account) {
        // One window per account: asking again raises the open one.
        auto *dialog = qobject_cast<PrivacyDlg *>(account->findDialog(PrivacyDlg::staticMetaObject, XMPP::Jid()));
        if (!dialog) {
            dialog = new PrivacyDlg(account->name(), account->privacyManager());
            // Registered under the same class and empty address that findDialog asks for above, so
            // the next choice finds this window and does not make a second one.
            account->trackDialog(dialog, XMPP::Jid());
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    d->strangerOffersAction = d->make(
        this, tr("Offers from &Strangers"), "kiv/events", [](KivAccount *account) { account->showStrangerOffers(); });
    addSeparator();
    d->make(this, tr("&XMPP Console"), "kiv/xml", [](KivAccount *account) { account->showXmlConsole(); });
    addSeparator();
    d->make(this, tr("&Modify Account..."), "kiv/account",
        [](KivAccount *account) { AccountDialogs::openSettingsDialog(account); });
    d->pluginsMenu = addMenu(tr("Plugins"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/plugins")))
        d->pluginsMenu->setIcon(icon->icon());
    // Without a plugin manager, or when it adds nothing, the submenu stays empty and updateActions
    // hides it.
    if (plugins)
        plugins->fillAccountMenu(d->pluginsMenu, account);
    d->adminMenu = addMenu(tr("&Admin"));
    NotYetAvailable::showReasons(d->adminMenu);
    d->make(d->adminMenu, tr("Online Users"), "kiv/disco", [](KivAccount *account) {
        account->actionDisco(XMPP::Jid(account->jid().domain() + QStringLiteral("/admin")));
    });
    d->makeServerMessage(d->adminMenu, tr("Send Server Message"), "kiv/sendMessage", QStringLiteral("announce/online"));
    d->makeServerMessage(d->adminMenu, tr("Set MOTD"), nullptr, QStringLiteral("announce/motd"));
    d->makeServerMessage(d->adminMenu, tr("Update MOTD"), nullptr, QStringLiteral("announce/motd/update"));
    d->makeServerMessage(d->adminMenu, tr("Delete MOTD"), "kiv/remove", QStringLiteral("announce/motd/delete"));
    // Last, because it needs every entry and submenu made above; it also fills the room list for
    // the first time.
    d->updateActions();
}

ContactListAccountMenu::~ContactListAccountMenu()
{
    // Runs while the menu still exists, so the entries leave it in good order before the base
    // class destructors run.
    delete d;
}

#include "contactlistaccountmenu.moc"
