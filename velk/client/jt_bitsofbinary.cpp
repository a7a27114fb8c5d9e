/*
 * Fetches a bits-of-binary item from the session's cache or, failing that, from a peer. get() must
 * come before the task starts: it leaves either the cached data or a ready request, and onGo()
 * finishes at once or sends accordingly. A fetched item is checked against its content id before
 * it is kept.
 */
#include "jt_bitsofbinary.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

namespace XMPP {

static const QString bobRequestNS = QStringLiteral("urn:xmpp:bob");

class JT_BitsOfBinary::Private {
public:
    QDomElement iq;
    Jid to;
    QString cid;
    BoBData data;
};

JT_BitsOfBinary::JT_BitsOfBinary(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_BitsOfBinary::~JT_BitsOfBinary()
{
    delete d;
}

void JT_BitsOfBinary::get(const Jid &to, const QString &cid)
{
    d->to = to;
    d->cid = cid;
    d->data = client()->bobManager()->bobData(cid);
    // On a cache hit no request is built, and onGo() tells the two cases apart by the same null
    // test.
    if (!d->data.isNull())
        return;
    d->iq = createIQ(*doc(), QStringLiteral("get"), to, id());
    QDomElement data = doc()->createElementNS(bobRequestNS, QStringLiteral("data"));
    data.setAttribute(QStringLiteral("cid"), cid);
    d->iq.appendChild(data);
}

BoBData &JT_BitsOfBinary::data()
{
    return d->data;
}

void JT_BitsOfBinary::onGo()
{
    if (d->data.isNull())
        send(d->iq);
    else
        setSuccess();
}

bool JT_BitsOfBinary::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->to, id()))
        return false;

    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement data = x.firstChildElement(QStringLiteral("data"));
    if (!data.isNull() && data.attribute(QStringLiteral("cid")) == d->cid) {
        const BoBData received(data);
        // The content id names the payload's digest; anything else is not the item.
        if (received.isNull() || !received.matchesHash() || !(BoBData::hashFromCid(d->cid) == received.hash())) {
            setError(1, tr("The received data does not match its content id."));
            return true;
        }
        // Assigned only after the check, so data() does not expose a rejected payload.
        d->data = received;
        // Stored so that a later get() for this content id can be met without asking the peer.
        client()->bobManager()->store(d->data);
    }
    setSuccess();
    return true;
}

} // namespace XMPP
