// The byte stream from a TURN server over TCP or TLS: ChannelData frames and STUN
// messages cut out of whatever pieces the network delivers.
#include "fuzzsupport.h"

#include <stunallocate.h>
#include <stunmessage.h>
#include <stunutil.h>
#include <turnstreamsplitter.h>

#include <cstdio>
#include <cstdlib>

using namespace XMPP;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_turnchannel: invariant at line %d broken\n", line);
        std::abort();
    }
}

// A cut frame is a prefix of its buffer whose length field lies within it.
void checkChannelData(const QByteArray &buffer)
{
    const QByteArray frame = StunAllocate::extractChannelData(buffer.constData(), int(buffer.size()));
    if (frame.isEmpty())
        return;
    check(frame.size() >= 4 && frame.size() <= buffer.size());
    check(frame.size() % 4 == 0);
    check(buffer.startsWith(frame));
    const int length = StunCodec::readBe16(reinterpret_cast<const quint8 *>(frame.constData()) + 2);
    check(length + 4 <= frame.size() && frame.size() - (length + 4) < 4);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = KivoraFuzz::bytes(data, size);
    checkChannelData(input);

    // The same bytes in the pieces the separators make: what comes out joins up to a
    // prefix of the input, in order, and nothing is cut after the stream went unreadable.
    TurnStreamSplitter splitter;
    QByteArray joined;
    qsizetype fed = 0;
    bool unreadable = false;
    for (const QByteArray &piece : KivoraFuzz::split(input, QByteArray("\xff\xfe", 2))) {
        splitter.append(piece);
        fed += piece.size();
        QByteArray frame;
        for (;;) {
            const TurnStreamSplitter::Result result = splitter.next(&frame);
            if (result == TurnStreamSplitter::NeedMore)
                break;
            if (result == TurnStreamSplitter::Unreadable) {
                unreadable = true;
                break;
            }
            check(!frame.isEmpty());
            joined += frame;
        }
        if (unreadable)
            break;
        check(joined.size() + splitter.bufferedSize() == fed);
    }
    QByteArray pieces;
    for (const QByteArray &piece : KivoraFuzz::split(input, QByteArray("\xff\xfe", 2)))
        pieces += piece;
    check(pieces.startsWith(joined));

    // How the bytes were cut changes nothing: all of them at once give the same frames
    // and the same verdict.
    TurnStreamSplitter whole;
    whole.append(pieces);
    QByteArray wholeJoined;
    QByteArray frame;
    TurnStreamSplitter::Result result;
    while ((result = whole.next(&frame)) == TurnStreamSplitter::Frame)
        wholeJoined += frame;
    check(wholeJoined == joined);
    check((result == TurnStreamSplitter::Unreadable) == unreadable);
    return 0;
}
