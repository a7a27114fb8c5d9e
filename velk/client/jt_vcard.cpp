#include "jt_vcard.h"

#include "client.h"
#include "jid.h"
#include "vcard.h"
#include "xmlhelpers.h"

namespace XMPP {

class JT_VCard::Private {
public:
    enum Kind { None = -1, Get = 0, Set = 1 };

    int kind = None;
    QDomElement iq;
    Jid jid;
    VCard vcard;
};

JT_VCard::JT_VCard(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_VCard::~JT_VCard()
{
    delete d;
}

void JT_VCard::get(const Jid &jid)
{
    d->kind = Private::Get;
    d->jid = jid;
    d->iq = createIQ(*doc(), QStringLiteral("get"), d->jid, id());
    d->iq.appendChild(doc()->createElementNS(QStringLiteral("vcard-temp"), QStringLiteral("vCard")));
}

void JT_VCard::set(const Jid &jid, const VCard &card, bool isTarget)
{
    d->kind = Private::Set;
    d->jid = jid;
    d->vcard = card;
    d->iq = createIQ(*doc(), QStringLiteral("set"), isTarget ? jid : Jid(), id());
    d->iq.appendChild(card.toXml(doc()));
}

const Jid &JT_VCard::jid() const
{
    return d->jid;
}

const VCard &JT_VCard::vcard() const
{
    return d->vcard;
}

void JT_VCard::onGo()
{
    send(d->iq);
}

bool JT_VCard::take(const QDomElement &x)
{
    // The server answers for the own vCard.
    Jid to = d->jid;
    if (to.bare() == client()->jid().bare())
        to = Jid(client()->host());
    if (!isReplyFor(x, to, id()))
        return false;

    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    if (d->kind == Private::Set) {
        setSuccess();
        return true;
    }

    for (QDomElement e = x.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().toUpper() != QLatin1String("VCARD"))
            continue;
        const VCard v = VCard::fromXml(e);
        if (!v.isNull()) {
            d->vcard = v;
            setSuccess();
            return true;
        }
        break;
    }
    setError(1, tr("No vCard available"));
    return true;
}

} // namespace XMPP
