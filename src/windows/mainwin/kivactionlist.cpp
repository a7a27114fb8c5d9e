/*
 * Builds the actions that the main window, chats and groupchats offer in menus and toolbars, and
 * files them by name in lists, one per title and window type. The constructor runs the build steps
 * in order; registerActionList() adds each list to the owner, gives its actions their shortcuts
 * and records them in actionsByName. Later steps rely on that map: unfinished entries are marked
 * through it, and option changes refresh shortcuts through it. Plugin buttons come and go at run
 * time in separate lists that start empty.
 */
#include "kivactionlist.h"

#include "iconaction.h"
#include "iconsetfactory.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "maction.h"
#include "notyetavailable.h"
#include "pluginmanager.h"
#include "shortcutmanager.h"
#include "statussettings.h"
#include "statustype.h"

#include <QtCore/QMap>

namespace {

// One named action on its way into a list. The action may be null, which means that the entry is
// not offered; registerActionList() passes over it.
struct Entry {
    QString name;
    IconAction *action;
};

// Turns a menu label into plain text for a status tip: "Trans&fer Manager" becomes "Transfer
// Manager". Every ampersand is removed, not just the one before the mnemonic letter.
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

// Being a QObject, it serves as parent of the actions and as context of the constructor's
// connections, so both end when it is deleted.
class KivActionList::Private : public QObject {
public:
    Private(KivActionList *owner, KivContactList *contactList, PluginManager *plugins);

    void optionsChanged();
    void onPluginEnabled(const QString &shortName);
    void onPluginDisabled(const QString &shortName);

    ActionList *registerActionList(const QString &title, int type, const QList<Entry> &entries);
    IconAction *make(const QString &text, const QString &icon, bool checkable = false,
        const QString &statusTip = QString(), const QString &toolTip = QString());
    void buildMainWindowActions();
    void buildChatActions();
    void buildGroupchatActions();
    // The entries whose features are not built yet.
    void markNotYetAvailable();

    KivActionList *owner;
    KivContactList *contactList;
    // Guarded, because the manager is not owned here; onPluginEnabled() does nothing once it is
    // gone.
    QPointer<PluginManager> plugins;
    // Which status entries the menus offer.
    StatusSettings statusSettings;
    // The list that holds the status entries, kept so that optionsChanged() can show or hide some
    // of them. Null until buildMainWindowActions() has registered it.
    QPointer<ActionList> statusList;
    // Named actions from the registered lists in one flat map, so a name must be unique across
    // lists: a second action under the same name would replace the first. Separator, spacer and
    // plugin buttons are not in it.
    QMap<QString, IconAction *> actionsByName;
};

// Without a contact list the status settings are read from the application-wide options instead of
// the list's own.
KivActionList::Private::Private(KivActionList *owner_, KivContactList *contactList_, PluginManager *plugins_)
    : owner(owner_)
    , contactList(contactList_)
    , plugins(plugins_)
    , statusSettings(contactList_ ? contactList_->options() : KivOptions::instance())
{
}

// Creates an ordinary action owned by this object. A null status tip, the default, is replaced by
// the label without its mnemonic, while an empty tip that is not null is kept as given. The
// shortcut stays empty here, as registerActionList() sets it from the entry's name.
IconAction *KivActionList::Private::make(
    const QString &text, const QString &icon, bool checkable, const QString &statusTip, const QString &toolTip)
{
    auto *action = new IconAction(
        statusTip.isNull() ? withoutMnemonic(text) : statusTip, icon, text, QKeySequence(), this, QString(), checkable);
    // With no tip given, the one the action already has stays in place rather than being
    // overwritten by an empty string.
    if (!toolTip.isEmpty())
        action->setToolTip(toolTip);
    return action;
}

// Wraps the entries into a list of the given window type, in the order given, and hands it to the
// owner. The returned pointer is for callers that need the list again later.
ActionList *KivActionList::Private::registerActionList(const QString &title, int type, const QList<Entry> &entries)
{
    auto *list = new ActionList(title, type, false);
    for (const Entry &entry : entries) {
        // Entries switched off by an option arrive as null; skipping them leaves no gap or empty
        // name in the list.
        if (!entry.action)
            continue;
        list->addAction(entry.name, entry.action);
        // These two are layout elements rather than commands, so they join the list but get no
        // shortcut and no place in the map.
        if (entry.name == QLatin1String("separator") || entry.name == QLatin1String("spacer"))
            continue;
        // The entry's name is also its key in the shortcut settings: "menu_quit" reads
        // "alist.menu_quit". Renaming an entry therefore cuts it off from the shortcut stored
        // under the old key.
        entry.action->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("alist.") + entry.name));
        actionsByName.insert(entry.name, entry.action);
    }
    owner->addList(list);
    return list;
}

