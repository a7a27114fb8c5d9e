/*
 * Keeps one process-wide logger that passes messages on to registered devices, and two watchers
 * that turn QFileSystemWatcher notifications into a changed() signal. A message must pass the
 * level test and then reaches the devices in order of registration, under one mutex that also
 * guards the device list. Each watcher builds a new QFileSystemWatcher when its path is set, and
 * an empty path leaves it watching nothing.
 */
#include "qcasupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QMutex>

namespace QCA {

AbstractLogDevice::AbstractLogDevice(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
}

AbstractLogDevice::~AbstractLogDevice() = default;

QString AbstractLogDevice::name() const
{
    return m_name;
}

void AbstractLogDevice::logTextMessage(const QString &, int) { }

void AbstractLogDevice::logBinaryMessage(const QByteArray &, int) { }

namespace {
QMutex &logMutex()
{
    // Built on first use; C++ makes the initialisation of a local static thread-safe.
    static QMutex m;
    return m;
}
} // namespace

Logger::Logger() = default;
Logger::~Logger() = default;

Logger *logger()
{
    // Allocated once and not deleted here, so the pointer stays valid while other static objects
    // are torn down.
    static Logger *instance = new Logger;
    return instance;
}

void Logger::setLevel(Severity level)
{
    m_level = level;
}

void Logger::logTextMessage(const QString &message, Severity severity)
{
    // Higher numbers are less urgent: with m_level 3, severity 3 goes out and severity 4 is
    // dropped before the mutex is taken.
    if (severity > m_level)
        return;
    // The lock is held while the devices run, so a device must not log or change the device list
    // from its handler: this mutex is not recursive.
    QMutexLocker lock(&logMutex());
    for (AbstractLogDevice *dev : std::as_const(m_devices))
        dev->logTextMessage(message, severity);
}

void Logger::logBinaryMessage(const QByteArray &blob, Severity severity)
{
    if (severity > m_level)
        return;
    QMutexLocker lock(&logMutex());
    for (AbstractLogDevice *dev : std::as_const(m_devices))
        dev->logBinaryMessage(blob, severity);
}

void Logger::registerLogDevice(AbstractLogDevice *device)
{
    QMutexLocker lock(&logMutex());
    if (!m_devices.contains(device))
        m_devices.append(device);
}

void Logger::unregisterLogDevice(const QString &loggerName)
{
    QMutexLocker lock(&logMutex());
    // Runs backwards because removeAt shifts later entries down. With names a, b, a and loggerName
    // a, index 2 goes, 1 stays and 0 goes. The devices leave the list but are not deleted.
    for (int i = int(m_devices.size()) - 1; i >= 0; --i) {
        if (m_devices[i]->name() == loggerName)
            m_devices.removeAt(i);
    }
}

QStringList Logger::currentLogDevices() const
{
    QMutexLocker lock(&logMutex());
    QStringList names;
    for (AbstractLogDevice *dev : m_devices)
        names += dev->name();
    return names;
}

class DirWatch::Private {
public:
    QString dir;
    QFileSystemWatcher *watcher = nullptr;
};

DirWatch::DirWatch(const QString &dir, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    setDirName(dir);
}

DirWatch::~DirWatch()
{
    // The watcher is a child of this object, so the QObject base destructor frees it.
    delete d;
}

QString DirWatch::dirName() const
{
    return d->dir;
}

void DirWatch::setDirName(const QString &dir)
{
    delete d->watcher;
    d->watcher = nullptr;
    d->dir = dir;
    if (dir.isEmpty())
        return;
    d->watcher = new QFileSystemWatcher(this);
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this, &DirWatch::changed);
    d->watcher->addPath(dir);
}

// Watches the file and its folder: the folder tells when the file appears or goes,
// the file itself when it is rewritten in place.
class FileWatch::Private {
public:
    QString file;
    QFileSystemWatcher *watcher = nullptr;
    bool existed = false;
    QDateTime modified;
    // -1 marks a missing file, so a file that appears with 0 bytes still counts as a change.
    qint64 size = -1;
};

FileWatch::FileWatch(const QString &file, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    setFileName(file);
}

FileWatch::~FileWatch()
{
    delete d;
}

QString FileWatch::fileName() const
{
    return d->file;
}

void FileWatch::setFileName(const QString &file)
{
    delete d->watcher;
    d->watcher = nullptr;
    d->file = file;
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    d->existed = info.exists();
    d->modified = info.lastModified();
    d->size = info.exists() ? info.size() : -1;
    d->watcher = new QFileSystemWatcher(this);
    d->watcher->addPath(info.absolutePath());
    if (d->existed)
        d->watcher->addPath(info.absoluteFilePath());

    auto check = [this] {
        const QFileInfo now(d->file);
        const bool exists = now.exists();
        const QDateTime modified = exists ? now.lastModified() : QDateTime();
        const qint64 size = exists ? now.size() : -1;
        // The folder also reports changes to its other files; comparing with the last snapshot
        // keeps those from emitting changed().
        const bool changedNow = exists != d->existed || modified != d->modified || size != d->size;
        // QFileSystemWatcher stops watching a file that was removed or renamed, so the path is
        // added again once a file exists there.
        if (exists && !d->watcher->files().contains(now.absoluteFilePath()))
            d->watcher->addPath(now.absoluteFilePath());
        d->existed = exists;
        d->modified = modified;
        d->size = size;
        if (changedNow)
            emit changed();
    };
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this, check);
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A rewrite always counts, even when time and size look the same.
        const QFileInfo now(d->file);
        if (now.exists() && !d->watcher->files().contains(now.absoluteFilePath()))
            d->watcher->addPath(now.absoluteFilePath());
        // Refreshing the snapshot here keeps a folder notification for the same rewrite from
        // emitting changed() a second time.
        d->existed = now.exists();
        d->modified = now.exists() ? now.lastModified() : QDateTime();
        d->size = now.exists() ? now.size() : -1;
        emit changed();
    });
}

} // namespace QCA
