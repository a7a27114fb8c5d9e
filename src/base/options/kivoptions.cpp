/*
 * Holds the program's options as one process-wide tree, plus a second tree of pristine defaults to
 * reset from. A new tree loads the general defaults first and the platform's over them; a
 * profile's file is then loaded on top by load(). Once autoSave() is on, each change restarts a
 * timer, and the file is written when changes pause or the tree is destroyed. All saving passes
 * through save(), which refuses to overwrite a file that load() could not read.
 */
#include "kivoptions.h"

#include "kivtoolbar.h"
#include "programinfo.h"
#include "statuspreset.h"
#include "toolbarsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>

namespace {

const QString configName = QStringLiteral("options");
// This build's platform defaults; they stand where the desktop platform's own file would.
const QString platformDefaultsFile = QStringLiteral(":/options/linux.xml");

// A QPointer turns null by itself when the tree is deleted, for instance by the application object
// that is its parent. instance() can then build a new tree instead of returning a dangling
// pointer.
QPointer<KivOptions> &instancePointer()
{
    static QPointer<KivOptions> options;
    return options;
}

// Whether the process-wide tree has an owner, who deletes it.
bool instanceTaken = false;

QPointer<KivOptions> &defaultsPointer()
{
    static QPointer<KivOptions> options;
    return options;
}

// The platform file leaves the fonts empty: they start as the desktop's own, known only
// once the application runs; passive popups take it a point smaller.
void takeDesktopFonts(KivOptions *options)
{
    // Only a QGuiApplication has a default font to ask for; in a console process the options are
    // left as they are.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QFont desktop = QGuiApplication::font();
    QFont smaller = desktop;
    // A desktop font of 10 points gives popups 9. A font sized in pixels reports -1 points and is
    // kept unchanged, as setPointSizeF() needs a size above zero.
    if (desktop.pointSizeF() > 1)
        smaller.setPointSizeF(desktop.pointSizeF() - 1);
    const struct {
        const char *name;
        const QFont &font;
    } fonts[] = { { "options.ui.look.font.chat", desktop }, { "options.ui.look.font.contactlist", desktop },
        { "options.ui.look.font.message", desktop }, { "options.ui.look.font.passive-popup", smaller } };
    for (const auto &entry : fonts) {
        const QString name = QLatin1String(entry.name);
        // Only an empty entry is filled, so a font the user has chosen survives every later load.
        if (options->getOption(name, QString()).toString().isEmpty())
            options->setOption(name, entry.font.toString());
    }
}

} // namespace

KivOptions::KivOptions()
    : autoSaveTimer(new QTimer(this))
{
    autoSaveTimer->setObjectName(QStringLiteral("autoSaveTimer"));
    autoSaveTimer->setSingleShot(true);
    autoSaveTimer->setInterval(1000);
    // A coarse timer may fire up to 5% early; the save is promised a full delay after the last change.
    autoSaveTimer->setTimerType(Qt::PreciseTimer);
    connect(autoSaveTimer, &QTimer::timeout, this, &KivOptions::saveToAutoFile);
    // The application deletes the tree at its own end, which also runs the final save in the
    // destructor. If no application exists yet, the parent is null and the tree has to be deleted
    // by other means.
    setParent(QCoreApplication::instance());

    if (!load(QStringLiteral(":/options/default.xml")))
        qWarning("ERROR: Failed to load default options");
    // Has to come second, so that platform values replace the general ones.
    if (!load(platformDefaultsFile))
        qWarning("ERROR: Failed to load platform-specific options");
}

KivOptions::~KivOptions()
{
    // The pointer still equals this here, since QPointer is cleared only later, in QObject's
    // destructor. The comparison keeps the defaults tree from releasing the claim on the shared
    // one.
    if (instancePointer() == this)
        instanceTaken = false;
    // A change whose timer has not run yet must not be lost.
    if (!autoSaveFile.isEmpty())
        save(autoSaveFile);
}

KivOptions *KivOptions::instance()
{
    QPointer<KivOptions> &options = instancePointer();
    if (!options)
        options = new KivOptions;
    return options;
}

// Only the first caller gets the tree; others get null until that tree is destroyed. instance()
// does not set the mark, so using the tree beforehand does not prevent taking it.
KivOptions *KivOptions::takeInstance()
{
    if (instanceTaken)
        return nullptr;
    instanceTaken = true;
    return instance();
}

void KivOptions::reset()
{
    QPointer<KivOptions> &options = instancePointer();
    delete options.data();
    options = nullptr;
}

KivOptions *KivOptions::defaults()
{
    QPointer<KivOptions> &options = defaultsPointer();
    if (!options)
        options = new KivOptions;
    return options;
}

bool KivOptions::exists(const QString &fileName)
{
    return OptionsTree::exists(fileName);
}

bool KivOptions::load(const QString &fileName)
{
    const bool loaded = loadOptions(fileName, configName, ProgramInfo::optionsNamespace(), QString());
    // A file that exists but fails to load is remembered, and a later successful load clears it. A
    // file that is merely absent is not marked, so save() may create it.
    if (loaded) {
        unreadableFiles.remove(fileName);
        // A profile written without a display (the demo's) keeps its fonts empty.
        takeDesktopFonts(this);
    } else if (OptionsTree::exists(fileName))
        unreadableFiles.insert(fileName);
    return loaded;
}

bool KivOptions::save(const QString &fileName)
{
    // The file is checked again because it may have been removed since; then nothing can be lost
    // and saving goes ahead.
    if (unreadableFiles.contains(fileName) && OptionsTree::exists(fileName)) {
        qWarning(
            "Not saving options to '%s': the file there could not be read and would be lost.", qPrintable(fileName));
        return false;
    }
    return saveOptions(fileName, configName, ProgramInfo::optionsNamespace(), ProgramInfo::programVersion());
}