void KivActionList::Private::buildMainWindowActions()
{
    KivOptions *options = KivOptions::instance();

    // The toggles below are created with this group as parent and are also registered singly, so a
    // toolbar can take the whole group or just one of them.
    auto *viewGroups = new IconActionGroup(this, nullptr, false);
    viewGroups->setText(tr("View Groups"));
    viewGroups->setToolTip(tr("Toggle visibility of special roster groups"));
    viewGroups->setUsesDropDown(true);
    // Makes a checkable toggle inside the group, using the label as the status tip as well.
    auto viewToggle = [&](const QString &text, const QString &icon, const QString &toolTip) {
        auto *action = new IconAction(text, icon, text, QKeySequence(), viewGroups, QString(), true);
        action->setToolTip(toolTip);
        return action;
    };
    IconAction *enableGroups = viewToggle(
        tr("Show Roster Groups"), QStringLiteral("kiv/enable-groups"), tr("Enable/disable groups in roster"));
    IconAction *showOffline = viewToggle(tr("Show Offline Contacts"), QStringLiteral("kiv/show_offline"),
        tr("Toggles visibility of offline contacts in roster"));
    IconAction *showHidden = viewToggle(tr("Show Hidden Contacts"), QStringLiteral("kiv/show_hidden"),
        tr("Toggles visibility of hidden contacts in roster"));
    IconAction *showAgents = viewToggle(tr("Show Agents/Transports"), QStringLiteral("kiv/disco"),
        tr("Toggles visibility of agents/transports in roster"));
    IconAction *showSelf = viewToggle(
        tr("Show Self Contact"), QStringLiteral("kiv/show_self"), tr("Toggles visibility of self contact in roster"));
    IconAction *showStatusMsg = viewToggle(tr("Show Status Messages"), QStringLiteral("kiv/statusmsg"),
        tr("Toggles visibility of status messages of contacts"));
    // The group has no icon of its own and borrows that of the status message toggle, which
    // therefore has to exist by now.
    viewGroups->setKivIcon(showStatusMsg->kivIcon());

    registerActionList(tr("Show Contacts"), ListTypeMainWindow,
        { { QStringLiteral("view_groups"), viewGroups }, { QStringLiteral("enable_groups"), enableGroups },
            { QStringLiteral("show_offline"), showOffline }, { QStringLiteral("show_hidden"), showHidden },
            { QStringLiteral("show_agents"), showAgents }, { QStringLiteral("show_self"), showSelf },
            { QStringLiteral("show_statusmsg"), showStatusMsg } });

    // The two pop-up buttons get their menus and labels from the main window.
    auto *buttonOptions = new PopupAction(tr("&Kivora"), nullptr, this, nullptr);
    buttonOptions->setToolTip(tr("The main Kivora button, that provides access to many actions"));
    buttonOptions->setButtonSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred));
    // The icon set may lack this icon; the button then stays without one.
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/main")))
        buttonOptions->applyIcon(icon, false, false);
    auto *buttonStatus = new PopupAction(tr("&Status"), nullptr, this, nullptr);
    buttonStatus->setToolTip(tr("Provides a convenient way to change and to get information about current status"));
    buttonStatus->setButtonSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    IconAction *activeContacts = make(tr("Active contacts"), QStringLiteral("kiv/jabber"), false, tr("Active contacts"),
        tr("Simple way to find contacts with opened chats"));
    registerActionList(tr("Buttons"), ListTypeMainWindow,
        { { QStringLiteral("button_options"), buttonOptions }, { QStringLiteral("button_status"), buttonStatus },
            { QStringLiteral("active_contacts"), activeContacts } });

    // Returns a copy of the icon, or an empty icon when the set has none by that name, so that the
    // MAction constructors below need no null check.
    auto iconOf = [](const QString &name) {
        const KivIcon *icon = IconsetFactory::iconPtr(name);
        return icon ? KivIcon(*icon) : KivIcon();
    };
    // Service discovery and adding contacts can each be turned off by an option. The pointer then
    // stays null and the name is not registered. The options are read once, while building, so a
    // later change does not add or remove these entries.
    MAction *disco = nullptr;
    if (!options->getOption(QStringLiteral("options.ui.contactlist.disable-service-discovery"), false).toBool())
        disco = new MAction(iconOf(QStringLiteral("kiv/disco")), tr("Service &Discovery"), 3, contactList, this);
    MAction *addContact = nullptr;
    if (!options->getOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), false).toBool())
        addContact = new MAction(iconOf(QStringLiteral("kiv/addContact")), tr("&Add a Contact"), 0, contactList, this);
    // The trailing underscore keeps this action apart from the options object above.
    IconAction *options_ = make(tr("&Options"), QStringLiteral("kiv/options"));
    // Menu roles let Qt move the entry to the place macOS reserves for it in the application menu.
    // The same holds for the quit and about entries below.
    options_->setMenuRole(QAction::PreferencesRole);
    IconAction *fileTransfer = make(tr("Trans&fer Manager"), QStringLiteral("kiv/filemanager"), false, QString(),
        tr("Opens the transfer manager dialog"));
    IconAction *playSounds = make(tr("Play &Sounds"), QStringLiteral("kiv/playSounds"), true);
    // make() has derived a status tip from the label, because none was passed; this clears it
    // again.
    playSounds->setStatusTip(QString());
    IconAction *quit = make(tr("&Quit"), QStringLiteral("kiv/quit"), false, QString(), tr("Quits Kivora"));
    quit->setMenuRole(QAction::QuitRole);
    registerActionList(tr("Menu Items"), ListTypeMainWindow,
        { { QStringLiteral("menu_disco"), disco }, { QStringLiteral("menu_add_contact"), addContact },
            { QStringLiteral("menu_new_message"), make(tr("New &Blank Message"), QStringLiteral("kiv/sendMessage")) },
            { QStringLiteral("menu_join_groupchat"), make(tr("Join &Groupchat"), QStringLiteral("kiv/groupChat")) },
            { QStringLiteral("menu_options"), options_ }, { QStringLiteral("menu_file_transfer"), fileTransfer },
            { QStringLiteral("menu_toolbars"), make(tr("Configure Tool&bars"), QStringLiteral("kiv/toolbars")) },
            { QStringLiteral("menu_accounts"), make(tr("&Manage Accounts"), QStringLiteral("kiv/account")) },
            { QStringLiteral("menu_xml_console"),
                new MAction(iconOf(QStringLiteral("kiv/xml")), tr("&XMPP Console"), 2, contactList, this) },
            { QStringLiteral("menu_change_profile"), make(tr("&Change Profile"), QStringLiteral("kiv/profile")) },
            { QStringLiteral("menu_play_sounds"), playSounds }, { QStringLiteral("menu_quit"), quit } });

    registerActionList(tr("Publish"), ListTypeMainWindow,
        { { QStringLiteral("publish_tune"),
              make(tr("Publish &Tune"), QStringLiteral("kiv/publishTune"), true, QString(),
                  tr("Toggles whether the currently playing tune should be published or not")) },
            { QStringLiteral("set_mood"),
                make(tr("Set Mood"), QStringLiteral("pep/mood"), false, QString(),
                    tr("Set Mood for all active accounts")) },
            { QStringLiteral("set_activity"),
                make(tr("Set Activity"), QStringLiteral("pep/activities"), false, QString(),
                    tr("Set Activity for all active accounts")) },
            { QStringLiteral("set_geoloc"),
                make(tr("Set Geolocation"), QStringLiteral("pep/geolocation"), false, QString(),
                    tr("Set Geolocation for all active accounts")) } });

    // The group itself starts out hidden, yet its entries are registered below under names of
    // their own and can be found one by one.
    auto *statusGroup = new IconActionGroup(this, nullptr, false);
    statusGroup->setVisible(false);
    auto *statusAll = new IconAction(this, QString());
    statusAll->setText(tr("Set Status"));
    statusAll->setToolTip(tr("Smaller alternative to the Status button"));
    // Makes a checkable entry of the group. The type picks the label through statusName() and is
    // not stored in the action, so whoever connects the entry has to know which status it stands
    // for. The short word appears in the tool tip alone.
    auto statusAction = [&](int type, const QString &icon, const QString &shortWord) {
        auto *action
            = new IconAction(statusName(type), icon, statusName(type), QKeySequence(), statusGroup, QString(), true);
        action->setToolTip(tr("Changes your global status to '%1'").arg(shortWord));
        return action;
    };
    IconAction *online = statusAction(1, QStringLiteral("status/online"), tr("Online"));
    IconAction *chat = statusAction(6, QStringLiteral("status/chat"), tr("Free for Chat"));
    statusGroup->addSeparator();
    IconAction *away = statusAction(2, QStringLiteral("status/away"), tr("Away"));
    IconAction *xa = statusAction(3, QStringLiteral("status/xa"), tr("XA"));
    IconAction *dnd = statusAction(4, QStringLiteral("status/dnd"), tr("DND"));
    statusGroup->addSeparator();
    auto *chooseStatus = new IconAction(tr("Choose status..."), QStringLiteral("kiv/action_direct_presence"),
        tr("Choose..."), QKeySequence(), statusGroup, QString());
    chooseStatus->setToolTip(tr("Show dialog to set your status"));
    auto *reconnectAll = new IconAction(
        tr("Reconnect"), QStringLiteral("kiv/reload"), tr("Reconnect"), QKeySequence(), statusGroup, QString());
    reconnectAll->setToolTip(tr("Reconnect all active accounts"));
    statusGroup->addSeparator();
    IconAction *invisible = statusAction(5, QStringLiteral("status/invisible"), tr("Invisible"));
    statusGroup->addSeparator();
    IconAction *offline = statusAction(0, QStringLiteral("status/offline"), tr("Offline"));
    // The list is kept for optionsChanged(). GlobalStatusMenu looks up choose_status and
    // reconnect_all by exactly these names, so a change here has to be made there too; otherwise
    // it logs a warning and leaves the entry out.
    statusList = registerActionList(tr("Status"), ListTypeMainWindow,
        { { QStringLiteral("status_group"), statusGroup }, { QStringLiteral("status_all"), statusAll },
            { QStringLiteral("status_chat"), chat }, { QStringLiteral("status_online"), online },
            { QStringLiteral("status_away"), away }, { QStringLiteral("status_xa"), xa },
            { QStringLiteral("status_dnd"), dnd }, { QStringLiteral("status_invisible"), invisible },
            { QStringLiteral("status_offline"), offline }, { QStringLiteral("choose_status"), chooseStatus },
            { QStringLiteral("reconnect_all"), reconnectAll } });

    // Help entries have no icon, so they are not built with make(); the status tip is again the
    // label without its mnemonic.
    auto help = [&](const QString &text, const QString &toolTip = QString()) {
        auto *action = new IconAction(withoutMnemonic(text), text, QKeySequence(), this, QString());
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        return action;
    };
    IconAction *about = make(tr("&About"), QStringLiteral("kiv/logo_32"));
    about->setMenuRole(QAction::AboutRole);
    IconAction *aboutQt = help(tr("About &Qt"));
    aboutQt->setMenuRole(QAction::AboutQtRole);
    IconAction *aboutMedia = help(tr("About &GStreamer"));
    // Qt guesses a role from labels that begin with "About" and would move this entry into the
    // macOS application menu. NoRole keeps it in the menu it was put in.
    aboutMedia->setMenuRole(QAction::NoRole);
    registerActionList(tr("Help"), ListTypeMainWindow,
        { { QStringLiteral("help_readme"), help(tr("&ReadMe"), tr("Show ReadMe file")) },
            { QStringLiteral("help_online_wiki"), help(tr("&Wiki (Online)"), tr("Wiki (Online)")) },
            { QStringLiteral("help_online_home"), help(tr("&Home Page (Online)"), tr("Home Page (Online)")) },
            { QStringLiteral("help_online_forum"), help(tr("Kivora &Forum (Online)"), tr("Kivora Forum (Online)")) },
            { QStringLiteral("help_kiv_muc"),
                help(tr("&Join Kivora Discussion Room (Online)"), tr("Join Kivora Discussion Room (Online)")) },
            { QStringLiteral("help_report_bug"), help(tr("Report a &Bug (Online)"), tr("Report a Bug (Online)")) },
            { QStringLiteral("help_about"), about }, { QStringLiteral("help_about_qt"), aboutQt },
            { QStringLiteral("help_about_kivmedia"), aboutMedia },
            { QStringLiteral("help_diag_qcaplugin"), help(tr("Security &Plugins")) },
            { QStringLiteral("help_diag_qcakeystore"), help(tr("&Key Storage")) } });
}

