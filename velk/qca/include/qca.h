#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// A QCA-compatible crypto layer over OpenSSL 3 (see velk/qca/README.md).
namespace QCA {

// The QCA version this layer is compatible with, as 0xMMNNPP.
int qcaVersion();
const char *qcaVersionStr();
int qcaMajorVersion();
int qcaMinorVersion();
int qcaPatchVersion();

enum MemoryMode { Practical, Locking, LockingKeepPrivileges };

// SL_Export (2) has no meaning with modern ciphers but keeps the upstream numbering.
enum SecurityLevel { SL_None, SL_Integrity, SL_Export, SL_Baseline, SL_High, SL_Highest };

enum Direction { Encode, Decode };

// Keeps the library set up while it lives; the last one to go unloads the providers.
class Initializer {
public:
    explicit Initializer(MemoryMode mode = Practical, int prealloc = 64);
    ~Initializer();

private:
    Q_DISABLE_COPY(Initializer)
};

// A source of algorithm implementations. The library owns every inserted provider.
class Provider {
public:
    virtual ~Provider();

    // One implementation object of a feature ("sha1", "tls", "sasl", ...).
    class Context;

    virtual void init();
    virtual void deinit();
    virtual int version() const;
    virtual int qcaVersion() const = 0;
    virtual QString name() const = 0;
    virtual QStringList features() const = 0;
    virtual QString credit() const;
    virtual Context *createContext(const QString &type) = 0;
    virtual QVariantMap defaultConfig() const;
    virtual void configChanged(const QVariantMap &config);
};

class Provider::Context : public QObject {
    Q_OBJECT
public:
    ~Context() override;

    Provider *provider() const;
    QString type() const;
    virtual Context *clone() const = 0;
    bool sameProvider(const Context *c) const;

protected:
    Context(Provider *parent, const QString &type);
    Context(const Context &from);

private:
    Context &operator=(const Context &) = delete;
    Provider *m_provider;
    QString m_type;
};

using ProviderList = QList<Provider *>;

bool isSupported(const char *features, const QString &provider = QString());
bool isSupported(const QStringList &features, const QString &provider = QString());
QStringList supportedFeatures();
QStringList defaultFeatures();

// Frees what the crypto library keeps for the calling thread (its random generators,
// its error queue). A worker thread calls it as its last crypto step: the library would
// otherwise free them only as the thread exits, which can come after the program's own
// exit has torn the library down, and then they are lost.
void releaseThreadState();

// Lower priority numbers are tried first; -1 puts the provider after every other.
bool insertProvider(Provider *p, int priority = 0);
bool unloadProvider(const QString &name);
void setProviderPriority(const QString &name, int priority);
int providerPriority(const QString &name);
ProviderList providers();
Provider *findProvider(const QString &name);
Provider *defaultProvider();
void scanForPlugins();
void unloadAllPlugins();

QString pluginDiagnosticText();
void clearPluginDiagnosticText();
void appendPluginDiagnosticText(const QString &text);

void setProperty(const QString &name, const QVariant &value);
QVariant getProperty(const QString &name);

void setProviderConfig(const QString &name, const QVariantMap &config);
QVariantMap getProviderConfig(const QString &name);

QString appName();
void setAppName(const QString &name);

QString arrayToHex(const QByteArray &array);
QByteArray hexToArray(const QString &hexString);

} // namespace QCA
