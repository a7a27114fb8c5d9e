/*
 * Computes digests in one go or piece by piece and converts them to and from XML and a "name+hex"
 * text. One table of names serves parsing, output, the choice of an algorithm and the announced
 * features. The computing itself goes through Hasher, which hides which library does the work. An
 * empty digest is the common sign of failure: the callers of Hasher test for it and report an
 * error instead of a hash.
 */
#include "hash.h"

#include "protocol.h"
#include "xmlhelpers.h"
#include "xmppfeatures.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>
#include <QtCrypto>
#include <QtXml/QDomElement>

#include <variant>

namespace XMPP {

namespace {

// The text is what gets written and announced; the alias, where there is one, is accepted on input
// only.
struct HashName {
    const char *text;
    Hash::Type type;
    const char *alias;
};

// Walked from the top: this order is also the order of preference.
constexpr HashName hashNames[] = {
    { "blake2b-512", Hash::Blake2b512, nullptr },
    { "blake2b-256", Hash::Blake2b256, nullptr },
    { "sha-1", Hash::Sha1, "sha1" },
    { "sha-512", Hash::Sha512, nullptr },
    { "sha-256", Hash::Sha256, nullptr },
    { "sha3-512", Hash::Sha3_512, nullptr },
    { "sha3-256", Hash::Sha3_256, nullptr },
};

const char *const textNamesPrefix = "urn:xmpp:hash-function-text-names:";

QString textName(Hash::Type type)
{
    if (type == Hash::Unknown || int(type) > Hash::LastType)
        return QString();
    for (const HashName &n : hashNames) {
        if (n.type == type)
            return QLatin1String(n.text);
    }
    // Reached by a type within LastType that has no row in hashNames, and it ends the program. A
    // new type therefore needs a row there as well as a case in algorithmNames().
    qFatal("hashTypes array is inconsistent");
}

struct AlgorithmNames {
    const char *qca;
    QCryptographicHash::Algorithm qt;
};

// A null qca name marks a type that cannot be computed. The Qt algorithm returned beside it is a
// mere filler, as Hasher checks the name first.
AlgorithmNames algorithmNames(Hash::Type type)
{
    switch (type) {
    case Hash::Sha1:
        return { "sha1", QCryptographicHash::Sha1 };
    case Hash::Sha256:
        return { "sha256", QCryptographicHash::Sha256 };
    case Hash::Sha512:
        return { "sha512", QCryptographicHash::Sha512 };
    case Hash::Sha3_256:
        // The plain Sha3 enumerators of Qt stand for Keccak when QT_SHA3_KECCAK_COMPAT is defined;
        // the Real ones mean the standard SHA-3 in either case.
        return { "sha3_256", QCryptographicHash::RealSha3_256 };
    case Hash::Sha3_512:
        return { "sha3_512", QCryptographicHash::RealSha3_512 };
    case Hash::Blake2b256:
        return { "blake2b_256", QCryptographicHash::Blake2b_256 };
    case Hash::Blake2b512:
        return { "blake2b_512", QCryptographicHash::Blake2b_512 };
    case Hash::Md5:
        return { "md5", QCryptographicHash::Md5 };
    default:
        break;
    }
    return { nullptr, QCryptographicHash::Sha1 };
}

// The crypto layer where a provider offers the algorithm, the toolkit's hash otherwise.
class Hasher {
public:
    explicit Hasher(Hash::Type type)
    {
        const AlgorithmNames names = algorithmNames(type);
        if (!names.qca) {
            qDebug("invalid hash type");
            return;
        }
        auto qcaHash = std::make_unique<QCA::Hash>(QString::fromLatin1(names.qca), QString());
        // There is no context when no QCA provider offers the algorithm. For an invalid type
        // neither branch is reached and m_impl stays at monostate, which isValid() reports.
        if (qcaHash->context())
            m_impl = std::move(qcaHash);
        else
            m_impl = std::make_unique<QCryptographicHash>(names.qt);
    }

    bool isValid() const { return !std::holds_alternative<std::monostate>(m_impl); }

    void addData(const QByteArray &data)
    {
        if (auto *h = std::get_if<std::unique_ptr<QCA::Hash>>(&m_impl))
            (*h)->update(data);
        else if (auto *h = std::get_if<std::unique_ptr<QCryptographicHash>>(&m_impl))
            (*h)->addData(data);
    }

    bool addData(QIODevice *dev)
    {
        if (auto *h = std::get_if<std::unique_ptr<QCA::Hash>>(&m_impl)) {
            (*h)->update(dev);
            return true;
        }
        // False when Qt cannot read the device to its end; computeFromDevice() then leaves the
        // digest empty.
        if (auto *h = std::get_if<std::unique_ptr<QCryptographicHash>>(&m_impl))
            return (*h)->addData(dev);
        return false;
    }

