#include "turnstreamsplitter.h"

#include "stunallocate.h"
#include "stunmessage.h"

namespace XMPP {

TurnStreamSplitter::Result TurnStreamSplitter::next(QByteArray *frame)
{
    const int size = int(m_buffer.size());
    QByteArray found = StunAllocate::extractChannelData(m_buffer.constData(), size);
    if (found.isEmpty())
        found = StunMessage::extractMessage(m_buffer.constData(), size);
    if (!found.isEmpty()) {
        m_buffer.remove(0, found.size());
        *frame = found;
        return Frame;
    }
    if (size == 0)
        return NeedMore;
    // A ChannelData frame starts at 0x40, a STUN message at 0x00-0x03 with a valid header.
    const auto first = quint8(m_buffer[0]);
    if (first >= 0x40)
        return NeedMore;
    if (first > 0x03)
        return Unreadable;
    if (size < 20)
        return NeedMore;
    // The header alone says whether a message starts here; its body may still be on the way.
    return StunMessage::looksLikeStunHeader(m_buffer.constData(), size) ? NeedMore : Unreadable;
}

} // namespace XMPP
