/*
 * Runs turnutils_peer as a child process on a UDP port picked at start. start() finds the program,
 * picks a port, launches the process and returns true only after a probe datagram has come back;
 * otherwise it returns false with a reason in error, if given.
 */
#include "turnpeer.h"

#include "processstop.h"
#include "udpprobe.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

namespace KivoraTest {

class TurnPeer::Private {
public:
    QProcess process;
    quint16 port = 0;
};

TurnPeer::TurnPeer()
    : d(new Private)
{
}

TurnPeer::~TurnPeer()
{
    stop();
}

bool TurnPeer::start(QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnutils_peer"));
    if (program.isEmpty())
        return fail(QStringLiteral("turnutils_peer (coturn-utils) is not installed"));
    {
        // Binding to port 0 lets the system choose a free port. The block closes the probe socket
        // before the peer needs that port.
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return fail(QStringLiteral("no free UDP port"));
        d->port = probe.localPort();
    }
    d->process.setProgram(program);
    d->process.setArguments({ QStringLiteral("-L"), host(), QStringLiteral("-p"), QString::number(d->port) });
    // Merging the channels puts the peer's error output into the failure message below.
    d->process.setProcessChannelMode(QProcess::MergedChannels);
    d->process.start();
    if (!d->process.waitForStarted(5000))
        return fail(QStringLiteral("turnutils_peer did not start: %1").arg(d->process.errorString()));

    // A started process may not be listening yet, so only an echo counts as ready.
    if (!answersOnLoopbackUdp(d->process, d->port, QByteArray("kivora-probe")))
        return fail(QStringLiteral("turnutils_peer did not echo on port %1: %2")
                        .arg(d->port)
                        .arg(QString::fromLocal8Bit(d->process.readAll())));
    return true;
}

void TurnPeer::stop()
{
    stopProcess(d->process);
}

QString TurnPeer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 TurnPeer::port() const
{
    return d->port;
}

} // namespace KivoraTest
