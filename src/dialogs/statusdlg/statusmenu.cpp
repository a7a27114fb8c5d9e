/*
 * Builds the entries from the status settings and turns clicks on them into signals. Each action
 * carries its type, or its preset's name, message and status, as dynamic properties; the
 * activation slots, the check marks and the event filter read them back instead of keeping tables
 * of their own. An ordinary activation arrives through triggered, a right click through
 * eventFilter(), which asks for a dialog. When the host announces changed presets, the menu is
 * emptied and filled again.
 */
#include "statusmenu.h"

#include "iconaction.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "notyetavailable.h"
#include "statushost.h"
#include "statuspreset.h"
#include "statussettings.h"
#include "statustype.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QMouseEvent>

#include <memory>

namespace {

const QString menuPresetsOption = QStringLiteral("options.status.presets");

} // namespace

StatusMenu::StatusMenu(QWidget *parent, StatusHost *host)
    : QMenu(parent)
    , host_(host)
{
    const QString css = settings().menuStyleSheet();
    if (!css.isEmpty())
        setStyleSheet(css);
    // The reason a disabled entry gives shows where it is.
    NotYetAvailable::showReasons(this);
    if (host)
        connect(host, &StatusHost::statusPresetsChanged, this, &StatusMenu::presetsChanged);
    // The menu filters its own events, so one eventFilter() serves both this menu and the presets
    // submenu.
    installEventFilter(this);
}

StatusMenu::~StatusMenu() = default;

StatusHost *StatusMenu::host() const
{
    return host_;
}

const StatusSettings &StatusMenu::settings()
{
    if (host_ && host_->statusSettings())
        return *host_->statusSettings();
    // A menu without a program reads the process-wide options.
    if (!ownSettings_)
        ownSettings_ = std::make_unique<StatusSettings>(KivOptions::instance());
    return *ownSettings_;
}

void StatusMenu::addStatus(int type)
{
    auto *entry = new IconAction(
        statusName(type), statusIconName(type), statusName(type), QKeySequence(), this, QString(), true);
    // The property does more than hold the type: its presence is how eventFilter() tells a status
    // entry from the others.
    entry->setProperty("type", type);
    connect(entry, &QAction::triggered, this, &StatusMenu::statusActivated);
    statusEntries_.append(entry);
}

// Must not run from this class's constructor, because it can reach addChoose() and addReconnect(),
// which are pure virtual here. It only appends, so a menu that already has entries needs
// clearMenu() first.
void StatusMenu::fill()
{
    const StatusSettings &status = settings();
    addStatus(XMPP::Status::Online);
    if (status.onlyOnlineAndOffline()) {
        // Going offline stays possible however few types the menu offers.
        addStatus(XMPP::Status::Offline);
    } else {
        if (status.offersFreeForChat())
            addStatus(XMPP::Status::FreeForChat);
        addSeparator();
        addStatus(XMPP::Status::Away);
        if (status.offersExtendedAway())
            addStatus(XMPP::Status::XA);
        addStatus(XMPP::Status::DND);
        if (status.offersInvisible()) {
            addSeparator();
            addStatus(XMPP::Status::Invisible);
        }
        addStatus(XMPP::Status::Offline);
    }

    const QString presetsPlace = status.presetsPlace();
    if (presetsPlace == QLatin1String("submenu")) {
        addSeparator();
        auto *group = new IconActionGroup(this);
        group->setText(tr("Presets"));
        group->setKivIcon(QStringLiteral("kiv/action_templates"));
        const QString css = status.menuStyleSheet();
        if (!css.isEmpty())
            group->popup()->setStyleSheet(css);
        NotYetAvailable::showReasons(group->popup());
        group->popup()->installEventFilter(this);
        // The separator already stands before the submenu, so addPresets() is told not to add one
        // inside it.
        addPresets(group, false);
    } else if (presetsPlace == QLatin1String("yes")) {
        addPresets(this, true);
    }

    if (status.showsChoose())
        addChoose();
    if (status.showsReconnect())
        addReconnect();
}

