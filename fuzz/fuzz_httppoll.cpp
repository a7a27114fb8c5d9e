// HTTP polling (XEP-0025) fed the server's answers to its POSTs: status line, Set-Cookie
// with the session ID or an error code, Content-Length, and the body with stream data.
//
// Input: byte 0 sets up the poll (bit 0 another URL form, bit 1 credentials, bit 2 the
// client has data to send once connected), then one answer per request, answers separated
// by "~~~~". The first byte of each answer says how it arrives: bit 0 the server closes the
// connection after it, bit 1 it comes in two halves.

#include "fuzzsupport.h"
#include "memorysocket.h"

#include <bsocket.h>
#include <httppoll.h>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCrypto>

namespace {

// Each POST opens a connection of its own; the one being dialled is swapped for memory
// (see memorysocket.h).
KivoraFuzz::MemorySocket *answerPendingRequest(HttpPoll *poll)
{
    auto *sock = poll->findChild<BSocket *>();
    if (!sock || sock->state() != BSocket::Connecting)
        return nullptr;
    auto *peer = new KivoraFuzz::MemorySocket;
    sock->adoptSocket(peer);
    emit sock->connected();
    KivoraFuzz::drainPostedEvents();
    return peer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    // The key chain comes from QCA, set up once as the application does.
    static QCA::Initializer init;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 setup = data[0];
    const QList<QByteArray> answers = KivoraFuzz::split(KivoraFuzz::bytes(data + 1, size - 1), "~~~~");

    auto *poll = new HttpPoll;
    QPointer<HttpPoll> guard(poll);
    if (setup & 0x02)
        poll->setAuth(QStringLiteral("user"), QStringLiteral("pass"));
    QObject::connect(poll, &HttpPoll::connected, [&] {
        if (!poll->isOpen())
            abort();
        if (setup & 0x04)
            poll->write("<stream:stream to='example.org'>");
    });
    QObject::connect(poll, &ByteStream::readyRead, [&] { (void)poll->readAll(); });

    const QUrl url((setup & 0x01) ? QStringLiteral("http://:5280/xmpp-poll?a=1") : QStringLiteral("http:///xmpp-poll"));
    poll->connectToUrl(url);

    for (const QByteArray &answer : answers) {
        if (!guard)
            break;
        KivoraFuzz::MemorySocket *peer = answerPendingRequest(poll);
        if (!peer)
            break;
        QPointer<KivoraFuzz::MemorySocket> peerGuard(peer);
        const quint8 how = answer.isEmpty() ? 0 : quint8(answer.at(0));
        const QByteArray bytes = answer.mid(1);
        const qsizetype half = (how & 0x02) ? bytes.size() / 2 : bytes.size();
        for (const QByteArray &piece : { bytes.left(half), bytes.mid(half) }) {
            if (guard && peerGuard && !piece.isEmpty()) {
                peer->deliver(piece);
                KivoraFuzz::drainPostedEvents();
            }
        }
        if (guard && peerGuard && (how & 0x01)) {
            peer->hangUp();
            KivoraFuzz::drainPostedEvents();
        }
        // More to send starts the next POST at once; otherwise the next poll is due by timer.
        if (guard && poll->isOpen() && poll->bytesToWrite() == 0)
            poll->write("<presence/>");
    }
    delete poll;
    KivoraFuzz::drainPostedEvents();
    return 0;
}
