/*
 * Decides whether a popup may appear, has the chosen back-end make it and hands it the content.
 * Both show methods go through Private::newPopup, which checks the switches, finds the back-end by
 * its configured name and sets display time and settings before the popup is filled. Display times
 * come from one table of kinds, read from the options at construction and extended by
 * registerKind. The table counts in seconds, the options and the popups in milliseconds.
 */
#include "popupmanager.h"

#include "kivaccount.h"
#include "kivpopupinterface.h"
#include "optionstree.h"
#include "popupsettings.h"
#include "status.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QPluginLoader>

#include <memory>

// The built-in back-end comes with every program that shows popups.
Q_IMPORT_PLUGIN(KivPopupPlugin)

namespace {

using PopupType = PopupManager::PopupType;

struct BuiltInKind {
    const char *name;
    const char *optionPath;
    PopupType typeId;
};

// The names are only marked for translation here and translated in init, because a static table is
// set up before the program can install a translator. The context must be the same in both places,
// or the lookup finds no translation.
const BuiltInKind builtInKinds[] = {
    { QT_TRANSLATE_NOOP("PopupManager", "Status"), "options.ui.notifications.passive-popups.delays.status",
        PopupType::PopupOnline },
    { QT_TRANSLATE_NOOP("PopupManager", "Headline"), "options.ui.notifications.passive-popups.delays.message",
        PopupType::PopupHeadline },
    { QT_TRANSLATE_NOOP("PopupManager", "File"), "options.ui.notifications.passive-popups.delays.file",
        PopupType::PopupFile },
    { QT_TRANSLATE_NOOP("PopupManager", "Chat Message"), "options.ui.notifications.passive-popups.delays.chat",
        PopupType::PopupChat },
    { QT_TRANSLATE_NOOP("PopupManager", "Groupchat Message"),
        "options.ui.notifications.passive-popups.delays.gc-message", PopupType::PopupGroupChat },
};

} // namespace

class PopupManager::Private {
public:
    // Reads the durations through settings, which must therefore exist already. They are read this
    // once; afterwards setDuration is the way to change them.
    void init(const QObjectList &instances)
    {
        for (const BuiltInKind &kind : builtInKinds) {
            const int ms = settings->options()->getOption(QLatin1String(kind.optionPath)).toInt();
            // Integer division keeps whole seconds: 5500 ms becomes 5, and 500 ms becomes 0.
            kinds.append({ QCoreApplication::translate("PopupManager", kind.name), QLatin1String(kind.optionPath),
                ms / 1000, kind.typeId });
        }
        for (QObject *instance : instances) {
            auto *backend = qobject_cast<KivPopupPluginInterface *>(instance);
            // Instances of other plug-ins fail the cast and are passed over. When two back-ends
            // share a name, the later one replaces the earlier in the map.
            if (backend && backend->isAvailable())
                backends.insert(backend->name(), backend);
        }
    }

    // The result points into the list, so it must not be kept across registerKind or
    // unregisterKind.
    const PopupKind *kind(const QString &name) const
    {
        for (const PopupKind &kind : kinds) {
            if (kind.name == name)
                return &kind;
        }
        return nullptr;
    }

    // A popup on its way to the screen; null when the switches or the status keep it away.
    KivPopupInterface *newPopup(KivAccount *account, bool doCheck, PopupType type, PopupManager *manager) const
    {
        if (!settings->enabled())
            return nullptr;
        // A false doCheck skips the status test alone; the enabled switch above still holds.
        if (doCheck && suppressed(account))
            return nullptr;
        KivPopupPluginInterface *backend = backends.value(manager->currentBackend());
        if (!backend)
            return nullptr;
        KivPopupInterface *popup = backend->createPopup(popupParent);
        if (popup) {
            // The time is copied, so a later setDuration does not reach a popup already made. The
            // settings are lent: they belong to the manager and end with it.
            popup->timeout = manager->timeout(type);
            popup->settings = settings.get();
        }
        return popup;
    }

    // An account answers for itself and the program's status is then not asked. Without an account
    // and without a status source the status counts as Online, which suppresses nothing.
    bool suppressed(KivAccount *account) const
    {
        if (account)
            return account->popupsSuppressed();
        const int status = currentStatusType ? currentStatusType() : int(XMPP::Status::Online);
        if (status == XMPP::Status::DND)
            return settings->suppressWhileDnd();
        if (status == XMPP::Status::Away || status == XMPP::Status::XA)
            return settings->suppressWhileAway();
        return false;
    }

