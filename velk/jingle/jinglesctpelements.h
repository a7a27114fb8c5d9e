#pragma once

#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {
namespace Jingle {
namespace SCTP {

// The "sctpmap" element of an ICE transport.
struct SctpMap {
    bool webrtcDataChannel = false;
    int port = 0;

    bool parse(const QDomElement &el);
    QDomElement toXml(QDomDocument *doc) const;
    bool isValid() const { return webrtcDataChannel && port != 0; }
};

// The "channel" element describing one data channel.
struct Channel {
    quint16 id = 0;
    quint16 maxPacketLifeTime = 0;
    quint16 maxRetransmits = 0;
    bool negotiated = false;
    bool ordered = true;
    QString protocol;

    bool parse(const QDomElement &el);
    QDomElement toXml(QDomDocument *doc) const;
};

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
