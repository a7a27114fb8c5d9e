/*
 * Registers the static plug-ins by name and turns them into live controllers on demand. The
 * constructor only fills the plug-in map; no controller exists until updateControllers() creates
 * one for each name not excluded. From then on their playing signals pass through checkTune(),
 * while stopped goes straight on, and currentTune() asks the same live controllers directly.
 */
#include "tunecontrollermanager.h"

#include "tunecontroller.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

// WinAmp and AIMP run on Windows only; elsewhere their controllers would find nothing.
Q_IMPORT_PLUGIN(KivFilePlugin)
#ifdef Q_OS_WIN
Q_IMPORT_PLUGIN(AIMPPlugin)
Q_IMPORT_PLUGIN(WinAmpPlugin)
#endif

TuneControllerManager::TuneControllerManager()
{
    const QObjectList plugins = QPluginLoader::staticInstances();
    for (QObject *plugin : plugins)
        loadPlugin(plugin);
}

TuneControllerManager::~TuneControllerManager()
{
    // Controllers go while the plug-in objects that made them are still held.
    controllers_.clear();
}

QStringList TuneControllerManager::controllerNames() const
{
    return plugins_.keys();
}

void TuneControllerManager::setTuneFilters(const QStringList &urlFilter, const QString &titleFilter)
{
    urlFilter_ = urlFilter;
    titleFilter_ = titleFilter;
}

bool TuneControllerManager::loadPlugin(QObject *plugin)
{
    if (!plugin)
        return false;
    auto *interface = qobject_cast<TuneControllerPlugin *>(plugin);
    if (!interface)
        return false;
    const QString name = interface->name();
    // A name already taken keeps its first plug-in, and the call still returns true.
    if (!plugins_.contains(name)) {
        // The static plug-in registry keeps only a guarded pointer and makes a new object
        // once this one has gone.
        // Deleted through a guard, since another manager may have released it already.
        std::shared_ptr<QObject> owner(plugin, [guard = QPointer<QObject>(plugin)](QObject *) { delete guard.data(); });
        plugins_.insert(name, { owner, interface });
    }
    return true;
}

void TuneControllerManager::updateControllers(const QStringList &excluded)
{
    for (auto it = plugins_.cbegin(); it != plugins_.cend(); ++it) {
        const QString &name = it.key();
        const bool live = controllers_.contains(name);
        const bool wanted = !excluded.contains(name);
        if (live && !wanted) {
            // The removed controller can no longer report, so listeners are told here that its
            // tune is over.
            emit stopped();
            controllers_.remove(name);
        } else if (!live && wanted) {
            std::shared_ptr<TuneController> controller(it->interface->createController());
            if (!controller)
                continue;
            connect(controller.get(), &TuneController::stopped, this, &TuneControllerManager::stopped);
            connect(controller.get(), &TuneController::playing, this, [this](const Tune &tune) {
                if (checkTune(tune))
                    emit playing(tune);
            });
            controllers_.insert(name, controller);
        }
    }
}

bool TuneControllerManager::checkTune(const Tune &tune) const
{
    // The pattern must match from start to end: the filter Radio blocks the title Radio but not
    // Radio One. An invalid pattern blocks nothing.
    if (!titleFilter_.isEmpty() && !tune.title.isEmpty()) {
        const QRegularExpression title(QLatin1Char('^') + titleFilter_ + QLatin1Char('$'));
        if (title.isValid() && title.match(tune.title).hasMatch())
            return false;
    }
    if (!tune.url.isEmpty() && tune.url.contains(QLatin1Char('.'))) {
        // Song.MP3 gives mp3, so the entries of urlFilter_ must be in lower case to match.
        const QString extension = tune.url.mid(tune.url.lastIndexOf(QLatin1Char('.')) + 1).toLower();
        if (!extension.isEmpty() && urlFilter_.contains(extension))
            return false;
    }
    return true;
}

Tune TuneControllerManager::currentTune() const
{
    // Controllers are asked in the order of their names, and the first tune that passes wins.
    for (const std::shared_ptr<TuneController> &controller : controllers_) {
        const Tune tune = controller->currentTune();
        if (!tune.isNull() && checkTune(tune))
            return tune;
    }
    return Tune();
}
