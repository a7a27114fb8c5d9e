/*
 * Turns a feature string such as "sha256" or "hmac(sha256)" into a context object that does the
 * work. One table drives both the advertised feature list and the creation of contexts, so a new
 * hash starts as a table row. Hash contexts run on a digest fetched from OpenSSL, or on the
 * bundled BLAKE2b when the fetch gives nothing. Hash and HMAC contexts carry running state: HMAC
 * needs setup() before data, and a hash needs clear() after final() before it takes new input. Key
 * derivation and random contexts keep no state between calls.
 */
#include "qca_p.h"
#include "qcacontexts.h"

#include "blake2b_p.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

// The built-in provider: hashes, HMAC, key derivation and random numbers over libcrypto.
namespace QCA {

namespace {

// A null openssl name means the hash can only come from the bundled BLAKE2b, and a zero
// blake2bSize means there is no such fallback. A row needs at least one of the two to be usable.
struct HashName {
    const char *qca;
    const char *openssl;
    int blake2bSize; // our own BLAKE2b when OpenSSL has no fixed-size form
};

// The qca names are matched exactly, case included. blake2b_512 fills both columns, so OpenSSL is
// tried first and the bundled code second.
const HashName hashTable[] = {
    { "md5", "MD5", 0 },
    { "sha1", "SHA1", 0 },
    { "sha224", "SHA2-224", 0 },
    { "sha256", "SHA2-256", 0 },
    { "sha384", "SHA2-384", 0 },
    { "sha512", "SHA2-512", 0 },
    { "sha3_224", "SHA3-224", 0 },
    { "sha3_256", "SHA3-256", 0 },
    { "sha3_384", "SHA3-384", 0 },
    { "sha3_512", "SHA3-512", 0 },
    { "blake2b_256", nullptr, 32 },
    { "blake2b_384", nullptr, 48 },
    { "blake2b_512", "BLAKE2B-512", 64 },
    { "ripemd160", "RIPEMD-160", 0 },
};

const HashName *findHash(const QString &name)
{
    for (const HashName &h : hashTable) {
        if (name == QLatin1String(h.qca))
            return &h;
    }
    return nullptr;
}

// The caller owns the returned reference and must release it with EVP_MD_free. Null covers both a
// row without an OpenSSL name and an algorithm that the loaded OpenSSL providers do not offer.
EVP_MD *fetchMd(const HashName &h)
{
    return h.openssl ? EVP_MD_fetch(nullptr, h.openssl, nullptr) : nullptr;
}

// Fetches the digest just to learn whether it exists, since the answer depends on the OpenSSL
// configuration at run time.
bool hashAvailable(const HashName &h)
{
    if (EVP_MD *md = fetchMd(h)) {
        EVP_MD_free(md);
        return true;
    }
    return h.blake2bSize > 0;
}

class OsslHashContext : public HashContext {
    Q_OBJECT
public:
    OsslHashContext(Provider *p, const QString &type, const HashName &name)
        : HashContext(p, type)
        , m_name(name)
    {
        // Exactly one of m_md and m_blake is set from here on, and the other methods pick their
        // branch by testing m_md. createContext() checks hashAvailable() first, so a missing
        // digest implies a nonzero BLAKE2b size.
        m_md = fetchMd(name);
        if (!m_md)
            m_blake.reset(new Blake2b(name.blake2bSize));
        clear();
    }

    OsslHashContext(const OsslHashContext &from)
        : HashContext(from)
        , m_name(from.m_name)
    {
        // The digest is immutable and shared by reference count, while the running state is
        // duplicated. A clone taken halfway through a message can therefore go on independently of
        // its source.
        if (from.m_md) {
            EVP_MD_up_ref(from.m_md);
            m_md = from.m_md;
            m_ctx = EVP_MD_CTX_new();
            EVP_MD_CTX_copy_ex(m_ctx, from.m_ctx);
        } else {
            m_blake.reset(new Blake2b(*from.m_blake));
        }
    }

    ~OsslHashContext() override
    {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }

    Context *clone() const override { return new OsslHashContext(*this); }

    void clear() override
    {
        if (m_md) {
            if (!m_ctx)
                m_ctx = EVP_MD_CTX_new();
            // Initialising again discards whatever was hashed so far, so one context serves many
            // messages without a new allocation.
            EVP_DigestInit_ex(m_ctx, m_md, nullptr);
        } else {
            m_blake->reset();
        }
    }

    void update(const MemoryRegion &a) override
    {
        if (m_md)
            EVP_DigestUpdate(m_ctx, a.constData(), size_t(a.size()));
        else
            m_blake->update(a.constData(), size_t(a.size()));
    }

