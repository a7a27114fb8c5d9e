/*
 * Holds a payload together with the hash that names it and converts both to and from a data
 * element. The hash becomes the content id in cid(), and hashFromCid() turns such an id back into
 * a hash. Payload and hash are set independently, so matchesHash() is the place where they are
 * compared. Copies share their data until one of them is changed.
 */
#include "bobdata.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

static const QString bobNS = QStringLiteral("urn:xmpp:bob");
static const QString cidDomain = QStringLiteral("@bob.xmpp.org");

class BoBData::Private : public QSharedData {
public:
    QByteArray data;
    QString type;
    // The claimed digest; setData() doesn't update it, so whoever changes the payload must also
    // call setHash().
    Hash hash;
    unsigned int maxAge = 0;
};

BoBData::BoBData()
    : d(new Private)
{
}

BoBData::BoBData(const BoBData &other) = default;

BoBData::BoBData(const QDomElement &e)
    : d(new Private)
{
    fromXml(e);
}

BoBData::~BoBData() = default;

BoBData &BoBData::operator=(const BoBData &other) = default;

// An item needs both a known hash type and a payload. A payload that is empty but not null still
// counts as present.
bool BoBData::isNull() const
{
    return d->hash.type() == Hash::Unknown || d->hash.type() > Hash::LastType || d->data.isNull();
}

QString BoBData::cid() const
{
    if (isNull())
        return QString();
    // The id is the hash type's name, a plus sign, the digest in lower-case hex and the fixed
    // domain.
    return d->hash.stringType() + QLatin1Char('+') + QString::fromLatin1(d->hash.data().toHex()) + cidDomain;
}

Hash BoBData::hashFromCid(const QString &cid)
{
    if (!cid.endsWith(cidDomain))
        return Hash();
    // Cuts off the domain, which leaves the type and hex digest for Hash::from() to read.
    return Hash::from(QStringView(cid).left(cid.size() - cidDomain.size()));
}

QByteArray BoBData::data() const
{
    return d->data;
}

void BoBData::setData(const QByteArray &data)
{
    d->data = data;
}

QString BoBData::type() const
{
    return d->type;
}

void BoBData::setType(const QString &type)
{
    d->type = type;
}

Hash BoBData::hash() const
{
    return d->hash;
}

void BoBData::setHash(const Hash &hash)
{
    d->hash = hash;
}

unsigned int BoBData::maxAge() const
{
    return d->maxAge;
}

void BoBData::setMaxAge(unsigned int maxAge)
{
    d->maxAge = maxAge;
}

bool BoBData::matchesHash() const
{
    if (isNull())
        return false;
    // Hashes the payload anew with the algorithm the item claims and compares the result with the
    // claimed hash.
    return Hash(d->hash.type(), d->data) == d->hash;
}

void BoBData::fromXml(const QDomElement &e)
{
    // The digest is taken from the id as the sender states it and isn't compared with the payload
    // here.
    d->hash = hashFromCid(e.attribute(QStringLiteral("cid")));
    // toUInt() gives 0 for a missing or malformed number.
    d->maxAge = e.attribute(QStringLiteral("max-age")).toUInt();
    d->type = e.attribute(QStringLiteral("type"));
    d->data = QByteArray::fromBase64(e.text().remove(QLatin1Char('\n')).toLatin1());
}

QDomElement BoBData::toXml(QDomDocument *doc) const
{
    QDomElement data = doc->createElementNS(bobNS, QStringLiteral("data"));
    data.setAttribute(QStringLiteral("cid"), cid());
    data.setAttribute(QStringLiteral("max-age"), QString::number(maxAge()));
    data.setAttribute(QStringLiteral("type"), type());
    data.appendChild(doc->createTextNode(QString::fromLatin1(d->data.toBase64())));
    return data;
}

} // namespace XMPP
