/*
 * Registers the OpenSSL features under the name qca-ossl and creates their contexts on request.
 * createContext maps a feature string to a new object, so its cases and the features list must
 * agree. The key store context presents the system certificates as one fixed store that is never
 * busy.
 */
#include "ossltlscontext.h"
#include "qca_p.h"

namespace QCA {

namespace {

// The system's trusted certificates as a key store.
class SystemKeyStoreListContext : public KeyStoreListContext {
    Q_OBJECT
public:
    using KeyStoreListContext::KeyStoreListContext;

    Context *clone() const override { return nullptr; }
    void start() override { }
    bool isBusy() const override { return false; }
    QStringList storeIds() const override { return { QStringLiteral("qca-ossl") }; }
    KeyStore::Type type(const QString &) const override { return KeyStore::System; }
    QString name(const QString &) const override { return QStringLiteral("System Trusted Certificates"); }

    QList<KeyStoreEntry> entryList(const QString &storeId) override
    {
        QList<KeyStoreEntry> out;
        // An unknown store id gives an empty list; the id must match the one from storeIds.
        if (storeId != QLatin1String("qca-ossl"))
            return out;
        // The system store is asked again on each call, and nothing is cached here.
        for (const Certificate &c : systemStore().certificates())
            out += makeCertificateEntry(storeId, name(storeId), c);
        return out;
    }
};

// The OpenSSL provider of the programs: stream TLS and datagram DTLS.
class OsslProvider : public Provider {
public:
    int qcaVersion() const override { return QCA::qcaVersion(); }
    QString name() const override { return QStringLiteral("qca-ossl"); }
    QStringList features() const override
    {
        return { QStringLiteral("tls"), QStringLiteral("dtls"), QStringLiteral("keystorelist") };
    }

    Context *createContext(const QString &type) override
    {
        if (type == QLatin1String("tls"))
            return new opensslQCAPlugin::OsslTLSContext(this);
        if (type == QLatin1String("dtls"))
            return new opensslQCAPlugin::OsslDTLSContext(this);
        if (type == QLatin1String("keystorelist"))
            return new SystemKeyStoreListContext(this);
        // Null tells the caller that this type is not offered.
        return nullptr;
    }
};

} // namespace

Provider *createOsslProvider()
{
    return new OsslProvider;
}

} // namespace QCA

#include "osslprovider.moc"