// Registers the chat toolbar's actions, checkable where the button reflects a state, such as the
// open search. Nothing is connected here; the actions are found by name.
void KivActionList::Private::buildChatActions()
{
    registerActionList(tr("Chat basic buttons"), ListTypeChat,
        { { QStringLiteral("chat_clear"), make(tr("Clear Chat Window"), QStringLiteral("kiv/clearChat")) },
            { QStringLiteral("chat_find"), make(tr("&Find"), QStringLiteral("kiv/search"), true) },
            { QStringLiteral("chat_html_text"), make(tr("Set Text Format"), QStringLiteral("kiv/text")) },
            { QStringLiteral("chat_add_contact"),
                make(tr("Add Contact"), QStringLiteral("kiv/addContact"), false, tr("Add Contact To Roster")) },
            { QStringLiteral("chat_icon"), make(tr("Select Icon"), QStringLiteral("kiv/smile")) },
            { QStringLiteral("chat_voice"), make(tr("Voice Call"), QStringLiteral("kiv/avcall")) },
            { QStringLiteral("chat_file"), make(tr("Send File"), QStringLiteral("kiv/upload")) },
            { QStringLiteral("chat_pgp"), make(QStringLiteral("OpenPGP"), QStringLiteral("kiv/cryptoYes"), true) },
            { QStringLiteral("chat_info"), make(tr("User Info"), QStringLiteral("kiv/vCard")) },
            { QStringLiteral("chat_history"), make(tr("Message History"), QStringLiteral("kiv/history")) },
            { QStringLiteral("chat_compact"), make(tr("Toggle Compact/Full Size"), QStringLiteral("kiv/compact")) },
            { QStringLiteral("chat_active_contacts"), make(tr("Active contacts"), QStringLiteral("kiv/jabber")) },
            { QStringLiteral("chat_share_files"), make(tr("Share Files"), QStringLiteral("kiv/share_file")) },
            { QStringLiteral("chat_pin_tab"), make(tr("Pin/UnPin Tab"), QStringLiteral("kiv/pin")) },
            { QStringLiteral("chat_templates"), make(tr("Templates"), QStringLiteral("kiv/action_templates")) },
            { QStringLiteral("chat_paste_send"),
                make(tr("Paste and Send"), QStringLiteral("kiv/action_paste_and_send")) } });
    // Starts empty and is filled by onPluginEnabled(), which finds it by this same title and type.
    // It has to be added even without plugins, because a missing list makes that method skip the
    // button.
    owner->addList(new ActionList(tr("Plugins"), ListTypeChat, false));
}

