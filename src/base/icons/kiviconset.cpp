/*
 * Builds the application's iconsets from the options and keeps them current while the program
 * runs. The system, mood, activity, client and affiliation sets start as their built-in version
 * with the chosen one merged over it; the result goes into long-lived storage, is registered with
 * IconsetFactory and is remembered by option value, so an unchanged choice is not loaded again.
 * Status sets live by name in roster, beside the sets that service and custom rules ask for. A
 * single instance listens to the option tree, and optionChanged routes a change to the matching
 * load, gathering status changes into one queued reload.
 */
#include "kiviconset.h"
#include "kiviconset_p.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

namespace {

// Null until instance() first runs, and again once the current instance is reset or destroyed.
KivIconset *manager = nullptr;

// An iconset name from the options is a name, not a path: it may not climb out of its folder.
bool isSafeIconsetName(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char(':')))
        return false;
    // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !name.contains(QLatin1Char('\\'));
}

} // namespace

const KivIconset::Private::KindInfo &KivIconset::Private::kindInfo(Kind kind)
{
    // Indexed by Kind, so the rows must stand in the order of its values and a new kind needs a
    // row here. A false third field means the built-in path is used as it stands, here a resource;
    // true means iconsetPath looks it up in the program folders.
    static const KindInfo kinds[KindCount] = {
        { QStringLiteral("options.iconsets.system"), QStringLiteral(":/iconsets/system/default"), false,
            QStringLiteral("system/") },
        { QStringLiteral("options.iconsets.status"), QStringLiteral(":/iconsets/roster/default"), false,
            QStringLiteral("roster/") },
        { QStringLiteral("options.iconsets.moods"), QStringLiteral("moods/default"), true, QStringLiteral("moods/") },
        { QStringLiteral("options.iconsets.activities"), QStringLiteral("activities/default"), true,
            QStringLiteral("activities/") },
        { QStringLiteral("options.iconsets.clients"), QStringLiteral("clients/default"), true,
            QStringLiteral("clients/") },
        { QStringLiteral("options.iconsets.affiliations"), QStringLiteral("affiliations/default"), true,
            QStringLiteral("affiliations/") },
    };
    return kinds[kind];
}

KivIconset::Private::Private(KivIconset *q)
    : q(q)
{
}

// Returns the first existing match in search order, so an earlier folder hides a set of the same
// name in a later one. A name that fails the check ends like one that is not found: a warning
// unless quiet is set, and a null string. For program folders the name includes the kind's folder:
// "roster/x" is sought as "/iconsets/roster/x" under each of them.
QString KivIconset::Private::iconsetPath(const QString &name, Source source, bool quiet) const
{
    if (isSafeIconsetName(name)) {
        if (source == ProgramFolders) {
            for (const QString &dir : ProgramInfo::searchDirs()) {
                const QString candidate = dir + QStringLiteral("/iconsets/") + name;
                if (QFileInfo::exists(candidate))
                    return candidate;
            }
        } else {
            const QStringList themes = QStandardPaths::locateAll(
                QStandardPaths::GenericDataLocation, QStringLiteral("emoticons"), QStandardPaths::LocateDirectory);
            for (const QString &dir : themes) {
                const QString candidate = dir + QLatin1Char('/') + name;
                if (QFileInfo::exists(candidate))
                    return candidate;
            }
        }
    }
    if (!quiet)
        qWarning("KivIconset::Private::iconsetPath(\"%s\"): not found", name.toLocal8Bit().constData());
    return QString();
}

// Loads the built-in set first and lays the chosen one over it, so icons the choice lacks still
// come from the built-in set. The flag tells only whether the built-in set loaded; a choice that
// fails to load leaves the built-in icons in place and the flag as it was. With a status option of
// "x", the base is the roster/default resource, and "roster/x" from the program folders is merged
// in.
std::pair<Iconset, bool> KivIconset::Private::buildIconset(Kind kind) const
{
    const KindInfo &info = kindInfo(kind);
    Iconset built;
    const QString builtInPath = info.builtInSearched ? iconsetPath(info.builtIn, ProgramFolders, false) : info.builtIn;
    const bool ok = built.load(builtInPath, Iconset::IconDef);

    const QString choice = KivOptions::instance()->getOption(info.option).toString();
    // "default" names the built-in set, which is loaded already.
    if (choice != QLatin1String("default")) {
        Iconset chosen;
        if (chosen.load(iconsetPath(info.folder + choice, ProgramFolders, false), Iconset::IconDef))
            mergeIconset(built, chosen);
    }
    // Runs after the merge, so that built-in and chosen icons alike go through it.
    for (KivIcon *icon : built)
        icon->dropFirstAnimationFrame();
    return { built, ok };
}

