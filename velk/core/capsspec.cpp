/*
 * Represents an entity capabilities announcement: a node, a version hash and the algorithm behind
 * it. A spec is either computed from a disco item, read from a c element or built from its parts,
 * and isValid() tells whether it is complete. One table maps algorithm names to Qt's values for
 * both reading and writing. Equality and order use node, version and algorithm but leave the
 * extensions out.
 */
#include "capsspec.h"

#include "discoitem.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMap>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

const QString capsNS = QStringLiteral("http://jabber.org/protocol/caps");

// IANA hash function names of the "hash" attribute.
const QMap<QString, int> &capsHashNames()
{
    static const QMap<QString, int> names {
        { QStringLiteral("md5"), QCryptographicHash::Md5 },
        { QStringLiteral("sha-1"), QCryptographicHash::Sha1 },
        { QStringLiteral("sha-224"), QCryptographicHash::Sha224 },
        { QStringLiteral("sha-256"), QCryptographicHash::Sha256 },
        { QStringLiteral("sha-384"), QCryptographicHash::Sha384 },
        { QStringLiteral("sha-512"), QCryptographicHash::Sha512 },
    };
    return names;
}

// The capabilities cache announces learned specs in queued signals.
void registerMetaType()
{
    // The static initialiser runs once per process, so constructors can call this each time at
    // little cost.
    static const bool done = [] {
        qRegisterMetaType<CapsSpec>("XMPP::CapsSpec");
        return true;
    }();
    Q_UNUSED(done)
}

// Looks through the table's values, so an integer is cast to Qt's enum only if it names a listed
// algorithm.
bool isKnownAlgorithm(int algorithm)
{
    for (int value : capsHashNames()) {
        if (value == algorithm)
            return true;
    }
    return false;
}

} // namespace

CapsSpec::CapsSpec()
{
    registerMetaType();
}

CapsSpec::CapsSpec(const QString &node, int hashAlgorithm, const QString &version)
    : node_(node)
    , version_(version)
    , hashAlgorithm_(hashAlgorithm)
{
    registerMetaType();
}

CapsSpec::CapsSpec(const DiscoItem &item, int hashAlgorithm)
    : node_(item.node().section(QLatin1Char('#'), 0, 0))
    , hashAlgorithm_(hashAlgorithm)
{
    registerMetaType();
    // Without a usable algorithm there is nothing to hash with; the spec stays invalid.
    if (isKnownAlgorithm(hashAlgorithm))
        version_ = item.capsHash(QCryptographicHash::Algorithm(hashAlgorithm));
}

bool CapsSpec::isValid() const
{
    return !node_.isEmpty() && !version_.isEmpty() && hashAlgorithm_ != invalidAlgorithm;
}

QString CapsSpec::flatten() const
{
    // An invalid spec gives an empty string instead of a partial key. A valid one with node "app"
    // and version "abc" gives "app#abc"; the algorithm isn't part of the text.
    if (!isValid())
        return QString();
    return node_ + QLatin1Char('#') + version_;
}

bool CapsSpec::operator==(const CapsSpec &other) const
{
    return node_ == other.node_ && version_ == other.version_ && hashAlgorithm_ == other.hashAlgorithm_;
}

// Compares the same three fields as operator==, so two specs of which neither is less are also
// equal, as sorted containers expect.
bool CapsSpec::operator<(const CapsSpec &other) const
{
    if (node_ != other.node_)
        return node_ < other.node_;
    if (version_ != other.version_)
        return version_ < other.version_;
    return hashAlgorithm_ < other.hashAlgorithm_;
}

CapsSpec CapsSpec::fromXml(const QDomElement &e)
{
    const QString node = e.attribute(QStringLiteral("node"));
    const QString ver = e.attribute(QStringLiteral("ver"));
    // Lower-cased because the table's keys are, so "SHA-1" is found as well.
    const QString hash = e.attribute(QStringLiteral("hash")).toLower();
    const QString ext = e.attribute(QStringLiteral("ext"));

    CapsSpec spec;
    // Node and version are both required; without either the result is a default spec.
    if (node.isEmpty() || ver.isEmpty())
        return spec;

    // A missing or unknown hash name gives invalidAlgorithm. Node and version are still stored,
    // but isValid() then returns false.
    spec.hashAlgorithm_ = capsHashNames().value(hash, invalidAlgorithm);
    spec.node_ = node;
    spec.version_ = ver;
    // Several extensions come in one attribute, separated by spaces; doubled spaces produce no
    // empty entries.
    if (!ext.isEmpty())
        spec.extensions_ = ext.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return spec;
}

QDomElement CapsSpec::toXml(QDomDocument *doc) const
{
    QDomElement c = doc->createElementNS(capsNS, QStringLiteral("c"));
    // The reverse lookup gives an empty string for an algorithm that isn't in the table.
    c.setAttribute(QStringLiteral("hash"), capsHashNames().key(hashAlgorithm_));
    c.setAttribute(QStringLiteral("node"), node_);
    c.setAttribute(QStringLiteral("ver"), version_);
    return c;
}

} // namespace XMPP