void KivOptions::autoSave(bool enable, const QString &file)
{
    if (enable) {
        // start() without an argument restarts a running countdown. With the delay of 1000 ms,
        // changes at 0, 400 and 800 ms lead to a single save at 1800 ms.
        connect(this, &OptionsTree::optionChanged, autoSaveTimer, qOverload<>(&QTimer::start));
        autoSaveFile = file;
    } else {
        // The timer itself is not stopped. If it still fires, saveToAutoFile() finds no file name
        // and writes nothing.
        disconnect(this, &OptionsTree::optionChanged, autoSaveTimer, qOverload<>(&QTimer::start));
        autoSaveFile.clear();
    }
}

void KivOptions::setAutoSaveDelay(int msecs)
{
    autoSaveTimer->setInterval(msecs);
}

int KivOptions::autoSaveDelay() const
{
    return autoSaveTimer->interval();
}

void KivOptions::saveToAutoFile()
{
    if (!autoSaveFile.isEmpty())
        save(autoSaveFile);
}

bool KivOptions::newProfile(const QStringList &knownPlugins)
{
    // The result is only returned at the end: presets and tool bars are written even if this load
    // fails.
    const bool loaded = load(QStringLiteral(":/options/newprofile.xml"));

    // tr() translates at this moment and the result is stored, so translators must be installed
    // before the call.
    const StatusPreset presets[] = {
        { tr("Away from desk"), tr("I am away from my desk.  Leave a message."), XMPP::Status::Away },
        { tr("Showering"), tr("I'm in the shower.  You'll have to wait for me to get out."), XMPP::Status::Away },
        { tr("Eating"), tr("Out eating.  Mmmm.. food."), XMPP::Status::Away },
        { tr("Sleep"), tr("Sleep is good.  Zzzzz"), XMPP::Status::DND },
        { tr("Work"), tr("Can't chat.  Gotta work."), XMPP::Status::DND },
        { tr("Air"), tr("Stepping out to get some fresh air."), XMPP::Status::Away },
        { tr("Movie"), tr("Out to a movie.  Is that OK with you?"), XMPP::Status::Away },
        { tr("Secret"), tr("I'm not available right now and that's all you need to know."), XMPP::Status::XA },
        { tr("Out for the night"), tr("Out for the night."), XMPP::Status::Away },
        { tr("Greece"), tr("I have gone to a far away place.  I will be back someday!"), XMPP::Status::XA },
    };
    for (const StatusPreset &preset : presets)
        preset.toOptions(this);

    // Sorted so that the buttons do not depend on the caller's order: "b", "a" becomes "a-plugin",
    // "b-plugin".
    QStringList pluginItems = knownPlugins;
    pluginItems.sort();
    for (QString &item : pluginItems)
        item += QLatin1String("-plugin");

    auto writeToolbar = [this](const QString &name, int dockPosition, const QStringList &actions) {
        ToolbarSettings toolbar;
        toolbar.name = name;
        toolbar.visible = true;
        toolbar.dockPosition = dockPosition;
        toolbar.actions = actions;
        ToolbarSettings locked = toolbar;
        locked.locked = true;
        KivToolBar::saveToolbarSettings(this, locked);
    };
    writeToolbar(QStringLiteral("Chat"), 2,
        QStringList { QStringLiteral("chat_clear"), QStringLiteral("chat_find"), QStringLiteral("chat_html_text"),
            QStringLiteral("chat_add_contact") }
            + pluginItems
            + QStringList { QStringLiteral("spacer"), QStringLiteral("chat_icon"), QStringLiteral("chat_file"),
                QStringLiteral("chat_pgp"), QStringLiteral("chat_info"), QStringLiteral("chat_history"),
                QStringLiteral("chat_voice"), QStringLiteral("chat_share_files"),
                QStringLiteral("chat_active_contacts"), QStringLiteral("chat_templates") });
    writeToolbar(QStringLiteral("Groupchat"), 2,
        QStringList { QStringLiteral("gchat_info"), QStringLiteral("gchat_clear"), QStringLiteral("gchat_find"),
            QStringLiteral("gchat_html_text"), QStringLiteral("gchat_configure"), QStringLiteral("gchat_set_topic"),
            QStringLiteral("gchat_templates"), QStringLiteral("gchat_share_files") }
            + pluginItems + QStringList { QStringLiteral("spacer"), QStringLiteral("gchat_icon") });
    writeToolbar(tr("Buttons"), 3, QStringList { QStringLiteral("button_options"), QStringLiteral("button_status") });
    writeToolbar(tr("Show contacts"), 2,
        QStringList { QStringLiteral("menu_options"), QStringLiteral("menu_add_contact"), QStringLiteral("view_groups"),
            QStringLiteral("menu_join_groupchat"), QStringLiteral("menu_disco"), QStringLiteral("menu_play_sounds"),
            QStringLiteral("menu_xml_console") });

    setOption(QStringLiteral("options.status.auto-away.message"), tr("Auto Status (idle)"));
    return loaded;
}

void KivOptions::resetOption(const QString &name)
{
    KivOptions *defaultTree = defaults();
    // An inner node stands for the options beneath it, a leaf for itself. The names come from this
    // tree, so an option found only in the defaults is not added.
    const QStringList names = isInternalNode(name) ? childOptionNames(name, false, false) : QStringList { name };
    for (const QString &option : names) {
        // An option without a default keeps its value, since there is nothing to return it to.
        const QVariant defaultValue = defaultTree->getOption(option);
        if (!defaultValue.isValid())
            continue;
        if (getOption(option) != defaultValue)
            setOption(option, defaultValue);
    }
}
