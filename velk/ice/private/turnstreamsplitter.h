#pragma once

#include <QtCore/QByteArray>

namespace XMPP {

// Cuts the byte stream from a TURN server into whole ChannelData frames and STUN
// messages, however the bytes arrive.
class TurnStreamSplitter {
public:
    enum Result { Frame, NeedMore, Unreadable };

    void append(const QByteArray &bytes) { m_buffer += bytes; }
    void clear() { m_buffer.clear(); }
    int bufferedSize() const { return int(m_buffer.size()); }

    // Frame: *frame holds the next frame or message, removed from the buffer.
    // Unreadable: the head of the buffer can start neither, whatever follows.
    Result next(QByteArray *frame);

private:
    QByteArray m_buffer;
};

} // namespace XMPP
