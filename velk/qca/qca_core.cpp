/*
 * Keeps a process-wide registry of providers and decides which of them serves a feature. The free
 * functions that touch it hold its recursive mutex, and lookups load the compiled-in providers on
 * first use. A lookup walks the added providers by ascending priority number and ends with the
 * built-in one, which is held apart from that list. Provider pointers handed out still belong to
 * the registry and die when their provider is unloaded or the last Initializer goes. Properties,
 * stored configurations and diagnostic text outlive such an unload.
 */
#include "qca.h"
#include "qca_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QRecursiveMutex>

#include <algorithm>

#include <openssl/crypto.h>

namespace QCA {

namespace {
constexpr int Major = 2;
constexpr int Minor = 3;
constexpr int Patch = 9;

// The registry owns the provider and deletes it on unload. A lower priority number is tried
// earlier.
struct ProviderItem {
    Provider *provider;
    int priority;
};

// Process-wide registry of providers and library properties. It loads itself on first
// use, so code that never made an Initializer still finds the built-in providers.
class Library {
public:
    // Recursive because providers are initialised and asked for contexts while it is held, and
    // such code may call back into these functions on the same thread.
    QRecursiveMutex mutex;
    bool loaded = false;
    int initCount = 0;
    // Kept out of items, so priorities do not apply to it and unloadProvider() cannot remove it.
    Provider *builtin = nullptr;
    QList<ProviderItem> items;
    QVariantMap properties;
    // Keyed by provider name. An entry may be stored before its provider is added; add() then
    // delivers it.
    QMap<QString, QVariantMap> configs;
    QString diagnostic;
    QString appName;

    // Code that never made an Initializer still loaded the providers; free them at exit.
    ~Library() { unload(); }

    void ensureLoaded()
    {
        if (loaded)
            return;
        // Set before the providers are initialised, so a lookup made from inside an init() does
        // not start loading again.
        loaded = true;
        builtin = createDefaultProvider();
        builtin->init();
        for (Provider *p : { createOsslProvider(), createGnupgProvider() }) {
            if (p)
                add(p, 0);
        }
    }

    void unload()
    {
        // Last in the list goes first, and the built-in provider goes after all of them.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            it->provider->deinit();
            delete it->provider;
        }
        items.clear();
        if (builtin) {
            builtin->deinit();
            delete builtin;
            builtin = nullptr;
        }
        // The next ensureLoaded() creates the compiled-in providers afresh; those inserted by the
        // application do not come back.
        loaded = false;
    }

    int indexOf(const QString &name) const
    {
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].provider->name() == name)
                return i;
        }
        return -1;
    }

    // Ownership passes to the registry only when this returns true. A refused provider has not
    // been initialised and is not deleted here.
    bool add(Provider *p, int priority)
    {
        const QString name = p->name();
        if (indexOf(name) >= 0 || (builtin && builtin->name() == name)) {
            diagnostic += QStringLiteral("Provider %1 not added: a provider of that name exists\n").arg(name);
            return false;
        }
        const int v = p->qcaVersion();
        // Needs the same major version and nothing newer than this library: at 2.3.9 (0x020309) a
        // provider built for 2.2.0 is accepted, while 2.4.0 (0x020400) and 3.0.0 are refused.
        if ((v >> 16) != Major || v > qcaVersion()) {
            diagnostic += QStringLiteral("Provider %1 not added: built for QCA %2.%3.%4\n")
                              .arg(name)
                              .arg(v >> 16)
                              .arg((v >> 8) & 0xff)
                              .arg(v & 0xff);
            return false;
        }
        // Initialised and configured before it enters the list, so lookups never find a
        // half-prepared provider.
        p->init();
        if (configs.contains(name))
            p->configChanged(configs.value(name));
        place({ p, priority });
        diagnostic += QStringLiteral("Provider %1 added\n").arg(name);
        return true;
    }

    // Keeps items sorted by ascending priority. A negative priority means "last": with priorities
    // 0, 0, 5 in the list, -1 becomes 5 and the item goes to the end, while a new 0 goes to index
    // 2. In an empty list a negative value becomes 0.
    void place(ProviderItem item)
    {
        if (item.priority < 0)
            item.priority = items.isEmpty() ? 0 : std::max(0, items.last().priority);
        // After every item of the same priority, so earlier insertions keep their place.
        auto at = std::find_if(
            items.begin(), items.end(), [&](const ProviderItem &i) { return i.priority > item.priority; });
        items.insert(at, item);
    }

    Provider *find(const QString &type, const QString &providerName)
    {
        ensureLoaded();
        // Naming a provider is binding: if it is unknown or lacks the feature the result is null,
        // with no fallback to another one.
        if (!providerName.isEmpty()) {
            Provider *p = nullptr;
            const int i = indexOf(providerName);
            if (i >= 0)
                p = items[i].provider;
            else if (builtin->name() == providerName)
                p = builtin;
            return (p && p->features().contains(type)) ? p : nullptr;
        }
        for (const ProviderItem &i : std::as_const(items)) {
            if (i.provider->features().contains(type))
                return i.provider;
        }
        return builtin->features().contains(type) ? builtin : nullptr;
    }
};