// Many of these match chat actions in label and icon but are separate objects. The gchat_ prefix
// keeps them apart in actionsByName and gives them their own shortcuts: "alist.gchat_find" beside
// "alist.chat_find".
void KivActionList::Private::buildGroupchatActions()
{
    registerActionList(tr("Groupchat basic buttons"), ListTypeGroupchat,
        { { QStringLiteral("gchat_info"), make(tr("Information"), QStringLiteral("kiv/info")) },
            { QStringLiteral("gchat_clear"), make(tr("Clear Chat Window"), QStringLiteral("kiv/clearChat")) },
            { QStringLiteral("gchat_find"), make(tr("&Find"), QStringLiteral("kiv/search"), true) },
            { QStringLiteral("gchat_html_text"), make(tr("Set Text Format"), QStringLiteral("kiv/text")) },
            { QStringLiteral("gchat_configure"), make(tr("Configure Room"), QStringLiteral("kiv/configure-room")) },
            { QStringLiteral("gchat_icon"), make(tr("Select Icon"), QStringLiteral("kiv/smile")) },
            { QStringLiteral("gchat_share_files"), make(tr("Share Files"), QStringLiteral("kiv/share_file")) },
            { QStringLiteral("gchat_pin_tab"), make(tr("Pin/UnPin Tab"), QStringLiteral("kiv/pin")) },
            { QStringLiteral("gchat_templates"), make(tr("Templates"), QStringLiteral("kiv/action_templates")) },
            { QStringLiteral("gchat_set_topic"), make(tr("Set Topic"), QStringLiteral("kiv/topic")) },
            { QStringLiteral("gchat_paste_send"),
                make(tr("Paste and Send"), QStringLiteral("kiv/action_paste_and_send")) } });
    // Shares its title with the chat list; the type tells the two apart.
    owner->addList(new ActionList(tr("Plugins"), ListTypeGroupchat, false));
}

