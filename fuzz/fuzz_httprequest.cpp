// The local web server's request reader fed what a client sends: request lines, headers,
// bodies plain or chunked, several requests on one connection, cut anywhere.
//
// Input: byte 0 sets up the handler (bit 0 the client hangs up after its last byte, bit 1
// answers are ended later from the event loop instead of at once, bit 2 the handler keeps
// every third answer open until the end), bytes 1 and 2 cut the rest into up to three
// chunks delivered one after another.

#include "fuzzsupport.h"
#include "memorysocket.h"
#include "qhttpconnection.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

using qhttp::server::QHttpConnection;
using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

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

    auto *owner = new QObject;
    auto *peer = new KivoraFuzz::MemorySocket;
    int seen = 0;
    QList<QPointer<QHttpResponse>> open;
    auto *connection = new QHttpConnection(
        peer,
        [&](QHttpRequest *request, QHttpResponse *response) {
            ++seen;
            // Everything a handler reads.
            (void)request->url().path();
            (void)request->headers().value("host");
            (void)request->body().size();
            if ((setup & 0x04) && seen % 3 == 0) {
                open.append(response);
                return;
            }
            response->addHeader("Content-Type", "text/plain");
            if (setup & 0x02)
                QTimer::singleShot(0, response, [response] { response->end("later"); });
            else
                response->end(request->method());
        },
        qhttp::server::QHttpServer::defaultIdleTimeout, owner);
    KivoraFuzz::playPeer(peer, pieces, setup & 0x01, QPointer<QObject>(connection));
    KivoraFuzz::drainPostedEvents();
    // Answers ended after their client left, then everything at once.
    for (const QPointer<QHttpResponse> &response : std::as_const(open)) {
        if (response)
            response->end("late");
    }
    KivoraFuzz::drainPostedEvents();
    delete owner;
    return 0;
}