// Brings the named icons of source into target and keeps target's other icons. An icon present in
// both is assigned in place, so its address stays the same for whoever points to it.
void KivIconset::Private::mergeIconset(Iconset &target, const Iconset &source) const
{
    for (const KivIcon *icon : source) {
        if (icon->name().isEmpty())
            continue;
        if (KivIcon *existing = target.icon(icon->name())) {
            // The former blocking state is put back, not plain false, so an icon whose signals
            // were blocked before the merge stays that way.
            const bool blocked = existing->blockSignals(true);
            *existing = *icon;
            existing->blockSignals(blocked);
        } else {
            target.setIcon(icon->name(), *icon);
        }
    }
    target.setInformation(source);
}

// Gives target the icons of built without exchanging the object: with a and b in target and b and
// c in built, a is removed, b is overwritten in place and c is added.
void KivIconset::Private::replaceIconset(Iconset &target, const Iconset &built) const
{
    // Names are collected first, because removing icons while iterating over the same set would
    // disturb the loop.
    QStringList stale;
    for (const KivIcon *icon : target) {
        if (!built.icon(icon->name()))
            stale.append(icon->name());
    }
    for (const QString &name : std::as_const(stale))
        target.removeIcon(name);
    mergeIconset(target, built);
}

// Status gives null, as its sets live in roster. loadKind uses the result unchecked, so it must
// not be called with Status.
Iconset *KivIconset::Private::storedIconset(Kind kind)
{
    switch (kind) {
    case System:
        return &system;
    case Moods:
        return &moods;
    case Activities:
        return &activities;
    case Clients:
        return &clients;
    case Affiliations:
        return &affiliations;
    default:
        return nullptr;
    }
}

// Brings one stored set up to the option's value. The stored object is updated and never swapped
// for another, so references handed out by system(), moods() and the like stay valid across loads.
bool KivIconset::Private::loadKind(Kind kind)
{
    const QString value = KivOptions::instance()->getOption(kindInfo(kind).option).toString();
    // Qt treats a null string as equal to an empty one; the isNull test tells a kind not loaded
    // yet from one loaded with an empty value.
    if (value == loaded[kind] && !loaded[kind].isNull())
        return true;
    const auto [built, ok] = buildIconset(kind);
    Iconset *stored = storedIconset(kind);
    // Emitted before the stored icons change, so a directly connected slot must use the size it is
    // given and not ask system().
    if (kind == System && built.iconSize() != stored->iconSize())
        emit q->systemIconsSizeChanged(built.iconSize());
    replaceIconset(*stored, built);
    stored->addToFactory();
    loaded[kind] = value;
    // The identifier map holds only icons found in the client set, so it has to be rebuilt with
    // each new set.
    if (kind == Clients)
        rebuildClientIconMap(built);
    return ok;
}

// Maps service keys to iconset names. Keys without an entry or with an empty name are left out, so
// they ask for no set.
QMap<QString, QString> KivIconset::Private::readServiceStatus() const
{
    QMap<QString, QString> result;
    KivOptions *options = KivOptions::instance();
    const QString map = QStringLiteral("options.iconsets.service-status");
    for (const QVariant &key : options->mapKeyList(map)) {
        const std::optional<QString> entry = options->mapLookup(map, key);
        if (!entry)
            continue;
        const QString iconset = options->getOption(*entry + QStringLiteral(".iconset")).toString();
        if (!iconset.isEmpty())
            result.insert(key.toString(), iconset);
    }
    return result;
}

// Keyed by the regular expression, so it keeps no order. It serves to notice changes and to
// collect the sets to load; the ordered rules are read separately in loadStatusIconsetRules.
QMap<QString, QString> KivIconset::Private::readCustomStatus() const
{
    QMap<QString, QString> result;
    KivOptions *options = KivOptions::instance();
    const QStringList children
        = options->childOptionNames(QStringLiteral("options.iconsets.custom-status"), true, true);
    for (const QString &child : children) {
        result.insert(options->getOption(child + QStringLiteral(".regexp")).toString(),
            options->getOption(child + QStringLiteral(".iconset")).toString());
    }
    return result;
}

// Loads a set for a service or custom rule with no built-in icons beneath it; an icon it lacks is
// left to the fallback in iconForJid. On failure the result is an empty Iconset, which callers
// recognise by its empty fileName().
Iconset KivIconset::Private::loadStatusIconset(const QString &name) const
{
    Iconset iconset;
    if (!iconset.load(iconsetPath(QStringLiteral("roster/") + name, ProgramFolders, false), Iconset::IconDef))
        return Iconset();
    for (KivIcon *icon : iconset)
        icon->dropFirstAnimationFrame();
    return iconset;
}