// Finds its entries through actionsByName, so it has to run after the lists are registered. The
// entries stay in their lists and keep their names.
void KivActionList::Private::markNotYetAvailable()
{
    NotYetAvailable::mark(actionsByName.value(QStringLiteral("help_about_kivmedia")));
    // Pages the project has published no address for: the entries say so instead of
    // leading nowhere.
    const QPair<const char *, QString> unpublished[] = {
        { "help_online_wiki", tr("The Kivora project has no wiki yet") },
        { "help_online_home", tr("The Kivora project has no home page yet") },
        { "help_online_forum", tr("The Kivora project has no forum yet") },
        { "help_kiv_muc", tr("The Kivora project has no discussion room yet") },
        { "help_report_bug", tr("The Kivora project has no public bug tracker yet") },
    };
    for (const auto &[name, reason] : unpublished) {
        if (IconAction *action = actionsByName.value(QLatin1String(name))) {
            NotYetAvailable::mark(action);
            // Set after mark(), so that the specific reason is the text that remains in both tips.
            action->setToolTip(reason);
            action->setStatusTip(reason);
        }
    }
}

// Brings status entries and shortcuts in line with the options. The constructor calls it once for
// the initial state, then it runs on every option change, whichever option it was, so it has to
// stay cheap and repeatable.
void KivActionList::Private::optionsChanged()
{
    if (!statusList)
        return;
    // Changes visibility only; the action stays in the list, so an entry can return when its
    // option is switched back. A name that is not listed is ignored.
    auto show = [&](const char *name, bool offered) {
        if (IconAction *action = statusList->action(QLatin1String(name)))
            action->setVisible(offered);
    };
    show("status_chat", statusSettings.offersFreeForChat());
    show("status_xa", statusSettings.offersExtendedAway());
    show("status_invisible", statusSettings.offersInvisible());
    // Shortcuts are read anew for each named action, with the same "alist." key that
    // registerActionList() used, so an edited shortcut takes effect without a rebuild.
    for (auto it = actionsByName.cbegin(); it != actionsByName.cend(); ++it)
        it.value()->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("alist.") + it.key()));
}