    MemoryRegion final() override
    {
        if (!m_md)
            return SecureArray(m_blake->final());
        SecureArray out(EVP_MD_get_size(m_md));
        unsigned int len = 0;
        EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char *>(out.data()), &len);
        out.resize(int(len));
        return out;
    }

private:
    HashName m_name;
    EVP_MD *m_md = nullptr;
    EVP_MD_CTX *m_ctx = nullptr;
    std::unique_ptr<Blake2b> m_blake;
};

class OsslHmacContext : public MACContext {
    Q_OBJECT
public:
    // Only the pointer to the digest name is kept, so the string must outlive the context.
    // createContext() passes a literal from hashTable, which lives as long as the program.
    OsslHmacContext(Provider *p, const QString &type, const char *digest)
        : MACContext(p, type)
        , m_digest(digest)
    {
        m_mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    }

    OsslHmacContext(const OsslHmacContext &from)
        : MACContext(from)
        , m_digest(from.m_digest)
    {
        EVP_MAC_up_ref(from.m_mac);
        m_mac = from.m_mac;
        // m_ctx is null until setup() has run, and a clone of an unkeyed context stays unkeyed.
        if (from.m_ctx)
            m_ctx = EVP_MAC_CTX_dup(from.m_ctx);
    }

    ~OsslHmacContext() override
    {
        EVP_MAC_CTX_free(m_ctx);
        EVP_MAC_free(m_mac);
    }

    Context *clone() const override { return new OsslHmacContext(*this); }

    void setup(const SymmetricKey &key) override
    {
        // Dropping the old context means that a second setup() starts a new message under the new
        // key, with nothing left of the earlier input.
        EVP_MAC_CTX_free(m_ctx);
        m_ctx = EVP_MAC_CTX_new(m_mac);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(m_digest), 0),
            OSSL_PARAM_construct_end(),
        };
        // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
        static const unsigned char none = 0;
        // The length passed below is still 0, so the placeholder byte is never read. A null
        // pointer would instead tell OpenSSL to keep a previously set key.
        const auto *k = key.isEmpty() ? &none : reinterpret_cast<const unsigned char *>(key.constData());
        EVP_MAC_init(m_ctx, k, size_t(key.size()), params);
    }

    KeyLength keyLength() const override { return KeyLength(0, INT_MAX, 1); }

    void update(const MemoryRegion &in) override
    {
        if (m_ctx)
            EVP_MAC_update(m_ctx, reinterpret_cast<const unsigned char *>(in.constData()), size_t(in.size()));
    }

    void final(MemoryRegion *out) override
    {
        if (!m_ctx) {
            *out = MemoryRegion();
            return;
        }
        // Sized for the largest digest, then cut to what was written: HMAC with SHA-256 leaves 32
        // bytes.
        SecureArray mac(EVP_MAX_MD_SIZE);
        size_t len = 0;
        EVP_MAC_final(m_ctx, reinterpret_cast<unsigned char *>(mac.data()), &len, size_t(mac.size()));
        mac.resize(int(len));
        *out = mac;
    }

private:
    const char *m_digest;
    EVP_MAC *m_mac = nullptr;
    EVP_MAC_CTX *m_ctx = nullptr;
};

class OsslPbkdfContext : public KDFContext {
    Q_OBJECT
public:
    OsslPbkdfContext(Provider *p, const QString &type, const HashName &hash, bool version2)
        : KDFContext(p, type)
        , m_hash(hash)
        , m_version2(version2)
    {
    }

    Context *clone() const override { return new OsslPbkdfContext(*this); }

