// The SOCKS5 client fed what a proxy answers: method choice, user/password verdict and the
// reply to CONNECT or UDP ASSOCIATE with an IPv4, IPv6 or domain address, then tunnel data.
//
// Input: byte 0 sets up the client (bit 0 user/password, bits 1-2 the target kind, bit 3
// UDP, bit 4 the proxy hangs up after its last byte), bytes 1 and 2 cut the rest into up
// to three chunks delivered one after another.

#include "fuzzsupport.h"
#include "memorysocket.h"

#include <bsocket.h>
#include <socksclient.h>

#include <QtCore/QPointer>

namespace {

const char *const targets[] = { "example.org", "192.0.2.7", "2001:db8::7", "" };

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
    const quint8 setup = data[0];
    const QList<QByteArray> pieces = KivoraFuzz::chunks(KivoraFuzz::bytes(data + 3, size - 3), data[1], data[2]);

    auto *client = new SocksClient;
    QPointer<QObject> guard(client);
    if (setup & 0x01)
        client->setAuth(QStringLiteral("user"), QStringLiteral("pass"));
    bool connected = false;
    QObject::connect(client, &SocksClient::connected, [&] {
        connected = true;
        if (!client->isOpen())
            abort();
    });
    QObject::connect(client, &ByteStream::readyRead, [&] { (void)client->readAll(); });

    // The proxy is never dialled (see memorysocket.h): the socket is swapped for one in memory.
    client->connectToHost(QString(), 1080, QString::fromLatin1(targets[(setup >> 1) & 3]), 5222, setup & 0x08);
    KivoraFuzz::MemorySocket *peer = KivoraFuzz::plugInMemorySocket(client);
    KivoraFuzz::playPeer(peer, pieces, setup & 0x10, guard);
    if (guard && connected && client->isOpen() && !(setup & 0x08))
        client->write("<stream:stream>");
    if (guard)
        (void)client->readAll();
    delete client;
    KivoraFuzz::drainPostedEvents();
    return 0;
}