Library &library()
{
    static Library lib;
    return lib;
}

} // namespace

// One byte each for minor and patch below the major number, so versions compare as plain integers:
// 2.3.9 gives 0x020309.
int qcaVersion()
{
    return (Major << 16) | (Minor << 8) | Patch;
}

const char *qcaVersionStr()
{
    // Written out by hand, not built from the constants, so it must change together with Major,
    // Minor and Patch.
    return "2.3.9";
}

int qcaMajorVersion()
{
    return Major;
}

int qcaMinorVersion()
{
    return Minor;
}

int qcaPatchVersion()
{
    return Patch;
}

// Counts live Initializers; both arguments are ignored.
Initializer::Initializer(MemoryMode, int)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    ++lib.initCount;
    lib.ensureLoaded();
}

Initializer::~Initializer()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    // The last Initializer to go frees the providers, even if they were loaded before the first
    // one was made.
    if (--lib.initCount == 0)
        lib.unload();
}

Provider::~Provider() = default;

void Provider::init() { }

void Provider::deinit() { }

int Provider::version() const
{
    return 0;
}

QString Provider::credit() const
{
    return QString();
}

QVariantMap Provider::defaultConfig() const
{
    return QVariantMap();
}

void Provider::configChanged(const QVariantMap &) { }

Provider::Context::Context(Provider *parent, const QString &type)
    : m_provider(parent)
    , m_type(type)
{
}

// The QObject base is built fresh, since QObject cannot be copied: the copy starts without a
// parent or signal connections.
Provider::Context::Context(const Context &from)
    : QObject()
    , m_provider(from.m_provider)
    , m_type(from.m_type)
{
}

Provider::Context::~Context() = default;

Provider *Provider::Context::provider() const
{
    return m_provider;
}

QString Provider::Context::type() const
{
    return m_type;
}

// Compares provider pointers, not names; a null context gives false.
bool Provider::Context::sameProvider(const Context *c) const
{
    return c && c->provider() == m_provider;
}

// Null when no provider fits. The lock is held across createContext(), so the provider cannot be
// unloaded meanwhile.
Provider::Context *getContext(const QString &type, const QString &provider)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    Provider *p = lib.find(type, provider);
    return p ? p->createContext(type) : nullptr;
}

Provider *providerForFeature(const QString &type, const QString &provider)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    return lib.find(type, provider);
}

bool isSupported(const QStringList &features, const QString &provider)
{
    // An empty list counts as unsupported. Otherwise every feature must be found, though without a
    // provider name different providers may serve them.
    if (features.isEmpty())
        return false;
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    for (const QString &f : features) {
        if (!lib.find(f, provider))
            return false;
    }
    return true;
}

// Takes a comma-separated list. Empty parts are dropped but blanks are not trimmed, so "a, b"
// looks for " b".
bool isSupported(const char *features, const QString &provider)
{
    return isSupported(QString::fromLatin1(features).split(QLatin1Char(','), Qt::SkipEmptyParts), provider);
}

void releaseThreadState()
{
    // Acts on the calling thread alone, so it has to run on the thread whose OpenSSL state is to
    // be freed.
    OPENSSL_thread_stop();
}

// Listed in lookup order; a feature offered by several providers keeps its first position.
QStringList supportedFeatures()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    QStringList all;
    for (const ProviderItem &i : std::as_const(lib.items))
        all += i.provider->features();
    all += lib.builtin->features();
    all.removeDuplicates();
    return all;
}

QStringList defaultFeatures()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    return lib.builtin->features();
}

