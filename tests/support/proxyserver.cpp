/*
 * Runs a real proxy program, tinyproxy for HTTP CONNECT or danted for SOCKS, on a loopback port
 * for the length of a test. start() picks the port, writes the configuration for the chosen kind
 * into a temporary folder, launches the program and waits until the port accepts a connection.
 * Credentials must be set before start(), which is when they are written. The destructor stops the
 * process before the folder is removed.
 */
#include "proxyserver.h"

#include "processstop.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

namespace KivoraTest {

// The folder is declared before the process, so it is destroyed after it and the proxy's files
// outlast the process object.
class ProxyServer::Private {
public:
    Kind kind;
    QTemporaryDir directory;
    QProcess process;
    quint16 port = 0;
    QString user;
    QString password;

    QString path(const QString &name) const { return directory.filePath(name); }

    bool writeTinyproxyConfig(const QString &file) const
    {
        QFile config(file);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        // The stream is declared after the file and so is destroyed first, which writes out its
        // buffer while the file is still open.
        QTextStream out(&config);
        // No ConnectPort line: CONNECT may reach any port.
        out << "Port " << port << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 60\n"
            << "MaxClients 20\n"
            << "Allow 127.0.0.1\n"
            << "LogFile \"" << path(QStringLiteral("proxy.log")) << "\"\n"
            << "PidFile \"" << path(QStringLiteral("proxy.pid")) << "\"\n"
            << "LogLevel Info\n";
        // Without a user the line is left out and the proxy asks for no login.
        if (!user.isEmpty())
            out << "BasicAuth " << user << " " << password << "\n";
        return true;
    }

    bool writeDanteConfig(const QString &file) const
    {
        // Lets clients on the loopback network connect, without a login, to loopback destinations
        // only.
        QFile config(file);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&config);
        out << "logoutput: " << path(QStringLiteral("proxy.log")) << "\n"
            << "internal: 127.0.0.1 port = " << port << "\n"
            << "external: 127.0.0.1\n"
            << "clientmethod: none\n"
            << "socksmethod: none\n"
            << "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            << "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n command: connect\n}\n";
        return true;
    }
};

ProxyServer::ProxyServer(Kind kind)
    : d(new Private)
{
    d->kind = kind;
}

ProxyServer::~ProxyServer()
{
    stop();
}

// Only the tinyproxy configuration uses these values.
void ProxyServer::setCredentials(const QString &user, const QString &password)
{
    d->user = user;
    d->password = password;
}

bool ProxyServer::start(QString *error)
{
    // Reports a failure in one step: it fills in the text if the caller gave a pointer and returns
    // false for start() to pass on.
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const bool http = d->kind == HttpConnect;
    // With folders given, the search does not use PATH. That way /usr/sbin is covered even where
    // an ordinary user's PATH lacks it.
    const QString program
        = QStandardPaths::findExecutable(http ? QStringLiteral("tinyproxy") : QStringLiteral("danted"),
            { QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin") });
    if (program.isEmpty())
        return fail(http ? QStringLiteral("tinyproxy is not installed")
                         : QStringLiteral("danted (dante-server) is not installed"));
    if (!d->directory.isValid())
        return fail(QStringLiteral("no temporary directory"));
    {
        // Port 0 lets the system choose. The enclosing block closes the probe before the proxy is
        // launched, which could not bind the port otherwise.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return fail(QStringLiteral("no free TCP port"));
        d->port = probe.serverPort();
    }
    const QString config = d->path(QStringLiteral("proxy.conf"));
    if (!(http ? d->writeTinyproxyConfig(config) : d->writeDanteConfig(config)))
        return fail(QStringLiteral("cannot write the configuration"));

    d->process.setProgram(program);
    // tinyproxy needs -d to stay in the foreground, so that the QProcess goes on standing for the
    // proxy itself.
    if (http)
        d->process.setArguments({ QStringLiteral("-d"), QStringLiteral("-c"), config });
    else
        d->process.setArguments({ QStringLiteral("-f"), config, QStringLiteral("-N"), QStringLiteral("1"),
            QStringLiteral("-p"), d->path(QStringLiteral("proxy.pid")) });
    d->process.setProcessChannelMode(QProcess::MergedChannels);
    d->process.start();
    if (!d->process.waitForStarted(5000))
        return fail(QStringLiteral("%1 did not start: %2").arg(program, d->process.errorString()));

    const bool ready = QTest::qWaitFor(
        [&]() {
            // An exit also ends the wait, so a proxy that rejects its configuration fails at once
            // and not after ten seconds. That is why the state is tested again below.
            if (d->process.state() != QProcess::Running)
                return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, d->port);
            return socket.waitForConnected(100);
        },
        10000);
    if (!ready || d->process.state() != QProcess::Running) {
        dumpLog();
        return fail(QStringLiteral("%1 did not listen on port %2: %3")
                        .arg(program)
                        .arg(d->port)
                        .arg(QString::fromLocal8Bit(d->process.readAll())));
    }
    return true;
}

void ProxyServer::stop()
{
    stopProcess(d->process);
}

QString ProxyServer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 ProxyServer::port() const
{
    return d->port;
}

QString ProxyServer::logFile() const
{
    return d->path(QStringLiteral("proxy.log"));
}

void ProxyServer::dumpLog(int lines) const
{
    // A proxy that ended before creating its log leaves nothing to print.
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // With 100 lines and a limit of 40, printing begins at index 60; a shorter log is printed from
    // the start.
    for (const QString &line : all.mid(qMax(0, int(all.size()) - lines)))
        qWarning("proxy: %s", qPrintable(line));
}

} // namespace KivoraTest
