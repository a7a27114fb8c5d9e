#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

namespace KivoraTest {

// Sends the datagram to the port on the loopback address, again and again, until something
// answers: true then, while the process still runs; false when nothing answered in time or
// the process ended first.
inline bool answersOnLoopbackUdp(
    const QProcess &process, quint16 port, const QByteArray &datagram, int timeoutMs = 10000)
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    const bool ready = QTest::qWaitFor(
        [&]() {
            if (process.state() != QProcess::Running)
                return true;
            socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
            return socket.waitForReadyRead(100) && socket.hasPendingDatagrams();
        },
        timeoutMs);
    return ready && process.state() == QProcess::Running;
}

} // namespace KivoraTest