    SymmetricKey makeKey(const SecureArray &secret, const InitializationVector &salt, unsigned int keyLength,
        unsigned int iterationCount) override
    {
        // The upper limit is 1048576 bytes, which also keeps the later casts of keyLength to int
        // from overflowing.
        if (keyLength == 0 || iterationCount == 0 || keyLength > (1u << 20))
            return SymmetricKey();
        EVP_MD *md = fetchMd(m_hash);
        if (!md)
            return SymmetricKey();
        // Stays empty if PBKDF2 fails or PBKDF1 is asked for more bytes than the digest has, so
        // callers see failure as an empty key.
        SymmetricKey out;
        if (m_version2) {
            SecureArray key(static_cast<int>(keyLength));
            if (PKCS5_PBKDF2_HMAC(secret.constData(), secret.size(),
                    reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(),
                    int(qMin(iterationCount, unsigned(INT_MAX))), md, int(keyLength),
                    reinterpret_cast<unsigned char *>(key.data())))
                out = key;
        } else if (int(keyLength) <= EVP_MD_get_size(md)) {
            // PBKDF1 (RFC 8018, 5.1): T1 = H(P || S), Ti = H(Ti-1), key = first dkLen bytes.
            SecureArray t(EVP_MD_get_size(md));
            unsigned int len = 0;
            EVP_MD_CTX *ctx = EVP_MD_CTX_new();
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, secret.constData(), size_t(secret.size()));
            EVP_DigestUpdate(ctx, salt.constData(), size_t(salt.size()));
            EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(t.data()), &len);
            // Counting starts at 1 because the hash of secret and salt above was the first
            // iteration. An iterationCount of 1 skips the loop, and 3 hashes twice more.
            for (unsigned int i = 1; i < iterationCount; ++i) {
                EVP_DigestInit_ex(ctx, md, nullptr);
                EVP_DigestUpdate(ctx, t.constData(), len);
                EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(t.data()), &len);
            }
            EVP_MD_CTX_free(ctx);
            // With SHA-1 and a keyLength of 16, the first 16 of 20 bytes are kept.
            t.resize(int(keyLength));
            out = t;
        }
        EVP_MD_free(md);
        return out;
    }

private:
    HashName m_hash;
    bool m_version2;
};

class OsslRandomContext : public RandomContext {
    Q_OBJECT
public:
    using RandomContext::RandomContext;
    Context *clone() const override { return new OsslRandomContext(provider()); }

    SecureArray nextBytes(int size) override
    {
        if (size <= 0)
            return SecureArray();
        SecureArray out(size);
        // RAND_bytes reports success only as 1. On failure the buffer is dropped, so callers must
        // check for an empty result.
        if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), size) != 1)
            return SecureArray();
        return out;
    }
};

class DefaultProvider : public Provider {
public:
    int qcaVersion() const override { return QCA::qcaVersion(); }
    QString name() const override { return QStringLiteral("default"); }

    QStringList features() const override
    {
        // The list is built on first use and cached. "random" goes in unconditionally, so a
        // non-empty list also marks the work as done.
        if (m_features.isEmpty()) {
            m_features << QStringLiteral("random");
            for (const HashName &h : hashTable) {
                if (!hashAvailable(h))
                    continue;
                const QString n = QLatin1String(h.qca);
                m_features << n;
                // HMAC and PBKDF2 run inside OpenSSL and need its digest name, so blake2b_256 is
                // offered as a plain hash only.
                if (h.openssl) {
                    m_features << QStringLiteral("hmac(%1)").arg(n) << QStringLiteral("pbkdf2(%1)").arg(n);
                    if (n == QLatin1String("md5") || n == QLatin1String("sha1"))
                        m_features << QStringLiteral("pbkdf1(%1)").arg(n);
                }
            }
        }
        return m_features;
    }

    Context *createContext(const QString &type) override
    {
        if (type == QLatin1String("random"))
            return new OsslRandomContext(this);
        if (const HashName *h = findHash(type))
            return hashAvailable(*h) ? new OsslHashContext(this, type, *h) : nullptr;
        const int open = int(type.indexOf(QLatin1Char('(')));
        if (open < 0 || !type.endsWith(QLatin1Char(')')))
            return nullptr;
        const QString kind = type.left(open);
        // For "hmac(sha256)", open is 4 and the size is 12, so mid(5, 6) yields "sha256".
        const HashName *h = findHash(type.mid(open + 1, type.size() - open - 2));
        // The feature list has the last word on combinations: "pbkdf1(sha256)" parses well but is
        // not listed, so it gives null.
        if (!h || !h->openssl || !features().contains(type))
            return nullptr;
        if (kind == QLatin1String("hmac"))
            return new OsslHmacContext(this, type, h->openssl);
        if (kind == QLatin1String("pbkdf2"))
            return new OsslPbkdfContext(this, type, *h, true);
        if (kind == QLatin1String("pbkdf1"))
            return new OsslPbkdfContext(this, type, *h, false);
        return nullptr;
    }

private:
    mutable QStringList m_features;
};

} // namespace

// Each call makes a new instance and keeps no pointer to it.
Provider *createDefaultProvider()
{
    return new DefaultProvider;
}

BasicContext::BasicContext(Provider *parent, const QString &type)
    : Provider::Context(parent, type)
{
}

BasicContext::BasicContext(const BasicContext &from) = default;
BasicContext::~BasicContext() = default;

} // namespace QCA

#include "defaultprovider.moc"