// The owner becomes the parent of the new entries: this menu, or the submenu's group. Without an
// options tree nothing is added, not even the edit entry.
void StatusMenu::addPresets(QObject *owner, bool inThisMenu)
{
    const OptionsTree *options = settings().options();
    if (!options)
        return;
    const QVariantList names = options->mapKeyList(menuPresetsOption, true);
    const bool showEdit = settings().showsEditPresets();
    // The separator is added only when something follows it: with no presets and the edit entry
    // switched off, the menu would otherwise get a stray line.
    if (inThisMenu && (!names.isEmpty() || showEdit))
        addSeparator();
    for (const QVariant &name : names) {
        StatusPreset preset;
        preset.fromOptions(options, name.toString());
        // The type may be replaced here by one the menus offer, so the icon and the "status"
        // property can differ from what is stored. The check marks compare with this shown type,
        // while presetActivated() reads the stored one.
        preset.offeredStatus(options);
        // Doubled, an ampersand in the name shows as itself instead of a mnemonic.
        QString text = preset.name();
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto *entry
            = new IconAction(text, statusIconName(preset.status()), text, QKeySequence(), owner, QString(), true);
        // The plain name is kept because the preset is looked up by it: for "R&D" the text is
        // "R&&D", but the key in the options stays "R&D".
        entry->setProperty("preset", preset.name());
        entry->setProperty("message", preset.message());
        entry->setProperty("status", int(preset.status()));
        connect(entry, &QAction::triggered, this, &StatusMenu::presetActivated);
        presetEntries_.append(entry);
    }
    // Whether anyone listens is tested once, while the entry is built, so an owner has to connect
    // editPresetsRequested() before fill() runs.
    if (showEdit) {
        auto *edit = new IconAction(tr("Edit presets..."), QStringLiteral("kiv/action_templates_edit"),
            tr("Edit presets..."), QKeySequence(), owner, QString());
        // The presets are edited on the Status page of the preferences, which only the
        // program's own menus reach.
        if (isSignalConnected(QMetaMethod::fromSignal(&StatusMenu::editPresetsRequested)))
            connect(edit, &QAction::triggered, this, &StatusMenu::editPresetsRequested);
        else
            NotYetAvailable::mark(edit);
    }
}

// The lists hold bare pointers and clear() deletes the actions the menu owns, so both lists are
// emptied too; statusChanged() would otherwise walk over deleted entries.
void StatusMenu::clearMenu()
{
    statusEntries_.clear();
    presetEntries_.clear();
    clear();
}

void StatusMenu::statusActivated()
{
    if (auto *entry = qobject_cast<QAction *>(sender()))
        emit statusSelected(entry->property("type").toInt(), false);
}

// Only the preset's name is taken from the entry; everything else is read from the options at the
// moment of the click. A preset whose name is no longer found does nothing.
void StatusMenu::presetActivated()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    OptionsTree *options = settings().options();
    if (!options)
        return;
    const std::optional<QString> path = options->mapLookup(menuPresetsOption, entry->property("preset").toString());
    if (!path)
        return;
    XMPP::Status status(QString(), QString(), 0, true);
    // The stored type goes out: the menu may show another one in its place.
    status.setType(options->getOption(*path + QStringLiteral(".status")).toString());
    status.setStatus(options->getOption(*path + QStringLiteral(".message")).toString());
    const bool withPriority = options->getOption(*path + QStringLiteral(".force-priority")).toBool();
    if (withPriority)
        status.setPriority(options->getOption(*path + QStringLiteral(".priority")).toInt());
    if (options->getOption(QStringLiteral("options.status.last-overwrite.by-template"), true).toBool()) {
        // An empty string records that no priority was forced, which differs from a forced
        // priority of 0.
        options->setOption(QStringLiteral("options.status.last-priority"),
            withPriority ? QString::number(status.priority()) : QString());
        options->setOption(QStringLiteral("options.status.last-message"), status.status());
        options->setOption(QStringLiteral("options.status.last-status"), status.typeString());
    }
    emit statusPresetSelected(status, withPriority, true);
}

// At most one entry ends up checked, and presets go first. With two presets that are both away
// with "Lunch", that status checks the first preset and neither the second nor the Away entry.
// Away with "Back soon" matches no preset, so the Away entry is checked. A type without an entry
// leaves everything unchecked.
void StatusMenu::statusChanged(const XMPP::Status &status)
{
    const int type = statusTypeOf(status);
    bool presetChecked = false;
    for (IconAction *entry : std::as_const(presetEntries_)) {
        const bool match = !presetChecked && entry->property("status").toInt() == type
            && entry->property("message").toString() == status.status();
        entry->setChecked(match);
        presetChecked = presetChecked || match;
    }
    bool found = presetChecked;
    for (IconAction *entry : std::as_const(statusEntries_)) {
        const bool match = !found && entry->property("type").toInt() == type;
        entry->setChecked(match);
        found = found || match;
    }
}

void StatusMenu::presetsChanged()
{
    if (settings().presetsPlace() == QLatin1String("no"))
        return;
    // Clearing also drops the check marks; statusChanged() sets them on the new entries.
    clearMenu();
    fill();
}

bool StatusMenu::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is relative to the watched menu, which may be the submenu, so the entry is
        // looked up there and not in this menu.
        QAction *entry = mouse->button() == Qt::RightButton ? menu->actionAt(mouse->position().toPoint()) : nullptr;
        if (entry && entry->property("type").isValid()) {
            emit statusSelected(entry->property("type").toInt(), true);
            // Swallowing the release keeps the menu from also triggering the entry, which would
            // report the same choice a second time without the dialog. Entries with neither
            // property fall through to the normal handling.
            return true;
        }
        if (entry && entry->property("preset").isValid()) {
            emit statusPresetDialogForced(entry->property("preset").toString());
            return true;
        }
    }
    return QMenu::eventFilter(watched, event);
}