// On false the caller still owns the provider. Loading first lets the compiled-in providers claim
// their names, so a clash is noticed here.
bool insertProvider(Provider *p, int priority)
{
    if (!p)
        return false;
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    return lib.add(p, priority);
}

// Deletes the provider, so pointers to it become invalid. Its stored configuration stays and is
// delivered again if a provider of that name is added later.
bool unloadProvider(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    const int i = lib.indexOf(name);
    if (i < 0)
        return false;
    Provider *p = lib.items.takeAt(i).provider;
    p->deinit();
    delete p;
    return true;
}

// The item is taken out before it is placed, so it is not compared with itself. Setting the
// priority it already has moves it behind its equals.
void setProviderPriority(const QString &name, int priority)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    const int i = lib.indexOf(name);
    if (i < 0)
        return;
    ProviderItem item = lib.items.takeAt(i);
    item.priority = priority;
    lib.place(item);
}

int providerPriority(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    const int i = lib.indexOf(name);
    // -1 cannot be a real priority, because place() replaces negative values. The built-in
    // provider also reports -1.
    return i < 0 ? -1 : lib.items[i].priority;
}

// Lists the added providers in lookup order, without the built-in one; findProvider() does cover
// that.
ProviderList providers()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    ProviderList list;
    for (const ProviderItem &i : std::as_const(lib.items))
        list += i.provider;
    return list;
}

Provider *findProvider(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    const int i = lib.indexOf(name);
    if (i >= 0)
        return lib.items[i].provider;
    return lib.builtin->name() == name ? lib.builtin : nullptr;
}

Provider *defaultProvider()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    return lib.builtin;
}

void scanForPlugins()
{
    // Every provider is compiled in; there is nothing to scan.
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
}

// Unlike unload(), this keeps the built-in provider and leaves loaded set, so the removed
// providers do not reappear on the next lookup.
void unloadAllPlugins()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    for (const ProviderItem &i : std::as_const(lib.items)) {
        i.provider->deinit();
        delete i.provider;
    }
    lib.items.clear();
}

QString pluginDiagnosticText()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.ensureLoaded();
    // Works on a copy, so the provider summary added below does not pile up in the stored log.
    QString text = lib.diagnostic;
    text += QStringLiteral("Built-in provider: %1\n").arg(lib.builtin->name());
    for (const ProviderItem &i : std::as_const(lib.items)) {
        text += QStringLiteral("Provider %1 (priority %2): %3\n")
                    .arg(i.provider->name())
                    .arg(i.priority)
                    .arg(i.provider->features().join(QStringLiteral(", ")));
    }
    return text;
}

void clearPluginDiagnosticText()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.diagnostic.clear();
}

void appendPluginDiagnosticText(const QString &text)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.diagnostic += text;
}

void setProperty(const QString &name, const QVariant &value)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.properties.insert(name, value);
}

// An unknown name gives an invalid QVariant.
QVariant getProperty(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    return lib.properties.value(name);
}

// Stored even when no such provider is present, and passed on at once when it is in the list.
void setProviderConfig(const QString &name, const QVariantMap &config)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.configs.insert(name, config);
    const int i = lib.indexOf(name);
    if (i >= 0)
        lib.items[i].provider->configChanged(config);
}

// A stored configuration wins over the provider's defaults; an unknown name gives an empty map.
QVariantMap getProviderConfig(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    if (lib.configs.contains(name))
        return lib.configs.value(name);
    const int i = lib.indexOf(name);
    return i >= 0 ? lib.items[i].provider->defaultConfig() : QVariantMap();
}

QString appName()
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    // The fallback is looked up on each call, so an application name set later is still picked up.
    return lib.appName.isEmpty() ? QCoreApplication::applicationName() : lib.appName;
}

void setAppName(const QString &name)
{
    Library &lib = library();
    QMutexLocker lock(&lib.mutex);
    lib.appName = name;
}

QString arrayToHex(const QByteArray &array)
{
    return QString::fromLatin1(array.toHex());
}

// Strict on purpose of the checks: QByteArray::fromHex() would skip bad characters and pad an odd
// length. "0aFF" gives the bytes 0x0a 0xff, "abc" and "0g" give an empty array, which is also the
// result for empty input.
QByteArray hexToArray(const QString &hexString)
{
    if (hexString.size() % 2)
        return QByteArray();
    for (QChar c : hexString) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return QByteArray();
    }
    return QByteArray::fromHex(hexString.toLatin1());
}

} // namespace QCA
