/*
 * Converts a packet to and from its data element, with the payload as Base64 text, so that fromXml
 * restores the fields toXml wrote.
 */
#include "ibbdata.h"

#include <QtXml/QDomDocument>

namespace XMPP {

QDomElement IBBData::toXml(QDomDocument *doc) const
{
    QDomElement e = doc->createElementNS(QStringLiteral("http://jabber.org/protocol/ibb"), QStringLiteral("data"));
    e.setAttribute(QStringLiteral("seq"), QString::number(seq));
    e.setAttribute(QStringLiteral("sid"), sid);
    e.appendChild(doc->createTextNode(QString::fromLatin1(data.toBase64())));
    return e;
}

// Overwrites all three fields and returns this object for chaining.
IBBData &IBBData::fromXml(const QDomElement &e)
{
    sid = e.attribute(QStringLiteral("sid"));
    seq = quint16(e.attribute(QStringLiteral("seq")).toUInt());
    data = QByteArray::fromBase64(e.text().toUtf8());
    return *this;
}

} // namespace XMPP
