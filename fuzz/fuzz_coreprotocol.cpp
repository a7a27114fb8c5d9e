// The client's stream state machine fed what a server sends: the stream header,
// features, STARTTLS/compression/SASL answers, binding, legacy login, stream
// management and stanzas. The driver answers the machine's needs the way ClientStream
// does, with the secure layers left out (their bytes pass through unchanged).
#include "fuzzsupport.h"

#include <QtCrypto>

#include <coreprotocol.h>

#include <QtXml/QDomDocument>

using XMPP::BasicProtocol;
using XMPP::CoreProtocol;
using XMPP::XmlProtocol;

namespace {

struct Driver {
    CoreProtocol p;
    bool failed = false;
    bool closed = false;
    int sent = 0;

    void flush()
    {
        for (QByteArray a = p.takeOutgoingData(); !a.isEmpty(); a = p.takeOutgoingData())
            p.outgoingDataWritten(int(a.size()));
    }

    // Steps until the machine waits for more bytes or stops.
    void run()
    {
        for (int guard = 0; guard < 4096 && !failed && !closed; ++guard) {
            const bool ok = p.processStep();
            for (const XmlProtocol::TransferItem &i : std::as_const(p.transferItems)) {
                if (!i.isString)
                    (void)p.elementToString(i.elem, true); // the XML console's view
            }
            if (!ok) {
                switch (p.need) {
                case XmlProtocol::NeedNotify:
                    if (p.notify & XmlProtocol::NotifyReceived)
                        return;
                    flush();
                    continue;
                case BasicProtocol::NeedStartTls:
                case BasicProtocol::NeedCompression:
                case BasicProtocol::NeedSaslLayer:
                    // The layer would now carry the bytes that came after the answer.
                    if (!p.leftoverData.isEmpty())
                        p.addIncomingData(p.leftoverData);
                    continue;
                case BasicProtocol::NeedSaslStart:
                    p.setSaslInitial(QStringLiteral("PLAIN"), QByteArray("\0alice\0secret", 13));
                    continue;
                case BasicProtocol::NeedSaslContinue:
                    (void)p.saslStepData();
                    p.setSaslResponse(QByteArrayLiteral("c=biws,r=nonce"));
                    continue;
                case BasicProtocol::NeedPassword:
                    p.setLegacyPassword(QStringLiteral("secret"));
                    continue;
                default:
                    return;
                }
            }
            flush();
            switch (p.event) {
            case XmlProtocol::EventError:
                failed = true;
                (void)p.parserLimitExceeded();
                break;
            case XmlProtocol::EventPeerClosed:
            case BasicProtocol::EventClosed:
                closed = true;
                break;
            case BasicProtocol::EventStanzaReady: {
                const QDomElement e = p.takeStanza().element();
                if (p.sm.isActive())
                    p.sm.markStanzaHandled();
                (void)e;
                break;
            }
            case BasicProtocol::EventAcked:
                (void)p.sm.takeAckedCount();
                break;
            default:
                break;
            }
        }
    }

    void sendMessage()
    {
        QDomElement m = p.outDoc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
        m.setAttribute(QStringLiteral("to"), QStringLiteral("bob@localhost"));
        m.setAttribute(QStringLiteral("id"), QString::number(++sent));
        p.sendStanza(m);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    // Hashes (legacy digest, caps) load the crypto providers; this releases them at exit.
    static QCA::Initializer crypto;
    return 0;
}

// Input: one flags byte, then the server's bytes; a NUL byte ends one read of the socket,
// after which the client gets to write (and, by the flags, sends a stanza of its own).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const QList<QByteArray> reads = KivoraFuzz::split(KivoraFuzz::bytes(data + 1, size - 1), QByteArray("\0", 1));

    Driver d;
    d.p.reset();
    d.p.sm.setAllowed(flags & 1);
    d.p.setTlsEnabled(flags & 2);
    d.p.setPlainPasswordAllowed(flags & 4);
    d.p.setStreamLanguage((flags & 8) ? QStringLiteral("en") : QString());
    if (flags & 0x40)
        d.p.setParserLimits(512, 256);
    d.p.startClient(XMPP::Jid(QStringLiteral("alice@localhost/res")), flags & 16, !(flags & 32), flags & 0x80);
    d.run();
    for (const QByteArray &read : reads) {
        if (d.failed || d.closed)
            break;
        d.p.addIncomingData(read);
        d.run();
        if ((flags & 1) && !d.failed && !d.closed) {
            d.sendMessage();
            d.run();
        }
    }
    if (!d.failed && !d.closed) {
        d.p.requestShutdown();
        d.run();
    }
    return 0;
}
