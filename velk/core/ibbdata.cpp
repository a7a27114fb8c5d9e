#include "ibbdata.h"

namespace XMPP {

IBBData &IBBData::fromXml(const QDomElement &e)
{
    sid = e.attribute(QStringLiteral("sid"));
    seq = quint16(e.attribute(QStringLiteral("seq")).toUInt());
    data = QByteArray::fromBase64(e.text().toUtf8());
    return *this;
}

} // namespace XMPP
