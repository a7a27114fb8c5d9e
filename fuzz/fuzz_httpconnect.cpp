// The HTTP CONNECT tunnel fed what a proxy answers: status line, headers (407, 404, 503 and
// the rest), the blank line, and tunnel data that came with the answer or after it.
//
// Input: byte 0 sets up the client (bit 0 proxy credentials, bit 1 an IPv6 target, bit 2
// the proxy hangs up after its last byte), bytes 1 and 2 cut the rest into up to three
// chunks delivered one after another.

#include "fuzzsupport.h"
#include "memorysocket.h"

#include <bsocket.h>
#include <httpconnect.h>

#include <QtCore/QPointer>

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

    auto *tunnel = new HttpConnect;
    QPointer<QObject> guard(tunnel);
    if (setup & 0x01)
        tunnel->setAuth(QStringLiteral("user"), QStringLiteral("pass"));
    bool connected = false;
    QObject::connect(tunnel, &HttpConnect::connected, [&] {
        connected = true;
        if (!tunnel->isOpen())
            abort();
    });
    QObject::connect(tunnel, &ByteStream::readyRead, [&] { (void)tunnel->readAll(); });

    // The proxy is never dialled (see memorysocket.h): the socket is swapped for one in memory.
    tunnel->connectToHost(
        QString(), 3128, (setup & 0x02) ? QStringLiteral("2001:db8::7") : QStringLiteral("example.org"), 5222);
    KivoraFuzz::MemorySocket *peer = KivoraFuzz::plugInMemorySocket(tunnel);
    KivoraFuzz::playPeer(peer, pieces, setup & 0x04, guard);
    if (guard && connected && tunnel->isOpen())
        tunnel->write("<stream:stream>");
    if (guard)
        (void)tunnel->readAll();
    delete tunnel;
    KivoraFuzz::drainPostedEvents();
    return 0;
}
