/*
 * Reads and writes one address element. Both directions translate the type through the same name
 * table, and empty or false fields are left out when writing.
 */
#include "address.h"

#include "stanza.h"

namespace XMPP {

static const QString addressNS = QStringLiteral("http://jabber.org/protocol/address");

// The order must follow the Type enum from To onwards, because both conversions compute the index
// instead of searching for a pair.
static const char *const addressTypeNames[] = { "to", "cc", "bcc", "replyto", "replyroom", "noreply", "ofrom", "oto" };

Address::Address(Type type, const Jid &jid)
    : v_jid(jid)
    , v_type(type)
{
}

void Address::fromXml(const QDomElement &e)
{
    setJid(Jid(e.attribute(QStringLiteral("jid"))));
    setUri(e.attribute(QStringLiteral("uri")));
    setNode(e.attribute(QStringLiteral("node")));
    setDesc(e.attribute(QStringLiteral("desc")));
    setDelivered(e.attribute(QStringLiteral("delivered")) == QLatin1String("true"));

    const QString t = e.attribute(QStringLiteral("type"));
    for (int i = 0; i < 8; ++i) {
        if (t == QLatin1String(addressTypeNames[i])) {
            // The enum has Unknown at 0, so it runs one ahead of the table: "cc" at index 1
            // becomes Type 2, which is Cc.
            setType(Type(i + 1));
            break;
        }
    }
}

QDomElement Address::toXml(Stanza &s) const
{
    QDomElement e = s.createElement(addressNS, QStringLiteral("address"));
    if (!jid().full().isEmpty())
        e.setAttribute(QStringLiteral("jid"), jid().full());
    if (!uri().isEmpty())
        e.setAttribute(QStringLiteral("uri"), uri());
    if (!node().isEmpty())
        e.setAttribute(QStringLiteral("node"), node());
    if (!desc().isEmpty())
        e.setAttribute(QStringLiteral("desc"), desc());
    if (delivered())
        e.setAttribute(QStringLiteral("delivered"), QStringLiteral("true"));
    // The range check keeps Unknown from indexing the table at -1; such an address is written
    // without a type.
    if (type() >= To && type() <= OriginalTo)
        e.setAttribute(QStringLiteral("type"), QLatin1String(addressTypeNames[type() - 1]));
    return e;
}

} // namespace XMPP
