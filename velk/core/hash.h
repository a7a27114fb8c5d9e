#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <memory>

class QDomDocument;
class QDomElement;
class QIODevice;

namespace XMPP {

class Features;

// A digest with its algorithm (XEP-0300).
class Hash {
public:
    // Md5 is only computed, for the digest older stream-initiation offers carry: it lies past
    // LastType, so it is never read from or written as a hashes element, never valid as a
    // fingerprint or cache key and has no text name.
    enum Type { Unknown, Sha1, Sha256, Sha512, Sha3_256, Sha3_512, Blake2b256, Blake2b512, LastType = Blake2b512, Md5 };

    Hash() = default;
    Hash(Type type, const QByteArray &data);
    Hash(Type type, QIODevice *dev);
    explicit Hash(const QDomElement &el);

    bool operator==(const Hash &other) const { return v_type == other.v_type && v_data == other.v_data; }
    bool operator!=(const Hash &other) const { return !(*this == other); }

    bool isValid() const { return v_type > Unknown && v_type <= LastType && !v_data.isEmpty(); }

    Type type() const { return v_type; }
    void setType(Type type) { v_type = type; }
    QString stringType() const;
    QByteArray data() const { return v_data; }
    void setData(const QByteArray &data) { v_data = data; }

    bool computeFromData(const QByteArray &data);
    bool computeFromDevice(QIODevice *dev);

    QDomElement toXml(QDomDocument *doc) const;

    // "<algorithm>+<lower-case hex digest>", the form from() reads.
    QString toString() const;
    static Hash from(QStringView str);
    static Type parseType(QStringView algo);
    static Hash fastestHash(const Features &peerFeatures);
    static void populateFeatures(Features &features);

private:
    Type v_type = Unknown;
    QByteArray v_data;
};

// One digest computed over data that arrives in pieces.
class StreamHash {
public:
    explicit StreamHash(Hash::Type type);
    ~StreamHash();
    StreamHash(const StreamHash &) = delete;
    StreamHash &operator=(const StreamHash &) = delete;

    bool addData(const QByteArray &data);
    Hash final();

private:
    class Private;
    std::unique_ptr<Private> d;
};

inline size_t qHash(const Hash &hash, size_t seed = 0) noexcept
{
    return qHash(hash.data(), seed);
}

} // namespace XMPP
