// The SOCKS5 server side fed what a client sends: the greeting with its methods, the
// user/password request and the CONNECT or UDP ASSOCIATE request, then tunnel data.
//
// Input: byte 0 is the owner's policy (bit 0 asks for user/password, bit 1 refuses every
// login, bit 2 denies requests, bit 3 the client hangs up after its last byte), bytes 1 and
// 2 cut the rest into up to three chunks delivered one after another.

#include "fuzzsupport.h"
#include "memorysocket.h"

#include <socksclient.h>
#include <socksserver.h>

#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>

namespace {

// A listening server that listens nowhere: it hands out one connection made in memory.
class MemoryServer : public QTcpServer {
public:
    bool hasPendingConnections() const override { return pending != nullptr; }
    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *socket = pending;
        pending = nullptr;
        return socket;
    }

    KivoraFuzz::MemorySocket *pending = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const quint8 policy = data[0];
    const QList<QByteArray> pieces = KivoraFuzz::chunks(KivoraFuzz::bytes(data + 3, size - 3), data[1], data[2]);

    auto *server = new SocksServer;
    auto *listener = new MemoryServer;
    server->setServer(listener);

    SocksClient *client = nullptr;
    QObject::connect(server, &SocksServer::incomingReady, [&] {
        client = server->takeIncoming();
        QObject::connect(client, &SocksClient::incomingMethods, [&, policy](int methods) {
            const bool wantLogin = policy & 0x01;
            if (wantLogin && (methods & SocksClient::MethodUserPass))
                client->chooseMethod(SocksClient::MethodUserPass);
            else if (!wantLogin && (methods & SocksClient::MethodNoAuth))
                client->chooseMethod(SocksClient::MethodNoAuth);
            else
                client->requestDeny();
        });
        QObject::connect(client, &SocksClient::incomingAuth, [&, policy](const QString &user, const QString &pass) {
            client->authGrant(!(policy & 0x02) && user == QLatin1String("user") && pass == QLatin1String("pass"));
        });
        QObject::connect(client, &SocksClient::incomingConnectRequest, [&, policy](const QString &, int) {
            if (policy & 0x04)
                client->requestDeny();
            else
                client->grantConnect();
        });
        QObject::connect(client, &SocksClient::incomingUDPAssociateRequest, [&, policy] {
            if (policy & 0x04)
                client->requestDeny();
            else
                client->grantUDPAssociate(QStringLiteral("127.0.0.1"), 7000);
        });
        QObject::connect(client, &ByteStream::readyRead, [&] { (void)client->readAll(); });
    });

    auto *peer = new KivoraFuzz::MemorySocket;
    listener->pending = peer;
    emit listener->newConnection();
    KivoraFuzz::drainPostedEvents();

    QPointer<KivoraFuzz::MemorySocket> peerGuard(peer);
    QPointer<SocksClient> guard(client);
    for (const QByteArray &piece : pieces) {
        if (!guard || !peerGuard || piece.isEmpty())
            continue;
        peer->deliver(piece);
        KivoraFuzz::drainPostedEvents();
    }
    if (guard && peerGuard && (policy & 0x08)) {
        peer->hangUp();
        KivoraFuzz::drainPostedEvents();
    }
    if (guard && client->isOpen() && client->isWritable())
        client->write("<stream:stream>");
    if (guard)
        (void)client->readAll();
    delete client;
    delete server;
    KivoraFuzz::drainPostedEvents();
    return 0;
}
