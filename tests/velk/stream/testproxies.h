/*
 * Accepts clients on a free loopback port and reads each one's proxy request piece by piece until
 * it is whole. The request then goes to relay(), which notes the target and joins the client to a
 * second socket, or is refused with the HTTP status. Everything runs from socket signals, so the
 * thread that owns the proxy must keep its event loop turning.
 */
#pragma once

#include <QtCore/QSharedPointer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

// Small proxies on 127.0.0.1 for connector tests: each relays a client to the
// target it names (HTTP CONNECT or SOCKS5), or answers with a fixed HTTP status.
class TestProxy : public QObject {
    Q_OBJECT
public:
    enum Kind { HttpConnect, Socks5 };

    // status: the HTTP status to answer; 200 relays.
    explicit TestProxy(Kind kind, int status = 200)
        : m_kind(kind)
        , m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // One newConnection signal can stand for several waiting clients, hence the loop.
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QStringList targets;

private:
    void relay(QTcpSocket *client, const QString &host, quint16 port, const QByteArray &okReply)
    {
        targets += host + QLatin1Char(':') + QString::number(port);
        // As a child of client, the upstream socket can't outlive it.
        auto *up = new QTcpSocket(client);
        // The success reply waits for the upstream connection and is written before forwarding
        // starts, so it precedes any byte from the target.
        connect(up, &QTcpSocket::connected, client, [client, up, okReply]() {
            client->write(okReply);
            connect(client, &QIODevice::readyRead, up, [client, up]() { up->write(client->readAll()); });
            connect(up, &QIODevice::readyRead, client, [client, up]() { client->write(up->readAll()); });
            // Bytes that came before the forwarding was connected raise no new readyRead; without
            // this they would sit here until the client sent more.
            if (client->bytesAvailable())
                up->write(client->readAll());
        });
        connect(up, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, up, &QTcpSocket::disconnectFromHost);
        // The tests only ever target loopback.
        up->connectToHost(QHostAddress::LocalHost, port);
    }

    void serve(QTcpSocket *s)
    {
        // Shared by all calls of the lambda for this one client. Stage 0 awaits the SOCKS
        // greeting, 1 the SOCKS request; -1 means relay() or the refusal took over, and this slot
        // must leave the socket's bytes alone.
        auto buffer = QSharedPointer<QByteArray>::create();
        auto stage = QSharedPointer<int>::create(0);
        connect(s, &QIODevice::readyRead, this, [this, s, buffer, stage]() {
            if (*stage < 0)
                return;
            *buffer += s->readAll();
            if (m_kind == HttpConnect) {
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                *stage = -1;
                // "CONNECT localhost:5222 HTTP/1.0" gives the target "localhost:5222", split at
                // its last colon into host and port.
                const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QByteArray target = words.value(1);
                const int colon = target.lastIndexOf(':');
                if (m_status != 200) {
                    s->write("HTTP/1.0 " + QByteArray::number(m_status) + " No\r\n\r\n");
                    s->disconnectFromHost();
                    return;
                }
                relay(s, QString::fromLatin1(target.left(colon)), target.mid(colon + 1).toUShort(),
                    "HTTP/1.0 200 Connection established\r\n\r\n");
                return;
            }
            // SOCKS5 without authentication, CONNECT by domain name or IPv4.
            if (*stage == 0 && buffer->size() >= 2 && buffer->size() >= 2 + quint8(buffer->at(1))) {
                // Drops only the greeting: 05 01 00 names one method, so 3 bytes go. A request
                // that came with it stays and is handled in this same pass.
                buffer->remove(0, 2 + quint8(buffer->at(1)));
                // The explicit length keeps the zero byte, which would otherwise end the string.
                s->write(QByteArray("\x05\x00", 2));
                *stage = 1;
            }
            if (*stage == 1 && buffer->size() >= 5) {
                const int atyp = buffer->at(3);
                QString host;
                int at = 4;
                if (atyp == 3) {
                    const int len = quint8(buffer->at(4));
                    // "localhost" has length 9, so 16 bytes are needed: 5 before the name, 9 for
                    // it and 2 for the port. A shorter buffer waits for the next read.
                    if (buffer->size() < 5 + len + 2)
                        return;
                    host = QString::fromLatin1(buffer->mid(5, len));
                    at = 5 + len;
                } else {
                    if (buffer->size() < 10)
                        return;
                    host = QHostAddress(qFromBigEndian<quint32>(buffer->constData() + 4)).toString();
                    at = 8;
                }
                // Bytes 0x14 0x66 give 20 * 256 + 102 = 5222. Without the casts, bytes from 0x80
                // up could turn negative.
                const quint16 port = quint16((quint8(buffer->at(at)) << 8) | quint8(buffer->at(at + 1)));
                *stage = -1;
                relay(s, host, port, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
            }
        });
    }

    Kind m_kind;
    int m_status;
    QTcpServer m_server;
};
