/*
 * Loads the iconsets of one kind, and on request the KDE emoticon themes, in a worker thread that
 * reports to a page through posted events. run() posts the expected count first, then an event for
 * each iconset as it loads, then an empty one for each source left as failed, and at last the
 * finish event. cancel() stops these posts under a lock shared by the loaders. Whether cancelled
 * or not, run() ends by posting to the application an event whose destructor waits for the thread
 * and deletes it.
 */
#include "iconsetloadthread.h"

#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStandardPaths>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Guards every loader's cancel flag and the posting that depends on it.
QMutex &loaderLock()
{
    static QMutex mutex;
    return mutex;
}

// Serialises the loaders' reads of the search-directory list.
QMutex &searchDirsLock()
{
    static QMutex mutex;
    return mutex;
}

// Returns a copy, so the lock is held only for the call and not during the slow folder reads that
// follow.
QStringList lockedSearchDirs()
{
    QMutexLocker locker(&searchDirsLock());
    return ProgramInfo::searchDirs();
}

// A subdir that is not empty must begin with a slash, as it is appended directly to "/iconsets". A
// folder that does not exist gives an empty list.
QFileInfoList kindEntries(const QString &dir, const QString &subdir)
{
    return QDir(dir + QStringLiteral("/iconsets") + subdir)
        .entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QStringList kdeEmoticonFolders()
{
    return QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("emoticons"), QStandardPaths::LocateDirectory);
}

QFileInfoList kdeThemes(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Keeps the last two parts of the path: /usr/share/x/iconsets/system/a.zip becomes system/a.zip.
// Copies of a source in different search directories thus share one id.
QString sourceIdOf(const QFileInfo &entry)
{
    return entry.absoluteFilePath().section(QLatin1Char('/'), -2);
}

} // namespace

// skip is taken by value and grows with each hit, so a source found in two search directories
// counts once and the caller's list stays unchanged.
int countIconsetSources(const QString &subdir, QStringList skip)
{
    int count = 0;
    for (const QString &dir : lockedSearchDirs()) {
        for (const QFileInfo &entry : kindEntries(dir, subdir)) {
            const QString id = sourceIdOf(entry);
            if (skip.contains(id) || !Iconset::isSourceAllowed(entry))
                continue;
            skip.append(id);
            ++count;
        }
    }
    return count;
}

// Themes are told apart by folder name alone, so one installed both for the user and system-wide
// counts once.
int countKdeEmoticonThemes(QStringList skip)
{
    int count = 0;
    for (const QString &folder : kdeEmoticonFolders()) {
        for (const QFileInfo &theme : kdeThemes(folder)) {
            if (skip.contains(theme.fileName()))
                continue;
            skip.append(theme.fileName());
            ++count;
        }
    }
    return count;
}

// An empty iconset stands for a source that failed to load.
IconsetLoadEvent::IconsetLoadEvent(IconsetLoadThread *thread, const std::optional<Iconset> &iconset)
    : QEvent(eventType)
    , thread(thread)
    , iconset(iconset)
{
}

IconsetCountEvent::IconsetCountEvent(IconsetLoadThread *thread, int expected)
    : QEvent(eventType)
    , thread(thread)
    , expected(expected)
{
}

IconsetFinishEvent::IconsetFinishEvent()
    : QEvent(eventType)
{
}

IconsetLoadThreadDestroyEvent::IconsetLoadThreadDestroyEvent(IconsetLoadThread *thread)
    : QEvent(eventType)
    , thread(thread)
{
}

// Runs when Qt disposes of the event after delivery, in the application object's thread. The wait
// is needed because run() posts the event just before it returns, and a QThread must not be
// deleted while it still runs. Only one such event may exist for a loader, and it must not be
// destroyed in the loader's own thread, which would then wait for itself.
IconsetLoadThreadDestroyEvent::~IconsetLoadThreadDestroyEvent()
{
    thread->wait();
    delete thread;
}

IconsetLoadThread::IconsetLoadThread(QObject *page, const QString &subdir)
    : page(page)
    , subdir(subdir)
{
}

// Once this returns, the loader posts nothing more to the page. Events already in the queue are
// not withdrawn.
void IconsetLoadThread::cancel()
{
    QMutexLocker locker(&loaderLock());
    cancelled = true;
}

bool IconsetLoadThread::isCancelled() const
{
    QMutexLocker locker(&loaderLock());
    return cancelled;
}

// The check and the post share one lock, so cancel() cannot slip in between them. The flag is read
// directly because isCancelled() would lock the same non-recursive mutex again and hang. postEvent
// takes ownership of the event, so a cancelled one has to be deleted here.
void IconsetLoadThread::postUnlessCancelled(QObject *receiver, QEvent *event)
{
    QMutexLocker locker(&loaderLock());
    if (cancelled) {
        delete event;
        return;
    }
    QCoreApplication::postEvent(receiver, event);
}

void IconsetLoadThread::run()
{
    // Several pages may load at once: on a busy or single core they give way to the GUI
    // thread, whose turns they would otherwise stretch.
    ::setpriority(PRIO_PROCESS, ::gettid(), 10);
    // Counted here, not by the page: the folders' listing is file-system work.
    postUnlessCancelled(page,
        new IconsetCountEvent(
            this, countIconsetSources(subdir, loaded) + (loadKdeEmoticons ? countKdeEmoticonThemes(loaded) : 0)));
    const QStringList dirs = lockedSearchDirs();
    bool stop = false;
    for (const QString &dir : dirs) {
        for (const QFileInfo &entry : kindEntries(dir, subdir)) {
            if (!Iconset::isSourceAllowed(entry))
                continue;
            // Asked before each source, so a cancel takes effect after at most the one load in
            // progress.
            if (isCancelled()) {
                stop = true;
                break;
            }
            const QString id = sourceIdOf(entry);
            // The first copy that loads wins; copies in later search directories are skipped.
            if (loaded.contains(id))
                continue;
            Iconset iconset;
            if (iconset.load(entry.absoluteFilePath())) {
                // An earlier copy may have failed: when a later one loads, the failure noted under
                // its id is dropped and the page gets only the iconset.
                failed.removeOne(iconset.id());
                loaded.append(id);
                postUnlessCancelled(page, new IconsetLoadEvent(this, iconset));
            } else if (!failed.contains(id)) {
                // One failed source advances the progress once, however many folders hold it.
                failed.append(id);
            }
        }
        // The inner break leaves just one folder; the flag ends the outer loop and also skips the
        // KDE themes.
        if (stop)
            break;
    }

    if (loadKdeEmoticons && !stop) {
        for (const QString &folder : kdeEmoticonFolders()) {
            for (const QFileInfo &theme : kdeThemes(folder)) {
                if (isCancelled()) {
                    stop = true;
                    break;
                }
                if (loaded.contains(theme.fileName()) || !Iconset::isSourceAllowed(theme))
                    continue;
                Iconset iconset;
                if (iconset.load(theme.absoluteFilePath(), Iconset::KdeEmoticons)) {
                    loaded.append(iconset.id());
                    postUnlessCancelled(page, new IconsetLoadEvent(this, iconset));
                }
            }
            if (stop)
                break;
        }
    }

    // Failures are reported only now, since until the last folder is read a later copy could still
    // load.
    for (int i = 0; i < failed.size(); ++i)
        postUnlessCancelled(page, new IconsetLoadEvent(this, std::nullopt));
    postUnlessCancelled(page, new IconsetFinishEvent);
    // Without an application the process is ending; nobody is left to collect the thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new IconsetLoadThreadDestroyEvent(this));
}
