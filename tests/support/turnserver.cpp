/*
 * Writes a coturn configuration into a temporary folder, starts turnserver with it and waits until
 * the server answers over UDP. The setters only store values that start() reads while writing that
 * file, so they have to be called first. Ports are picked in start(), while the shared secret is
 * made in the constructor. On failure start() returns false and puts the reason in error, if
 * given.
 */
#include "turnserver.h"

#include "processstop.h"
#include "udpprobe.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

namespace KivoraTest {

namespace {

// A port free for both UDP and TCP, since coturn listens on both.
quint16 freePort()
{
    // The system picks a UDP port, then TCP has to get the same number; if it is taken there, a
    // new attempt begins. Both sockets close on return, which frees the port for coturn. 0 means
    // that none was found.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return 0;
        QTcpServer tcp;
        if (tcp.listen(QHostAddress::LocalHost, probe.localPort()))
            return probe.localPort();
    }
    return 0;
}

// A STUN binding request (RFC 5389) with a random transaction id.
QByteArray bindingRequest()
{
    // The header alone is a whole request: type 0x0001 in bytes 0 and 1, a length of zero in bytes
    // 2 and 3, the magic cookie 0x2112A442 in bytes 4 to 7 and the 12-byte transaction id after
    // it.
    QByteArray msg(20, '\0');
    msg[0] = 0x00;
    msg[1] = 0x01;
    msg[4] = char(0x21);
    msg[5] = char(0x12);
    msg[6] = char(0xa4);
    msg[7] = char(0x42);
    for (int i = 8; i < 20; ++i)
        msg[i] = char(QRandomGenerator::global()->bounded(256));
    return msg;
}

} // namespace

class TurnServer::Private {
public:
    // Declared before the process, so it is destroyed after it, and the folder outlasts the server
    // that writes there.
    QTemporaryDir directory;
    QProcess process;
    quint16 port = 0;
    QString secret;
    QString realm = QStringLiteral("example.org");
    quint16 tlsPort = 0;
    bool allowLoopbackPeers = true;
    bool longTermUser = false;
    QString certificateFile;
    QString keyFile;

    QString path(const QString &name) const { return directory.filePath(name); }
};

TurnServer::TurnServer()
    : d(new Private)
{
    // Two 64-bit numbers in hexadecimal, so up to 32 digits; leading zeros are not padded.
    d->secret = QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16)
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16));
}

TurnServer::~TurnServer()
{
    stop();
}

bool TurnServer::start(QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (program.isEmpty())
        return fail(QStringLiteral("turnserver (coturn) is not installed"));
    if (!d->directory.isValid())
        return fail(QStringLiteral("no temporary directory"));
    d->port = freePort();
    if (!d->port)
        return fail(QStringLiteral("no free port"));
    const bool tls = !d->certificateFile.isEmpty();
    if (tls) {
        // The first port is free again by now and could be handed out twice, hence the loop. It
        // also ends on 0, as d->port is not 0 here, and the next check catches that.
        do
            d->tlsPort = freePort();
        while (d->tlsPort == d->port);
        if (!d->tlsPort)
            return fail(QStringLiteral("no free TLS port"));
    }

    QFile config(d->path(QStringLiteral("turnserver.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot write the configuration"));
    QTextStream out(&config);
    out << "listening-ip=127.0.0.1\n"
        << "relay-ip=127.0.0.1\n"
        << "listening-port=" << d->port << "\n"
        << "min-port=" << minRelayPort() << "\nmax-port=" << maxRelayPort() << "\n"
        << "realm=" << d->realm << "\n"
        << "no-cli\nno-dtls\nno-multicast-peers\n";
    // Exactly one of the two login schemes is written, so secret() matters only without the
    // long-term user, and userName() and password() only with it.
    if (d->longTermUser)
        out << "lt-cred-mech\nuser=" << userName() << ":" << password() << "\n";
    else
        out << "use-auth-secret\nstatic-auth-secret=" << d->secret << "\n";
    if (d->allowLoopbackPeers)
        out << "allow-loopback-peers\n";
    if (tls)
        out << "tls-listening-port=" << d->tlsPort << "\n"
            << "cert=" << d->certificateFile << "\n"
            << "pkey=" << d->keyFile << "\n";
    else
        out << "no-tls\n";
    // These paths keep the server's database, pid file and log in this object's folder, apart from
    // those of any other coturn on the machine.
    out << "userdb=" << d->path(QStringLiteral("turndb")) << "\n"
        << "pidfile=" << d->path(QStringLiteral("turnserver.pid")) << "\n"
        << "log-file=" << logFile() << "\n"
        << "simple-log\nno-stdout-log\n";
    // Closing makes the stream write out what it still buffers, which must happen before coturn
    // reads the file.
    config.close();

    d->process.setProgram(program);
    d->process.setArguments({ QStringLiteral("-c"), config.fileName() });
    d->process.setProcessChannelMode(QProcess::MergedChannels);
    d->process.start();
    if (!d->process.waitForStarted(5000))
        return fail(QStringLiteral("turnserver did not start: %1").arg(d->process.errorString()));

    if (!answersOnLoopbackUdp(d->process, d->port, bindingRequest())) {
        // The log lies in the temporary folder and disappears with this object, so it is printed
        // while it still exists.
        dumpLog();
        return fail(QStringLiteral("turnserver did not answer on port %1").arg(d->port));
    }
    return true;
}

void TurnServer::stop()
{
    stopProcess(d->process);
}

QString TurnServer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 TurnServer::port() const
{
    return d->port;
}

quint16 TurnServer::tlsPort() const
{
    return d->tlsPort;
}

void TurnServer::setAllowLoopbackPeers(bool allow)
{
    d->allowLoopbackPeers = allow;
}

void TurnServer::setLongTermUser(bool longTerm)
{
    d->longTermUser = longTerm;
}

void TurnServer::setTlsCertificate(const QString &certificateFile, const QString &keyFile)
{
    // A non-empty certificate path is what start() takes as the switch for TLS.
    d->certificateFile = certificateFile;
    d->keyFile = keyFile;
}

QString TurnServer::userName() const
{
    return QStringLiteral("alice");
}

QString TurnServer::password() const
{
    return QStringLiteral("secret");
}

quint16 TurnServer::minRelayPort() const
{
    return 49152;
}

quint16 TurnServer::maxRelayPort() const
{
    return 65535;
}

QString TurnServer::realm() const
{
    return d->realm;
}

QString TurnServer::secret() const
{
    return d->secret;
}

QString TurnServer::logFile() const
{
    return d->path(QStringLiteral("turnserver.log"));
}

void TurnServer::dumpLog(int lines) const
{
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // Keeps the tail: with 100 entries and lines at 60 it starts at entry 40, and with 10 entries
    // qMax turns -50 into 0 and all are printed. A final newline in the log adds an empty last
    // entry, which counts too.
    for (const QString &line : all.mid(qMax(0, int(all.size()) - lines)))
        qWarning("turnserver: %s", qPrintable(line));
}

} // namespace KivoraTest
