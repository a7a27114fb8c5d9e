/*
 * A plain value whose payload is held as raw bytes; Base64 appears in the XML form alone.
 */
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtXml/QDomElement>

class QDomDocument;

namespace XMPP {

// One in-band bytestream packet (XEP-0047).
class IBBData {
public:
    IBBData() = default;
    IBBData(const QString &sid, quint16 seq, const QByteArray &data)
        : sid(sid)
        , seq(seq)
        , data(data)
    {
    }

    QDomElement toXml(QDomDocument *doc) const;
    IBBData &fromXml(const QDomElement &e);

    QString sid;
    // Sixteen bits wide: incrementing 65535 wraps to 0.
    quint16 seq = 0;
    QByteArray data;
};

} // namespace XMPP