    // Empty when there is no implementation. A real digest has a fixed length above zero, even for
    // empty input, so the two cannot be confused.
    QByteArray result()
    {
        if (auto *h = std::get_if<std::unique_ptr<QCA::Hash>>(&m_impl))
            return (*h)->final().toByteArray();
        if (auto *h = std::get_if<std::unique_ptr<QCryptographicHash>>(&m_impl))
            return (*h)->result();
        return QByteArray();
    }

private:
    std::variant<std::monostate, std::unique_ptr<QCryptographicHash>, std::unique_ptr<QCA::Hash>> m_impl;
};

} // namespace

Hash::Hash(Type type, const QByteArray &data)
    : v_type(type)
{
    // A failed computation is visible afterwards as type Unknown, so no object keeps a valid type
    // beside a digest that could not be made.
    if (!computeFromData(data))
        v_type = Unknown;
}

Hash::Hash(Type type, QIODevice *dev)
    : v_type(type)
{
    if (!computeFromDevice(dev))
        v_type = Unknown;
}

Hash::Hash(const QDomElement &el)
{
    v_type = parseType(el.attribute(QStringLiteral("algo")));
    // Only a "hash" element must carry a digest. Another one, such as "hash-used", just names the
    // algorithm and keeps its type with empty data.
    if (v_type != Unknown && el.tagName() == QLatin1String("hash")) {
        v_data = QByteArray::fromBase64(el.text().toLatin1());
        if (v_data.isEmpty())
            v_type = Unknown;
    }
}

QString Hash::stringType() const
{
    return textName(v_type);
}

bool Hash::computeFromData(const QByteArray &data)
{
    // Cleared first, so that a failure cannot leave the digest of an earlier call behind.
    v_data.clear();
    Hasher hasher(v_type);
    if (hasher.isValid()) {
        hasher.addData(data);
        v_data = hasher.result();
    }
    if (v_data.isEmpty()) {
        qDebug("failed to compute %s hash for %lld bytes", qPrintable(textName(v_type)),
            static_cast<long long>(data.size()));
        return false;
    }
    return true;
}

bool Hash::computeFromDevice(QIODevice *dev)
{
    v_data.clear();
    Hasher hasher(v_type);
    if (hasher.isValid() && hasher.addData(dev))
        v_data = hasher.result();
    if (v_data.isEmpty()) {
        qDebug("failed to compute %s hash on device 0x%p", qPrintable(textName(v_type)), static_cast<void *>(dev));
        return false;
    }
    return true;
}

QDomElement Hash::toXml(QDomDocument *doc) const
{
    const QString name = stringType();
    if (name.isEmpty())
        return QDomElement();

    // The inverse of the reading constructor: without a digest only the algorithm is announced.
    QDomElement el
        = doc->createElementNS(hashesNS, v_data.isEmpty() ? QStringLiteral("hash-used") : QStringLiteral("hash"));
    el.setAttribute(QStringLiteral("algo"), name);
    if (!v_data.isEmpty())
        appendTextNode(el, QString::fromLatin1(v_data.toBase64()));
    return el;
}

QString Hash::toString() const
{
    // Type Sha256 with the two bytes 01 and ff gives "sha-256+01ff", which from() reads back.
    return QStringLiteral("%1+%2").arg(stringType(), QString::fromLatin1(v_data.toHex()));
}

Hash Hash::from(QStringView str)
{
    if (str.isEmpty())
        return Hash();
    const qsizetype plus = str.indexOf(QLatin1Char('+'));
    // Rejects both a missing plus (-1) and an empty name before it (0). No name in the table
    // contains a plus, so the first one is the separator.
    if (plus <= 0)
        return Hash();
    const Type t = parseType(str.left(plus));
    if (t == Unknown)
        return Hash();
    const QByteArray bytes = QByteArray::fromHex(str.mid(plus + 1).toLatin1());
    if (bytes.isEmpty())
        return Hash();
    Hash h;
    h.v_type = t;
    h.v_data = bytes;
    return h;
}

Hash::Type Hash::parseType(QStringView algo)
{
    if (algo.isEmpty())
        return Unknown;
    for (const HashName &n : hashNames) {
        // An alias yields the same type as the main name, so "sha1" is read as Sha1 and written
        // back as "sha-1".
        if (algo == QLatin1String(n.text) || (n.alias && algo == QLatin1String(n.alias)))
            return n.type;
    }
    return Unknown;
}

Hash Hash::fastestHash(const Features &peerFeatures)
{
    // The first row that the peer supports is taken; no speed is measured. A peer with sha-256 and
    // sha3-256 gets sha-256. The result carries a type but no digest yet.
    for (const HashName &n : hashNames) {
        if (peerFeatures.test(QLatin1String(textNamesPrefix) + QLatin1String(n.text))) {
            Hash h;
            h.v_type = n.type;
            return h;
        }
    }
    return Hash();
}

void Hash::populateFeatures(Features &features)
{
    features.addFeature(hashesNS);
    // These strings must be built just as in fastestHash(), which looks for them in the features
    // of the peer.
    for (const HashName &n : hashNames)
        features.addFeature(QLatin1String(textNamesPrefix) + QLatin1String(n.text));
}

class StreamHash::Private {
public:
    explicit Private(Hash::Type t)
        : type(t)
        , hasher(t)
    {
    }
    Hash::Type type;
    Hasher hasher;
};

StreamHash::StreamHash(Hash::Type type)
    : d(std::make_unique<Private>(type))
{
}

StreamHash::~StreamHash() = default;

bool StreamHash::addData(const QByteArray &data)
{
    // An empty piece succeeds even for an unsupported type; the failure shows with the first real
    // data or in final().
    if (data.isEmpty())
        return true;
    if (!d->hasher.isValid())
        return false;
    d->hasher.addData(data);
    return true;
}

Hash StreamHash::final()
{
    // A stream that received no data still has a digest, that of empty input; only an unsupported
    // type or a failed computation ends in the default Hash.
    const QByteArray digest = d->hasher.result();
    if (digest.isEmpty()) {
        qDebug("failed to compute %s hash on a stream", qPrintable(textName(d->type)));
        return Hash();
    }
    Hash h;
    h.setType(d->type);
    h.setData(digest);
    return h;
}

} // namespace XMPP