    QObject *popupParent = nullptr;
    std::unique_ptr<PopupSettings> settings;
    PopupManager::StatusTypeSource currentStatusType;
    // Raised before use in registerKind, so the first registered kind gets 12.
    int lastTypeId = 11;
    QList<PopupKind> kinds;
    QMap<QString, KivPopupPluginInterface *> backends;
};

PopupManager::PopupManager(QObject *popupParent, OptionsTree *options, StatusTypeSource currentStatusType)
    : PopupManager(popupParent, options, std::move(currentStatusType), QPluginLoader::staticInstances())
{
}

PopupManager::PopupManager(
    QObject *popupParent, OptionsTree *options, StatusTypeSource currentStatusType, const QObjectList &backendInstances)
    : d(new Private)
{
    d->popupParent = popupParent;
    d->settings = std::make_unique<PopupSettings>(options);
    d->currentStatusType = std::move(currentStatusType);
    // Comes last because init needs the settings made above.
    d->init(backendInstances);
}

PopupManager::~PopupManager()
{
    // Frees the settings too, but not the back-ends, which the map merely points to.
    delete d;
}

void PopupManager::showPopup(KivAccount *account, const XMPP::Jid &jid, const KivIcon *titleIcon, const QString &title,
    const QPixmap &avatar, const KivIcon *icon, const QString &text, bool doCheck, PopupType type)
{
    if (KivPopupInterface *popup = d->newPopup(account, doCheck, type, this))
        popup->popup(account, type, jid, titleIcon, title, avatar, icon, text);
}

void PopupManager::showPopupForEvent(KivAccount *account, PopupType type, const XMPP::Jid &jid,
    const XMPP::Resource &resource, const UserListItem *item, const KivEvent::Ptr &event, bool doCheck)
{
    if (KivPopupInterface *popup = d->newPopup(account, doCheck, type, this))
        popup->popupForEvent(account, type, jid, resource, item, event);
}

PopupSettings *PopupManager::settings() const
{
    return d->settings.get();
}

QStringList PopupManager::availableBackends() const
{
    return d->backends.keys();
}

QString PopupManager::currentBackend() const
{
    // A configured name that no available back-end has gives an empty name here, and newPopup then
    // makes no popup.
    const QString name = d->settings->notifierType();
    return d->backends.contains(name) ? name : QString();
}

QStringList PopupManager::kindNames() const
{
    QStringList names;
    for (const PopupKind &kind : std::as_const(d->kinds))
        names.append(kind.name);
    return names;
}

int PopupManager::duration(const QString &name) const
{
    const PopupKind *kind = d->kind(name);
    return kind ? kind->duration : 5;
}

void PopupManager::setDuration(const QString &name, int seconds)
{
    // Changes the table alone and leaves the option unwritten; a name no kind has changes nothing.
    for (PopupKind &kind : d->kinds) {
        if (kind.name == name)
            kind.duration = seconds;
    }
}

QString PopupManager::durationOptionPath(const QString &name) const
{
    const PopupKind *kind = d->kind(name);
    return kind ? kind->optionPath : QString();
}

PopupManager::PopupType PopupManager::registerKind(const QString &name, int initialDuration, const QString &optionPath)
{
    // A name already taken keeps its duration and option path; the new arguments are ignored.
    if (const PopupKind *kind = d->kind(name))
        return kind->typeId;
    // Numbers are not handed out twice: a kind registered as 12, removed and registered again gets
    // 13.
    const auto type = static_cast<PopupType>(++d->lastTypeId);
    d->kinds.append({ name, optionPath, initialDuration, type });
    return type;
}

void PopupManager::unregisterKind(const QString &name)
{
    // Kinds compare equal by name alone, so the other values here are fillers.
    d->kinds.removeAll(PopupKind { name, QString(), 0, PopupType::PopupNone });
}

int PopupManager::timeout(PopupType type) const
{
    // Types without a row of their own borrow one: a call uses the chat row, so 7 seconds there
    // give 7000 for it. Registered types pass through unchanged.
    switch (type) {
    case PopupType::PopupMessage:
    case PopupType::PopupCall:
        type = PopupType::PopupChat;
        break;
    case PopupType::PopupNone:
    case PopupType::PopupOffline:
    case PopupType::PopupStatusChange:
    case PopupType::PopupComposing:
        type = PopupType::PopupOnline;
        break;
    default:
        break;
    }
    for (const PopupKind &kind : std::as_const(d->kinds)) {
        if (kind.typeId == type)
            return kind.duration * 1000;
    }
    // Reached when no row has the type, for instance after its kind was unregistered.
    return 5000;
}
