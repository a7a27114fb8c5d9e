/*
 * Finds theme files on disk and loads the current theme of each registered provider, with one
 * outcome for the whole run. startAll asks the providers in turn; those that cannot answer at once
 * are noted in a Run, and their signals lead to Private::finish. That ends the run when a required
 * provider fails or when the last one waiting has answered. The Run's context object carries the
 * connections, so deleting it silences the run. Providers have to be registered before a run
 * starts, since startAll goes through the map once.
 */
#include "kivthememanager.h"

#include "kivthememanager_p.h"
#include "programdirs.h"
#include "themepaths_p.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

QString KivThemeManager::Private::themePath(const QString &name)
{
    if (!ThemePaths::isContainedName(name)) {
        qWarning("KivThemeManager::Private::themePath(\"%s\"): refused", QFile::encodeName(name).constData());
        return QString();
    }
    // The working directory is not searched: a folder there could stand in for a theme.
    for (const QString &root : ProgramInfo::searchDirs()) {
        const QString themes = root + QLatin1String("/themes");
        const QString path = themes + QLatin1Char('/') + name;
        // The first search directory that holds the name wins. For the name "chat/plain" and a
        // root R the candidate is R/themes/chat/plain; if that is a link leading out of R/themes
        // it is passed over and the next root is tried.
        if (QFileInfo::exists(path) && ThemePaths::isInside(themes, path))
            return path;
    }
    qWarning("KivThemeManager::Private::themePath(\"%s\"): not found", QFile::encodeName(name).constData());
    return QString();
}

void KivThemeManager::Private::finish(
    KivThemeManager *manager, const std::shared_ptr<Run> &run, KivThemeProvider *provider, bool failed)
{
    // Only a required provider gets here with failed set. startAll passes false for an optional
    // one, whose failure then merely counts as an answer.
    if (failed) {
        failedType = QString::fromLatin1(provider->type());
        for (const QPointer<KivThemeProvider> &loading : std::as_const(run->loading)) {
            if (!loading)
                continue;
            loading->cancelCurrentLoading();
            QObject::disconnect(loading, nullptr, run->context, nullptr);
        }
        run->loading.clear();
        // This code runs in a slot that has the context as its receiver, so the deletion waits for
        // the event loop.
        run->context->deleteLater();
        state = KivThemeProvider::LoadFailure;
        emit manager->currentLoadFailed();
        return;
    }
    run->loading.removeOne(provider);
    // A provider counts once per run. Without this a later themeChanged, from a change of theme
    // while others still load, would come back here.
    QObject::disconnect(provider, nullptr, run->context, nullptr);
    // With A and B waiting, A's answer leaves B in the list and nothing is sent; B's answer
    // empties it and the success signal goes out.
    if (run->loading.isEmpty()) {
        run->context->deleteLater();
        state = KivThemeProvider::LoadSuccess;
        emit manager->currentLoadSuccess();
    }
}

KivThemeManager::KivThemeManager(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

KivThemeManager::~KivThemeManager()
{
    delete d;
}

void KivThemeManager::registerProvider(KivThemeProvider *provider, bool required)
{
    const QString type = QString::fromLatin1(provider->type());
    // A provider registered under a type already in use takes the place of the earlier one, which
    // is neither unloaded nor deleted here.
    d->providers.insert(type, provider);
    if (required)
        d->requiredTypes.insert(type);
}

KivThemeProvider *KivThemeManager::unregisterProvider(const QString &type)
{
    // An unknown type gives null, and nothing is unloaded.
    KivThemeProvider *provider = d->providers.take(type);
    if (provider)
        provider->unloadCurrent();
    return provider;
}

KivThemeProvider *KivThemeManager::provider(const QString &type) const
{
    return d->providers.value(type);
}

QList<KivThemeProvider *> KivThemeManager::providers() const
{
    return d->providers.values();
}

int KivThemeManager::loadAll()
{
    return startAll(false);
}

int KivThemeManager::prepareAll()
{
    return startAll(true);
}

int KivThemeManager::startAll(bool prepareOnly)
{
    d->state = KivThemeProvider::LoadInProgress;
    auto run = std::make_shared<Private::Run>();
    for (auto it = d->providers.cbegin(); it != d->providers.cend(); ++it) {
        KivThemeProvider *provider = it.value();
        const bool required = d->requiredTypes.contains(it.key());
        // Only the returned value counts at this point: the signals are connected further down, so
        // one sent from inside this call is not heard.
        switch (prepareOnly ? provider->prepareCurrent() : provider->loadCurrent()) {
        case KivThemeProvider::LoadFailure:
            if (required) {
                // The run is over: providers already waiting are stopped, so no signal
                // of this manager follows the result.
                for (const QPointer<KivThemeProvider> &loading : std::as_const(run->loading)) {
                    if (loading)
                        loading->cancelCurrentLoading();
                }
                // Drops the connections made so far in this run. The context is null if no
                // provider was waiting, and deleting null does nothing.
                delete run->context;
                d->failedType = it.key();
                d->state = KivThemeProvider::LoadFailure;
                return d->state;
            }
            // Such a provider sends nothing more for this load; waiting for it would
            // leave the run open for ever.
            break;
        case KivThemeProvider::LoadSuccess:
            break;
        case KivThemeProvider::LoadInProgress:
        case KivThemeProvider::LoadNotStarted:
            run->loading.append(provider);
            // Created for the first provider that has to wait. As a child of the manager it goes
            // away with it, so a provider answering after that reaches neither lambda.
            if (!run->context)
                run->context = new QObject(this);
            connect(provider, &KivThemeProvider::themeChanged, run->context,
                [this, run, provider]() { d->finish(this, run, provider, false); });
            connect(provider, &KivThemeProvider::currentLoadFailed, run->context,
                [this, run, provider, required]() { d->finish(this, run, provider, required); });
            break;
        }
    }
    // An outcome known here is told by the return value alone; the signals come from finish. With
    // no providers at all the result is LoadSuccess.
    d->state = run->loading.isEmpty() ? KivThemeProvider::LoadSuccess : KivThemeProvider::LoadInProgress;
    return d->state;
}

QString KivThemeManager::failedType() const
{
    return d->failedType;
}
