#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtXml/QDomElement>

namespace XMPP {

// One in-band bytestream packet (XEP-0047).
class IBBData
{
public:
    IBBData() = default;
    IBBData(const QString &sid, quint16 seq, const QByteArray &data) : sid(sid), seq(seq), data(data) { }

    IBBData &fromXml(const QDomElement &e);

    QString sid;
    quint16 seq = 0;
    QByteArray data;
};

} // namespace XMPP
