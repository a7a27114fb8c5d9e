#pragma once

#include <bsocket.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>

#include <cstring>

namespace KivoraFuzz {

// A connected TCP socket without a network: what the peer sends is injected with deliver(),
// what the code under test writes is kept in written. BSocket adopts it like a socket a
// server accepted, so everything above the socket runs as it does on the wire.
//
// Code under test dials before it gets one of these: targets give it an empty host name,
// which fails in the event loop without a DNS query or a connection attempt, and swap the
// socket in before that failure arrives.
class MemorySocket : public QTcpSocket {
public:
    MemorySocket()
    {
        // No peer address: code that remembers it would dial it directly next time.
        setSocketState(QAbstractSocket::ConnectedState);
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    void deliver(const QByteArray &bytes)
    {
        m_in += bytes;
        emit readyRead();
    }

    // The peer closed the connection after what it sent.
    void hangUp()
    {
        setSocketError(QAbstractSocket::RemoteHostClosedError);
        emit errorOccurred(QAbstractSocket::RemoteHostClosedError);
    }

    qint64 bytesAvailable() const override { return m_in.size(); }
    qint64 bytesToWrite() const override { return 0; }

    void close() override
    {
        QIODevice::close();
        setSocketState(QAbstractSocket::UnconnectedState);
    }

    QByteArray written;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, m_in.size());
        if (count > 0) {
            std::memcpy(data, m_in.constData(), size_t(count));
            m_in.remove(0, count);
        }
        return count;
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        written.append(data, size);
        emit bytesWritten(size);
        return size;
    }

private:
    QByteArray m_in;
};

// Delivers everything the code posted to itself: socket signals relayed as queued calls,
// zero-delay timers, deferred deletes. Bounded, so code that keeps posting cannot spin.
inline void drainPostedEvents()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Splits the input into up to three chunks: byte 0 and 1 give the cut points as fractions
// of the rest, so the fuzzer controls how a reply arrives in pieces.
inline QList<QByteArray> chunks(const QByteArray &rest, quint8 first, quint8 second)
{
    const qsizetype n = rest.size();
    qsizetype a = n * first / 255;
    qsizetype b = n * second / 255;
    if (a > b)
        std::swap(a, b);
    QList<QByteArray> out;
    out.append(rest.left(a));
    out.append(rest.mid(a, b - a));
    out.append(rest.mid(b));
    return out;
}

// Puts a memory socket under the BSocket that `dialler` made for its connection attempt
// and tells the BSocket it is connected.
inline MemorySocket *plugInMemorySocket(QObject *dialler)
{
    auto *sock = dialler->findChild<BSocket *>(QString(), Qt::FindDirectChildrenOnly);
    auto *peer = new MemorySocket;
    sock->adoptSocket(peer);
    emit sock->connected();
    drainPostedEvents();
    return peer;
}

// The peer sends each piece in turn, then hangs up if asked; stops once the code under
// test has deleted either end.
inline void playPeer(
    MemorySocket *peer, const QList<QByteArray> &pieces, bool hangUp, const QPointer<QObject> &underTest)
{
    QPointer<MemorySocket> peerGuard(peer);
    for (const QByteArray &piece : pieces) {
        if (!underTest || !peerGuard || piece.isEmpty())
            continue;
        peer->deliver(piece);
        drainPostedEvents();
    }
    if (underTest && peerGuard && hangUp) {
        peer->hangUp();
        drainPostedEvents();
    }
}

} // namespace KivoraFuzz
