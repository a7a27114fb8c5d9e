/*
 * Picks, loads and replaces the theme used for chat pages, with one provider for one-to-one chats
 * and one for group chats that differ in type, option key and labels. loadCurrent decides what the
 * options ask for, startLoading begins the load in loadingTheme, and loadingFinished moves it to
 * currentTheme or retries with the fallback. Once prepareCurrent has run, loadCurrent only notes
 * the waiting theme until requestCurrent asks for it. A small JSON file keeps the declared
 * features between runs, so they can be told before a load.
 */
#include "chatviewthemeprovider.h"

#include "chatviewtheme_p.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "privatefiles.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QScopedValueRollback>

namespace {

const QString fallbackId = QStringLiteral("kiv/new_classic");

// The features each theme declared when it last loaded, by theme id.
QString featuresFile()
{
    return ProgramInfo::baseDir(ProgramInfo::CacheDir) + QLatin1String("/webengine/theme-features.json");
}

QJsonObject readRememberedFeatures()
{
    // A file that is missing or does not parse ends as an empty object, which callers treat as
    // nothing remembered.
    QFile file(featuresFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<QStringList> rememberedFeatures(const QString &id)
{
    const QJsonValue value = readRememberedFeatures().value(id);
    // No value means the theme was never recorded, while an empty list means it loaded and
    // declared no features; the optional keeps the two apart.
    if (!value.isArray())
        return std::nullopt;
    QStringList features;
    for (const QJsonValue &feature : value.toArray())
        features.append(feature.toString());
    return features;
}

void rememberFeatures(const QString &id, const QStringList &features)
{
    // The file holds the themes of both providers, so the whole object is read and written back
    // with one entry replaced.
    QJsonObject all = readRememberedFeatures();
    const QJsonArray list = QJsonArray::fromStringList(features);
    // An absent id compares unequal even to an empty list, so a theme without features is recorded
    // too.
    if (all.value(id) == list)
        return;
    all.insert(id, list);
    // Beside the engine's own cache, owner-only as it is.
    if (!PrivateFiles::makeFolder(QFileInfo(featuresFile()).absolutePath()))
        return;
    QSaveFile file(featuresFile());
    if (PrivateFiles::open(&file, QIODevice::WriteOnly)) {
        file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
        // The new text replaces the old file only here; after a failed write the earlier file
        // stays in place.
        file.commit();
    }
}

} // namespace

ChatViewThemeProvider::ChatViewThemeProvider(QObject *controller)
    : KivThemeProvider(controller)
    , timeout(15000)
{
    reloadTimer.setSingleShot(true);
    reloadTimer.setInterval(0);
    connect(&reloadTimer, &QTimer::timeout, this, [this] { loadCurrent(); });
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &ChatViewThemeProvider::optionChanged);
}

ChatViewThemeProvider::~ChatViewThemeProvider() = default;

void ChatViewThemeProvider::createProviders(QObject *controller, KivThemeManager *manager)
{
    manager->registerProvider(new ChatViewThemeProvider(controller), true);
    manager->registerProvider(new GroupChatViewThemeProvider(controller), true);
}

const char *ChatViewThemeProvider::type() const
{
    return "chatview";
}

Theme ChatViewThemeProvider::theme(const QString &id)
{
    auto *data = new ChatViewThemePrivate(this);
    data->id = id;
    // Copied at creation, so a later setLoadTimeout affects only themes created after it.
    data->loadTimeout = timeout;
    return Theme(data);
}

QStringList ChatViewThemeProvider::themeIds() const
{
    // Ids have the form folder/name: themes/chatview/kiv/new_classic becomes kiv/new_classic. The
    // set merges a theme found under several roots, and the order of the result is unspecified.
    QSet<QString> ids;
    // The folders the theme search looks in, so every id listed can be found.
    const QStringList roots = ProgramInfo::searchDirs();
    for (const QString &root : roots) {
        const QDir chatview(root + QLatin1String("/themes/chatview/"));
        for (const QString &type : chatview.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir typeDir(chatview.filePath(type));
            for (const QString &name : typeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                ids.insert(type + QLatin1Char('/') + name);
            // A packed theme keeps its suffix in the id, so a file kiv/a.zip and a folder kiv/a
            // are two entries.
            const QStringList packages
                = typeDir.entryList({ QStringLiteral("*.theme"), QStringLiteral("*.zip") }, QDir::Files);
            for (const QString &name : packages)
                ids.insert(type + QLatin1Char('/') + name);
        }
    }
    return QStringList(ids.cbegin(), ids.cend());
}

KivThemeProvider::LoadRestult ChatViewThemeProvider::loadCurrent()
{
    // This reads the options as they are now, so a reload still waiting for them is done.
    reloadTimer.stop();
    const QString prevId = currentTheme.id();
    const QString prevStyle = prevId.isEmpty() ? QString() : currentTheme.style();
    KivOptions *options = KivOptions::instance();
    QString id = options->getOption(optionsName()).toString();
    QString style = options->getOption(optionsName() + QLatin1String("-style")).toString();
    if (!prevId.isEmpty() && prevId == id && prevStyle == style)
        return LoadSuccess;
    // A theme that failed earlier in this run is not tried again until chosen anew.
    if (failedThisRun.contains(id)) {
        // The options still name the failed theme, so this swap happens on each call. If the
        // fallback with an empty style is already current, nothing needs loading.
        id = fallbackId;
        style.clear();
        if (prevId == id && prevStyle == style)
            return LoadSuccess;
    }

    Theme chosen = theme(id);
    if (!chosen.exists()) {
        if (id == fallbackId) {
            qWarning("New Classic theme failed to load. No fallback..");
            loadingTheme = Theme();
            return LoadFailure;
        }
        qWarning("Invalid theme id: %s", qPrintable(id));
        qWarning("fallback to new_classic chatview theme");
        // Unlike a theme that fails to load, a missing one is replaced in the options themselves.
        // storeOption keeps this write from starting another reload.
        storeOption(optionsName(), fallbackId);
        style.clear();
        chosen = theme(fallbackId);
    }
    if (onDemand && !wanted) {
        // Nothing shows a chat yet: knowing the theme is there is all the start needs.
        if (!chosen.exists()) {
            qWarning("New Classic theme failed to load. No fallback..");
            return LoadFailure;
        }
        if (waitingId != chosen.id()) {
            const bool first = waitingId.isEmpty();
            waitingId = chosen.id();
            waitingFeatures = rememberedFeatures(waitingId);
            // What the accounts announce follows another choice; at start none exists yet.
            if (!first)
                emit themeChanged();
        }
        return LoadSuccess;
    }
    // Replacing loadingTheme also disowns a load still running: its callback finds a different
    // priv and returns.
    loadingTheme = chosen;
    return startLoading(style);
}

KivThemeProvider::LoadRestult ChatViewThemeProvider::prepareCurrent()
{
    onDemand = true;
    return loadCurrent();
}

bool ChatViewThemeProvider::requestCurrent()
{
    // Has to be set before loadCurrent, which after prepareCurrent would otherwise stop at noting
    // the waiting theme.
    wanted = true;
    if (loadingTheme.isValid())
        return true;
    if (currentTheme.isValid())
        return false;
    // False here also covers a load that could not start, not only a theme that was ready at once.
    return loadCurrent() == LoadInProgress;
}

KivThemeProvider::LoadRestult ChatViewThemeProvider::startLoading(const QString &style)
{
    // Taken now and carried by the callback, so the finish compares with the theme that was
    // current when the load began, even if unloadCurrent ran in between.
    const QString prevId = currentTheme.id();
    const QString prevStyle = prevId.isEmpty() ? QString() : currentTheme.style();
    Theme loading = loadingTheme;
    const bool started = loading.load(style, [this, loading, prevId, prevStyle](bool success) {
        // A load that was discarded or replaced reports to nobody.
        if (loadingTheme.priv() != loading.priv())
            return;
        loadingFinished(success, prevId, prevStyle);
    });
    if (!started) {
        loadingTheme = Theme();
        return LoadFailure;
    }
    return LoadInProgress;
}

void ChatViewThemeProvider::loadingFinished(bool success, const QString &prevId, const QString &prevStyle)
{
    // Emptied before any signal or retry, so a slot that calls requestCurrent does not take the
    // finished load for a running one, and loadCurrent can put the fallback here.
    const Theme loaded = std::exchange(loadingTheme, Theme());
    if (success) {
        rememberFeatures(loaded.id(), loaded.features());
        currentTheme = loaded;
        if (loaded.id() != prevId || loaded.style() != prevStyle)
            emit themeChanged();
        return;
    }
    if (loaded.id() == fallbackId) {
        emit currentLoadFailed();
        return;
    }
    // The theme exists, so the failure may not come back next time: the options keep the
    // user's choice and only this run uses the fallback.
    qWarning("Failed to load theme \"%s\"", qPrintable(loaded.id()));
    qWarning("fallback to classic chatview theme");
    // Must come before loadCurrent: the options still name this theme, and without the entry the
    // same load would start over after each failure.
    failedThisRun.insert(loaded.id());
    if (loadCurrent() == LoadFailure)
        emit currentLoadFailed();
}

void ChatViewThemeProvider::unloadCurrent()
{
    currentTheme = Theme();
}

void ChatViewThemeProvider::cancelCurrentLoading()
{
    // The callback of a running load compares its theme with this one, so clearing it is what
    // silences that load; currentTheme stays as it is.
    loadingTheme = Theme();
}

Theme ChatViewThemeProvider::current() const
{
    return currentTheme;
}

std::optional<QStringList> ChatViewThemeProvider::currentFeatures() const
{
    if (currentTheme.isValid())
        return currentTheme.features();
    return waitingFeatures;
}

void ChatViewThemeProvider::setCurrentTheme(const QString &id, const QString &style)
{
    storeOption(optionsName(), id);
    storeOption(optionsName() + QLatin1String("-style"), style);
    // The user chose it again: give it another chance.
    failedThisRun.remove(id);
    if (currentTheme.isValid() && currentTheme.id() == id && currentTheme.style() == style)
        return;
    // The writes above went through storeOption, so they did not start the reload timer and the
    // load has to be called directly.
    loadCurrent();
}

void ChatViewThemeProvider::storeOption(const QString &key, const QString &value)
{
    // The rollback restores the flag on return, so it covers just the change signals delivered
    // while setOption runs.
    const QScopedValueRollback<bool> own(storingOptions, true);
    KivOptions::instance()->setOption(key, value);
}

void ChatViewThemeProvider::optionChanged(const QString &key)
{
    if (storingOptions)
        return;
    const QString themeKey = optionsName();
    if (key == themeKey || key == themeKey + QLatin1String("-style")) {
        // A new choice: give a theme that failed earlier another chance.
        failedThisRun.remove(KivOptions::instance()->getOption(themeKey).toString());
        reloadTimer.start();
    }
}

int ChatViewThemeProvider::screenshotWidth() const
{
    return 512;
}

QString ChatViewThemeProvider::displayName() const
{
    return tr("Chat Message Style");
}

QString ChatViewThemeProvider::description() const
{
    return tr("Configure your chat theme here");
}

QString ChatViewThemeProvider::optionsName() const
{
    return QStringLiteral("options.ui.chat.theme");
}

void ChatViewThemeProvider::setLoadTimeout(int msecs)
{
    timeout = msecs;
}

int ChatViewThemeProvider::loadTimeout() const
{
    return timeout;
}

GroupChatViewThemeProvider::GroupChatViewThemeProvider(QObject *controller)
    : ChatViewThemeProvider(controller)
{
}

const char *GroupChatViewThemeProvider::type() const
{
    return "groupchatview";
}

QString GroupChatViewThemeProvider::displayName() const
{
    return tr("Groupchat Message Style");
}

QString GroupChatViewThemeProvider::description() const
{
    return tr("Configure your groupchat theme here");
}

QString GroupChatViewThemeProvider::optionsName() const
{
    // The base class derives the style key from this as well, giving options.ui.muc.theme-style,
    // so group chats keep both values apart from those of one-to-one chats.
    return QStringLiteral("options.ui.muc.theme");
}