// Follows the order of the option's list. The program folders are tried first and quietly, since a
// KDE theme may still supply the name; a set that is found but fails to load falls through to the
// KDE lookup too. Names that neither source can load are left out.
QList<Iconset> KivIconset::Private::loadEmoticonIconsets() const
{
    QList<Iconset> result;
    const QStringList names
        = KivOptions::instance()->getOption(QStringLiteral("options.iconsets.emoticons")).toStringList();
    for (const QString &name : names) {
        const QString path = iconsetPath(QStringLiteral("emoticons/") + name, ProgramFolders, true);
        if (!path.isEmpty()) {
            Iconset iconset;
            if (iconset.load(path, Iconset::IconDef)) {
                result.append(iconset);
                continue;
            }
        }
        Iconset kde;
        if (kde.load(iconsetPath(name, KdeEmoticonThemes, false), Iconset::KdeEmoticons))
            result.append(kde);
    }
    return result;
}

// Parented to the application object, which deletes the instance when it goes, so a
// QCoreApplication should exist before the first instance() call.
KivIconset::KivIconset()
    : QObject(QCoreApplication::instance())
    , d(new Private(this))
{
    KivOptions *options = KivOptions::instance();
    d->useTransportIcons
        = options->getOption(QStringLiteral("options.ui.contactlist.use-transport-icons"), true).toBool();
    connect(options, &OptionsTree::optionChanged, this, &KivIconset::optionChanged);
    // The destroyed signal comes from the QObject destructor, when the option tree's own part is
    // already gone, so reset must not read options.
    connect(options, &QObject::destroyed, this, &KivIconset::reset);
}

KivIconset::~KivIconset()
{
    // After reset(), instance() may have made a newer object before this one is deleted; its
    // pointer must survive.
    if (manager == this)
        manager = nullptr;
    delete d;
}

KivIconset *KivIconset::instance()
{
    if (!manager)
        manager = new KivIconset;
    return manager;
}

void KivIconset::reset()
{
    // Deleted once this slot has returned (never from within it); the next instance()
    // starts afresh meanwhile. The old option tree is going, so nothing reaches us from it.
    if (manager == this)
        manager = nullptr;
    deleteLater();
    IconsetFactory::reset();
}

void KivIconset::optionChanged(const QString &option)
{
    if (option == QLatin1String("options.iconsets.system"))
        loadSystem();
    else if (option == QLatin1String("options.iconsets.emoticons"))
        loadEmoticons();
    else if (option == QLatin1String("options.iconsets.moods"))
        loadMoods();
    else if (option == QLatin1String("options.iconsets.activities"))
        loadActivities();
    else if (option == QLatin1String("options.iconsets.clients"))
        loadClients();
    else if (option == QLatin1String("options.iconsets.affiliations"))
        loadAffiliations();
    else if (option == QLatin1String("options.ui.contactlist.use-transport-icons")) {
        d->useTransportIcons = KivOptions::instance()->getOption(option, true).toBool();
        emit statusIconsetsChanged();
    } else if (option == QLatin1String("options.iconsets.status")
        || option.startsWith(QLatin1String("options.iconsets.service-status."))
        || option.startsWith(QLatin1String("options.iconsets.custom-status."))) {
        // A burst of status changes leads to one reload: the first sets the flag and queues the
        // call, the others find the flag set. Three changes in a row thus cost one reload, run
        // from the event loop with the values then in force. The flag is cleared before the
        // reload, so a change made during it queues another.
        if (!d->statusReloadQueued) {
            d->statusReloadQueued = true;
            // With this as the context object, the queued call is dropped if the instance is
            // deleted first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    d->statusReloadQueued = false;
                    reloadStatusIconsets();
                },
                Qt::QueuedConnection);
        }
    }
}

// The system and status sets are required: the first failure ends the load and leaves everything
// after it unloaded. The results of the mood, activity, client and affiliation loads are ignored.
bool KivIconset::loadAll()
{
    if (!loadSystem() || !loadStatusIconsets())
        return false;
    loadEmoticons();
    loadMoods();
    loadActivities();
    loadClients();
    loadAffiliations();
    loadStatusIconsetRules();
    return true;
}

bool KivIconset::loadSystem()
{
    return d->loadKind(Private::System);
}

bool KivIconset::loadMoods()
{
    return d->loadKind(Private::Moods);
}

bool KivIconset::loadActivities()
{
    return d->loadKind(Private::Activities);
}

bool KivIconset::loadClients()
{
    return d->loadKind(Private::Clients);
}

bool KivIconset::loadAffiliations()
{
    return d->loadKind(Private::Affiliations);
}

