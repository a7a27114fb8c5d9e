#include "soundserver.h"

#include "userfolders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct ClientSettings {
    bool serverGiven = false;
    bool autospawn = true;
};

// The client configuration the library reads: the file named in the environment, else the
// system's file, its drop-in folder and then the user's file, later ones winning.
QStringList clientConfigFiles()
{
    const QString named = qEnvironmentVariable("PULSE_CLIENTCONFIG");
    if (!named.isEmpty())
        return { named };
    QStringList files { QStringLiteral("/etc/pulse/client.conf") };
    const QDir dropIns(QStringLiteral("/etc/pulse/client.conf.d"));
    for (const QString &name : dropIns.entryList({ QStringLiteral("*.conf") }, QDir::Files, QDir::Name))
        files.append(dropIns.filePath(name));
    files.append(UserFolders::configuration() + QStringLiteral("/pulse/client.conf"));
    return files;
}

ClientSettings readClientSettings()
{
    ClientSettings settings;
    for (const QString &path : clientConfigFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            const qsizetype equals = line.indexOf('=');
            if (line.startsWith(';') || line.startsWith('#') || equals < 0)
                continue;
            const QByteArray key = line.left(equals).trimmed();
            const QByteArray value = line.mid(equals + 1).trimmed().toLower();
            if (key == "default-server" && !value.isEmpty())
                settings.serverGiven = true;
            else if (key == "autospawn")
                settings.autospawn = value == "yes" || value == "true" || value == "on" || value == "1";
        }
    }
    return settings;
}

// A server listens on the socket: a file left by one that ended refuses the connection.
bool listensOn(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct sockaddr_un address { };
    if (native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(native.cbegin(), native.cend(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

bool SoundServer::mayAnswer()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const ClientSettings settings = readClientSettings();
    if (settings.serverGiven)
        return true;
    QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (runtime.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse");
    if (!runtime.isEmpty() && listensOn(runtime + QStringLiteral("/native")))
        return true;
    // A system-wide server.
    if (listensOn(QStringLiteral("/run/pulse/native")) || listensOn(QStringLiteral("/var/run/pulse/native")))
        return true;
    // The library starts a server of its own for a user (never for root) where it may.
    return settings.autospawn && ::getuid() != 0
        && !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
}