// Adds up to two buttons for the plugin, one for chats and one for groupchats, depending on which
// of them it asks for. The two are separate actions with the same name, icon and tips.
void KivActionList::Private::onPluginEnabled(const QString &shortName)
{
    if (!plugins)
        return;
    const QString name = plugins->displayNameOf(shortName);
    auto add = [&](int type, bool offered) {
        ActionList *list = owner->actionList(tr("Plugins"), type);
        if (!list || !offered)
            return;
        auto *action = new IconAction(name, name, QKeySequence(), this, QString());
        action->setIcon(plugins->pluginIcon(shortName));
        // Goes straight to the list instead of through registerActionList(), so the button gets no
        // shortcut and no place in actionsByName. That matters, because onPluginDisabled() deletes
        // it and the map would be left with a dangling pointer.
        list->addAction(shortName + QStringLiteral("-plugin"), action);
    };
    add(ListTypeChat, plugins->hasChatToolbarButton(shortName));
    add(ListTypeGroupchat, plugins->hasRoomToolbarButton(shortName));
}

// Undoes onPluginEnabled() by building the same name, such as "abc-plugin" for the plugin "abc".
// It does not need the plugin manager, so it still works after that object is gone.
void KivActionList::Private::onPluginDisabled(const QString &shortName)
{
    for (int type : { int(ListTypeChat), int(ListTypeGroupchat) }) {
        if (ActionList *list = owner->actionList(tr("Plugins"), type))
            delete list->action(shortName + QStringLiteral("-plugin"));
    }
}

