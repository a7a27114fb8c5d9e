// What a data-channel peer sends: DCEP and channel messages as SCTP delivers them to the
// association, open requests on their own, and the "sctpmap" and "channel" elements of
// the ICE transport element, and whole ICE transport elements.
#include "fuzzsupport.h"

#include <jingleice.h>
#include <jinglesctp.h>
#include <jinglesctp_p.h>
#include <jinglesctpelements.h>
#include <jinglewebrtcdatachannel.h>

#include <QtXml/QDomDocument>

#include <cstdio>
#include <cstdlib>

using namespace XMPP::Jingle;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_datachannel: invariant at line %d broken\n", line);
        std::abort();
    }
}

const quint32 ppids[] = { 50, 51, 53, 56, 57, 0 };

void feedMessages(SCTP::Association *association, const QByteArray &input)
{
    // Pieces of [stream id: 2 bytes][ppid choice: 1 byte][payload].
    for (const QByteArray &piece : KivoraFuzz::split(input, QByteArrayLiteral("\xff\xfe"))) {
        if (piece.size() < 3)
            continue;
        const quint16 streamId = quint16((quint8(piece[0]) << 8) | quint8(piece[1])) % 64;
        const quint32 ppid = ppids[quint8(piece[2]) % (sizeof ppids / sizeof ppids[0])];
        association->privateObject()->onIncomingData(piece.mid(3), streamId, ppid);
    }
    while (association->nextChannel()) { }
    while (!association->readOutgoing().isEmpty()) { }
    // Read everything back so that nothing piles up across inputs.
    const auto channels = association->channels();
    for (const auto &channel : channels) {
        while (channel->hasPendingDatagrams())
            channel->receiveDatagram();
        check(!channel->hasPendingDatagrams());
        check(channel->bytesAvailable() == 0);
    }
}

void readOpen(const QByteArray &input)
{
    const auto channel = SCTP::WebRTCDataChannel::fromChannelOpen(nullptr, input);
    if (!channel)
        return;
    check(input.size() >= 12);
    // Invalid UTF-8 comes back as replacement characters, which may not fit a length field.
    if (channel->label().toUtf8().size() > 0xffff || channel->protocol().toUtf8().size() > 0xffff)
        return;
    const QByteArray again = SCTP::WebRTCDataChannel::openRequest(
        channel->channelType(), channel->priority(), channel->reliability(), channel->label(), channel->protocol());
    const auto reread = SCTP::WebRTCDataChannel::fromChannelOpen(nullptr, again);
    check(!reread.isNull());
    check(reread->label() == channel->label());
    check(reread->protocol() == channel->protocol());
    check(reread->channelType() == channel->channelType());
    check(reread->reliability() == channel->reliability());
}

void readElements(const QByteArray &input)
{
    QDomDocument doc;
    if (!doc.setContent(input, true))
        return;
    const QDomElement el = doc.documentElement();
    SCTP::SctpMap map;
    if (map.parse(el)) {
        QDomDocument out;
        SCTP::SctpMap back;
        check(back.parse(map.toXml(&out)) && back.port == map.port);
    }
    SCTP::Channel channel;
    if (channel.parse(el)) {
        QDomDocument out;
        SCTP::Channel back;
        check(back.parse(channel.toXml(&out)));
        check(back.id == channel.id && back.maxPacketLifeTime == channel.maxPacketLifeTime
            && back.maxRetransmits == channel.maxRetransmits && back.negotiated == channel.negotiated
            && back.ordered == channel.ordered && back.protocol == channel.protocol);
    }
}

// What reads cleanly is written and read back to the same values.
void readTransport(const QByteArray &input)
{
    QDomDocument doc;
    if (!doc.setContent(input, true))
        return;
    ICE::Element element;
    if (!element.parse(doc.documentElement()))
        return;
    QDomDocument out;
    ICE::Element back;
    check(back.parse(element.toXml(&out)));
    check(back.ufrag == element.ufrag && back.pwd == element.pwd);
    check(back.candidates.size() == element.candidates.size());
    check(back.remoteCandidates.size() == element.remoteCandidates.size());
    check(back.gatheringComplete == element.gatheringComplete);
    check(back.fingerprint.isValid() == element.fingerprint.isValid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KivoraFuzz::initialise();
    if (size < 1)
        return 0;
    static SCTP::Association *association = new SCTP::Association;
    // An exact copy, so that the sanitizer sees any read past the input.
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        feedMessages(association, input);
        break;
    case 1:
        readOpen(input);
        break;
    case 2:
        readElements(input);
        break;
    default:
        readTransport(input);
        break;
    }
    return 0;
}
