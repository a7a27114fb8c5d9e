#pragma once

#include "stuntransaction.h"
#include "turnclient.h"

#include <QtCore/QTimer>
#include <QtNetwork/QUdpSocket>

// What the ICE transport does for a TURN client in UDP mode: one socket for the pool's
// requests and the client's datagrams, incoming packets offered to the pool first.
// Keeps every packet sent, so tests can read what went to the server.
class TurnUdpOwner : public QObject {
    Q_OBJECT
public:
    explicit TurnUdpOwner(XMPP::TurnClient *client, const XMPP::TransportAddress &server)
        : client(client)
        , server(server)
        , pool(QSharedPointer<XMPP::StunTransactionPool>::create(XMPP::StunTransaction::Udp))
    {
        socket.bind(QHostAddress::LocalHost, 0);
        pool->setLongTermAuthEnabled(true);
        connect(pool.data(), &XMPP::StunTransactionPool::outgoingMessage, this,
            [this](const QByteArray &packet, const XMPP::TransportAddress &to) {
                send(packet, to.isNull() ? this->server : to);
            });
        connect(client, &XMPP::TurnClient::outgoingDatagram, this, [this](const QByteArray &datagram) {
            send(datagram, this->server);
            ++unreported;
            // Reported in one batch per event-loop pass, as a socket would.
            QTimer::singleShot(0, this, [this]() {
                if (unreported) {
                    const int count = unreported;
                    unreported = 0;
                    this->client->notifyDatagramsWritten(count);
                }
            });
        });
        connect(&socket, &QUdpSocket::readyRead, this, &TurnUdpOwner::readPending);
    }

    void start() { client->connectToHost(pool, server); }

    XMPP::TurnClient *client;
    XMPP::TransportAddress server;
    QSharedPointer<XMPP::StunTransactionPool> pool;
    QUdpSocket socket;
    QList<QByteArray> sent;
    int unreported = 0;
    int answersTaken = 0; // responses the pool claimed

signals:
    void packetSent(const QByteArray &packet);
    void dataReceived(const QByteArray &data, const XMPP::TransportAddress &from);

private:
    void send(const QByteArray &packet, const XMPP::TransportAddress &to)
    {
        sent.append(packet);
        socket.writeDatagram(packet, to.address(), to.port());
        emit packetSent(packet);
    }

    void readPending()
    {
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
            QHostAddress address;
            quint16 port = 0;
            socket.readDatagram(datagram.data(), datagram.size(), &address, &port);
            const XMPP::TransportAddress from(address, port);
            bool notStun = false;
            if (pool->processIncomingPacket(datagram, &notStun, from)) {
                ++answersTaken;
                continue;
            }
            XMPP::TransportAddress peer;
            const QByteArray data = client->decodeIncomingDatagram(datagram, notStun, &peer);
            if (!data.isNull())
                emit dataReceived(data, peer);
        }
    }
};