KivActionList::KivActionList(KivContactList *contactList, PluginManager *plugins)
    : d(new Private(this, contactList, plugins))
{
    // The layout entries belong to d like the other actions, and their list is registered before
    // those of the windows.
    auto *separator = new SeparatorAction(d);
    auto *spacer = new SpacerAction(d);
    d->registerActionList(tr("Common Actions"), ListTypeCommon,
        { { QStringLiteral("separator"), separator }, { QStringLiteral("spacer"), spacer } });
    d->buildMainWindowActions();
    d->buildChatActions();
    d->buildGroupchatActions();
    // Has to follow the build steps, which fill the map it searches.
    d->markNotYetAvailable();
    // The manager is optional; without it the plugin lists simply stay empty. Plugins enabled
    // before this point are not replayed here, as only the signals add buttons.
    if (plugins) {
        connect(plugins, &PluginManager::pluginEnabled, d, [this](const QString &name) { d->onPluginEnabled(name); });
        connect(plugins, &PluginManager::pluginDisabled, d, [this](const QString &name) { d->onPluginDisabled(name); });
    }
    connect(KivOptions::instance(), &OptionsTree::optionChanged, d, [this] { d->optionsChanged(); });
    // The signal reports changes alone, so the options already in force are applied by hand.
    d->optionsChanged();
}

KivActionList::~KivActionList()
{
    // The lists are cleared while their actions still exist; deleting d afterwards destroys the
    // actions, which are its children. In the reverse order the lists would be cleared after their
    // actions had gone.
    clear();
    delete d;
}
