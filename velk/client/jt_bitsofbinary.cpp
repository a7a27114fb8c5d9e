#include "jt_bitsofbinary.h"

#include "bobmanager.h"
#include "client.h"
#include "xmlhelpers.h"

namespace XMPP {

static const QString bobNS = QStringLiteral("urn:xmpp:bob");

JT_BitsOfBinary::JT_BitsOfBinary(Task *parent) : Task(parent) { }

JT_BitsOfBinary::~JT_BitsOfBinary() = default;

void JT_BitsOfBinary::get(const Jid &to, const QString &cid)
{
    m_to = to;
    m_cid = cid;
}

BoBData &JT_BitsOfBinary::data()
{
    return m_data;
}

void JT_BitsOfBinary::onGo()
{
    m_data = client()->bobManager()->bobData(m_cid);
    if (!m_data.isNull()) {
        setSuccess();
        return;
    }

    QDomElement iq = createIQ(*doc(), QStringLiteral("get"), m_to, id());
    QDomElement data = doc()->createElementNS(bobNS, QStringLiteral("data"));
    data.setAttribute(QStringLiteral("cid"), m_cid);
    iq.appendChild(data);
    send(iq);
}

bool JT_BitsOfBinary::take(const QDomElement &x)
{
    if (x.tagName() != QLatin1String("iq") || x.attribute(QStringLiteral("id")) != id())
        return false;
    if (Jid(x.attribute(QStringLiteral("from"))) != m_to)
        return false;

    if (x.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        const BoBData received(x.firstChildElement(QStringLiteral("data")));
        // Only the item asked for, and only when its payload matches its name.
        if (BoBData::hashFromCid(m_cid) != received.hash() || !received.matchesHash()) {
            setError(404, tr("The received data does not match its content id."));
            return true;
        }
        m_data = received;
        client()->bobManager()->store(m_data);
        setSuccess();
    } else {
        setError(x);
    }
    return true;
}

} // namespace XMPP