// Starts over: roster is emptied, then filled with the main status set under its option value and
// one set for each name the rules use. The result concerns the built-in status set alone; a rule's
// set that fails to load is left out. The rules themselves are not rebuilt here; loadAll does that
// afterwards.
bool KivIconset::loadStatusIconsets()
{
    roster.clear();
    const QString statusName = KivOptions::instance()->getOption(QStringLiteral("options.iconsets.status")).toString();
    const auto [built, ok] = d->buildIconset(Private::Status);
    built.addToFactory();
    roster.insert(statusName, built);
    d->loaded[Private::Status] = statusName;

    d->serviceStatus = d->readServiceStatus();
    d->customStatus = d->readCustomStatus();
    QSet<QString> names;
    for (const QString &name : std::as_const(d->serviceStatus))
        names.insert(name);
    for (const QString &name : std::as_const(d->customStatus))
        names.insert(name);
    // The main set is in roster already, with the built-in icons beneath it; loading it again by
    // name would replace it with one that lacks them.
    names.remove(statusName);
    for (const QString &name : std::as_const(names)) {
        const Iconset iconset = d->loadStatusIconset(name);
        if (iconset.fileName().isEmpty())
            continue;
        iconset.addToFactory();
        roster.insert(name, iconset);
    }
    return ok;
}

// Compares the options with what was last applied and loads only the part that differs: the main
// set when its name changed, the rules' sets when either map changed. With no difference it emits
// nothing.
void KivIconset::reloadStatusIconsets()
{
    bool changed = false;
    const QString statusName = KivOptions::instance()->getOption(QStringLiteral("options.iconsets.status")).toString();
    if (statusName != d->loaded[Private::Status]) {
        const auto [built, ok] = d->buildIconset(Private::Status);
        Q_UNUSED(ok)
        const QString previous = d->loaded[Private::Status];
        if (!roster.contains(previous))
            roster.insert(previous, Iconset());
        // The set is refilled and filed under its new name: going from "a" to "b", the entry "a"
        // is removed and "b" receives the icons built for it.
        Iconset stored = roster.value(previous);
        if (stored.iconSize() != built.iconSize())
            emit rosterIconsSizeChanged(built.iconSize());
        d->replaceIconset(stored, built);
        roster.remove(previous);
        roster.insert(statusName, stored);
        d->loaded[Private::Status] = statusName;
        changed = true;
    }

    const QMap<QString, QString> service = d->readServiceStatus();
    const QMap<QString, QString> custom = d->readCustomStatus();
    if (service != d->serviceStatus || custom != d->customStatus) {
        QStringList names = service.values() + custom.values();
        // keys() returns a separate list, so entries can be removed from roster inside the loop.
        for (const QString &key : roster.keys()) {
            if (key != statusName && !names.contains(key))
                roster.remove(key);
        }
        d->serviceStatus = service;
        d->customStatus = custom;
        names.removeDuplicates();
        for (const QString &name : std::as_const(names)) {
            if (name == statusName)
                continue;
            const Iconset iconset = d->loadStatusIconset(name);
            if (iconset.fileName().isEmpty())
                continue;
            if (roster.contains(name)) {
                Iconset stored = roster.value(name);
                d->mergeIconset(stored, iconset);
            } else {
                iconset.addToFactory();
                roster.insert(name, iconset);
            }
        }
        changed = true;
    }
    // The address rules follow the applied settings at once.
    if (changed) {
        loadStatusIconsetRules();
        emit statusIconsetsChanged();
    }
}

void KivIconset::loadEmoticons()
{
    const QStringList names
        = KivOptions::instance()->getOption(QStringLiteral("options.iconsets.emoticons")).toStringList();
    // The chat views draw an emoticon by its icon's name, through the factory; the
    // names are unique, so the sets take no name from the others. After a reset of the
    // factory the same sets are registered again.
    const bool changed = names != d->loadedEmoticons;
    // The old sets must leave the factory before the list is replaced, while they can still be
    // reached.
    if (changed) {
        for (const Iconset &old : std::as_const(emoticons))
            old.removeFromFactory();
        emoticons = d->loadEmoticonIconsets();
        d->loadedEmoticons = names;
    }
    for (const Iconset &loaded : std::as_const(emoticons))
        loaded.addToFactory();
    // Emitted after registration, so a listener that looks up icons by name finds the new ones.
    if (changed)
        emit emoticonsChanged();
}

const Iconset &KivIconset::system() const
{
    return d->system;
}

const Iconset &KivIconset::moods() const
{
    return d->moods;
}

const Iconset &KivIconset::activities() const
{
    return d->activities;
}

const Iconset &KivIconset::clients() const
{
    return d->clients;
}

const Iconset &KivIconset::affiliations() const
{
    return d->affiliations;
}

// buildIconset and loadStatusIconset already do this to their sets; the emoticon sets are left as
// loaded.
void KivIconset::dropFirstAnimationFrame(Iconset &iconset)
{
    for (KivIcon *icon : iconset)
        icon->dropFirstAnimationFrame();
}

void KivIconset::removeAnimation(Iconset &iconset)
{
    for (KivIcon *icon : iconset)
        icon->removeAnim();
}
