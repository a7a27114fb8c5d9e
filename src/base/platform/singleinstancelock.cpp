#include "singleinstancelock.h"

#include "userfolders.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "kivora.instance")

namespace {

constexpr int headerSize = 4;

// The peer of a local socket must be this user: the folder is owner-only, but a socket
// handed over from elsewhere must not carry another user's requests either.
bool peerIsSameUser(qintptr descriptor)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

int openLockFile(const QString &path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDWR | O_CLOEXEC;
    if (create)
        flags |= O_CREAT;
    return ::open(native.constData(), flags, 0600);
}

// The lock file, made where missing and locked without waiting; -1 where it is held.
int takeLockFile(const QString &path)
{
    const int fd = openLockFile(path, true);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Serialises claims and probes across processes, so that a probe never makes a claim fail.
class SingleInstanceLock::ChangesGuard {
public:
    explicit ChangesGuard(int fd)
        : fd_(fd)
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~ChangesGuard()
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_UN);
    }

private:
    int fd_;
};

SingleInstanceLock::SingleInstanceLock(const QString &scope, QObject *parent)
    : QObject(parent)
    , scope_(scope)
    , folder_(runtimeFolder())
{
    if (folder_.isEmpty()) {
        qCWarning(lcInstance, "no private runtime folder: profiles are not guarded against a second start");
        return;
    }
    changesFd_ = openLockFile(basePath(QStringLiteral("\n changes")) + QStringLiteral(".lock"), true);
    if (changesFd_ < 0)
        qCWarning(lcInstance, "Couldn't create IPC mutex");
}

SingleInstanceLock::~SingleInstanceLock()
{
    dropHold();
    if (changesFd_ >= 0)
        ::close(changesFd_);
}

QString SingleInstanceLock::runtimeFolder()
{
    const QString base = UserFolders::runtime();
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/kivora");
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return QString();
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return folder;
}

QString SingleInstanceLock::basePath(const QString &name) const
{
    // Hashed, so any profile name makes a short, safe file name (socket paths are short).
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(scope_.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(name.toUtf8());
    return folder_ + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex().left(24));
}

QString SingleInstanceLock::lockFilePath(const QString &name) const
{
    return basePath(name) + QStringLiteral(".lock");
}

QString SingleInstanceLock::socketPath(const QString &name) const
{
    return basePath(name) + QStringLiteral(".sock");
}

bool SingleInstanceLock::claim(const QString &name)
{
    if (name == heldName_ && (!name.isEmpty() || heldFd_ < 0))
        return true;
    if (folder_.isEmpty()) {
        heldName_ = name;
        return true;
    }
    ChangesGuard guard(changesFd_);
    if (name.isEmpty()) {
        dropHold();
        return true;
    }

    const int fd = takeLockFile(lockFilePath(name));
    if (fd < 0)
        return false;

    dropHold();
    heldFd_ = fd;
    heldName_ = name;

    // Holding the lock makes any socket file left there a crashed holder's: replace it.
    const QString path = socketPath(name);
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceLock::acceptConnections);
    if (!server_->listen(path))
        qCWarning(
            lcInstance, "cannot listen for requests on %s: %s", qPrintable(path), qPrintable(server_->errorString()));
    return true;
}

void SingleInstanceLock::release()
{
    ChangesGuard guard(changesFd_);
    dropHold();
}

void SingleInstanceLock::dropHold()
{
    if (server_) {
        const QString path = server_->fullServerName();
        delete server_;
        server_ = nullptr;
        QLocalServer::removeServer(path);
    }
    if (heldFd_ >= 0) {
        ::flock(heldFd_, LOCK_UN);
        ::close(heldFd_);
        heldFd_ = -1;
    }
    heldName_.clear();
}

bool SingleInstanceLock::isHeld(const QString &name) const
{
    if (name.isEmpty())
        return false;
    if (name == heldName_)
        return true;
    if (folder_.isEmpty())
        return false;
    ChangesGuard guard(changesFd_);
    const int fd = openLockFile(lockFilePath(name), false);
    if (fd < 0)
        return errno != ENOENT;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::flock(fd, LOCK_UN);
    else
        held = true;
    ::close(fd);
    return held;
}

bool SingleInstanceLock::whileFree(const QString &name, const std::function<void()> &work)
{
    if (name.isEmpty() || name == heldName_)
        return false;
    if (folder_.isEmpty()) {
        work();
        return true;
    }
    int fd = -1;
    {
        ChangesGuard guard(changesFd_);
        fd = takeLockFile(lockFilePath(name));
        if (fd < 0)
            return false;
    }
    // A claim meanwhile fails as for a running holder.
    work();
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return true;
}

bool SingleInstanceLock::send(const QString &name, const QByteArray &payload) const
{
    if (payload.size() > maxPayload || !isHeld(name) || name == heldName_)
        return false;
    QDeadlineTimer deadline(callTimeout_);
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    if (!peerIsSameUser(socket.socketDescriptor())) {
        qCWarning(lcInstance, "the holder of a profile runs as another user; request not sent");
        return false;
    }
    char header[headerSize];
    qToBigEndian<quint32>(quint32(payload.size()), header);
    socket.write(header, headerSize);
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    // The receipt comes once the holder has handled the request.
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            qCWarning(lcInstance, "the running copy did not answer in time");
            return false;
        }
    }
    return true;
}

void SingleInstanceLock::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            qCWarning(lcInstance, "request from another user refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that never finishes its request does not keep the connection forever.
        QTimer::singleShot(callTimeout_, socket, [socket] { socket->abort(); });
        readRequest(socket);
    }
}

void SingleInstanceLock::readRequest(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < headerSize)
        return;
    char header[headerSize];
    socket->peek(header, headerSize);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > quint32(maxPayload)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(headerSize + length))
        return;
    socket->skip(headerSize);
    const QByteArray payload = socket->read(length);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // Handling may ask the user in a dialog; the sender may give up meanwhile and its
    // connection be gone.
    const QPointer<QLocalSocket> guard(socket);
    emit requestReceived(payload);
    if (!guard)
        return;
    socket->write("\1", 1);
    socket->disconnectFromServer();
}
