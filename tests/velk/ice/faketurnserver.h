#pragma once

#include "stunmessage.h"
#include "stuntypes.h"
#include "transportaddress.h"

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>

#include <functional>

// A TURN server of a few lines for the answers coturn never gives: each request is
// handed to the test's handler, whose answer (if any) goes back over UDP or TCP.
class FakeTurnServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<XMPP::StunMessage(const XMPP::StunMessage &request)>;

    explicit FakeTurnServer(Handler handler)
        : handler(std::move(handler))
    {
        udp.bind(QHostAddress::LocalHost, 0);
        connect(&udp, &QUdpSocket::readyRead, this, &FakeTurnServer::readUdp);
        tcp.listen(QHostAddress::LocalHost, 0);
        connect(&tcp, &QTcpServer::newConnection, this, &FakeTurnServer::acceptTcp);
    }

    XMPP::TransportAddress udpAddress() const { return { QHostAddress(QHostAddress::LocalHost), udp.localPort() }; }
    XMPP::TransportAddress tcpAddress() const { return { QHostAddress(QHostAddress::LocalHost), tcp.serverPort() }; }

    // Long-term key of the user the fake signs its answers for once requests are signed.
    void setKey(const QByteArray &key) { this->key = key; }

    QList<XMPP::StunMessage> requests;
    int connections = 0;
    // Sent to every new TCP connection once its first request arrived, instead of an answer.
    QByteArray tcpReplyOverride;

    static XMPP::StunMessage answer(const XMPP::StunMessage &request, XMPP::StunMessage::Class messageClass)
    {
        XMPP::StunMessage response;
        response.setMessageClass(messageClass);
        response.setMethod(request.method());
        response.setId(request.id());
        return response;
    }

    static XMPP::StunMessage error(const XMPP::StunMessage &request, int code, const QString &reason)
    {
        XMPP::StunMessage response = answer(request, XMPP::StunMessage::ErrorResponse);
        QByteArray value(4, '\0');
        value[2] = char(code / 100);
        value[3] = char(code % 100);
        response.appendAttribute(XMPP::StunCodec::ERROR_CODE, value + reason.toUtf8());
        return response;
    }

    // A granted allocation, or a refresh answered with this lifetime.
    XMPP::StunMessage success(const XMPP::StunMessage &request, quint32 lifetime) const
    {
        using namespace XMPP::StunCodec;
        XMPP::StunMessage response = answer(request, XMPP::StunMessage::SuccessResponse);
        if (request.method() == Allocate) {
            response.appendAttribute(XOR_RELAYED_ADDRESS,
                makeXorAddressValue({ QHostAddress(QHostAddress::LocalHost), 50000 }, response.magic(), response.id()));
            response.appendAttribute(
                XOR_MAPPED_ADDRESS, makeXorAddressValue(lastSource, response.magic(), response.id()));
        }
        if (request.method() == Allocate || request.method() == Refresh)
            response.appendAttribute(LIFETIME, makeU32Value(lifetime));
        return response;
    }

private:
    Handler handler;
    QUdpSocket udp;
    QTcpServer tcp;
    QByteArray key;
    XMPP::TransportAddress lastSource;

    QByteArray respond(const QByteArray &packet)
    {
        const XMPP::StunMessage request = XMPP::StunMessage::decode(packet);
        if (request.isNull() || request.messageClass() != XMPP::StunMessage::Request)
            return QByteArray();
        requests.append(request);
        const XMPP::StunMessage response = handler(request);
        if (response.isNull())
            return QByteArray();
        const bool signedRequest = request.hasAttribute(XMPP::StunCodec::MESSAGE_INTEGRITY);
        return response.encode(
            XMPP::StunMessage::ValidateFingerprint | (signedRequest ? XMPP::StunMessage::ValidateIntegrity : 0),
            signedRequest ? key : QByteArray());
    }

    void readUdp()
    {
        while (udp.hasPendingDatagrams()) {
            QByteArray datagram(int(udp.pendingDatagramSize()), '\0');
            QHostAddress address;
            quint16 port = 0;
            udp.readDatagram(datagram.data(), datagram.size(), &address, &port);
            lastSource = { address, port };
            const QByteArray reply = respond(datagram);
            if (!reply.isEmpty())
                udp.writeDatagram(reply, address, port);
        }
    }

    void acceptTcp()
    {
        while (QTcpSocket *socket = tcp.nextPendingConnection()) {
            ++connections;
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, this, [buffer]() { delete buffer; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
                buffer->append(socket->readAll());
                lastSource = { socket->peerAddress(), socket->peerPort() };
                for (;;) {
                    const QByteArray message
                        = XMPP::StunMessage::extractMessage(buffer->constData(), int(buffer->size()));
                    if (message.isEmpty())
                        return;
                    buffer->remove(0, message.size());
                    if (!tcpReplyOverride.isEmpty()) {
                        socket->write(tcpReplyOverride);
                        continue;
                    }
                    socket->write(respond(message));
                }
            });
        }
    }
};
