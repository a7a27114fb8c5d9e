/*
 * Implements key store listing on top of the providers' KeyStoreListContext objects.
 * KeyStoreManager::start hands each capable provider to a process-wide tracker, which creates one
 * context per provider, owns it and relays its signals to every manager and store. KeyStore keeps
 * just an id and asks the tracker for the owning context on each call, so that a busy or unknown
 * store yields defaults. Entries and PGP keys are built by static methods of KeyStoreListContext
 * and carry their own data from then on.
 */
#include "qca_p.h"
#include "qcacontexts.h"
#include "qcakeystore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>

namespace QCA {

class PGPKey::Private : public QSharedData {
public:
    QString keyId, fingerprint;
    QStringList userIds;
    bool secret = false;
    bool trusted = false;
    QDateTime created, expires;
};

// Defaulted here and not in the header, because QSharedDataPointer needs the complete Private to
// copy and delete it.
PGPKey::PGPKey() = default;
PGPKey::PGPKey(const PGPKey &from) = default;
PGPKey::~PGPKey() = default;
PGPKey &PGPKey::operator=(const PGPKey &from) = default;

bool PGPKey::isNull() const
{
    // Only makePgpKey allocates d. The getters test it first, so a null key answers with empty
    // values.
    return !d;
}

QString PGPKey::keyId() const
{
    return d ? d->keyId : QString();
}

QString PGPKey::primaryUserId() const
{
    // The first user id counts as the primary one, so the order of the list given to makePgpKey
    // matters.
    return d && !d->userIds.isEmpty() ? d->userIds.first() : QString();
}

QStringList PGPKey::userIds() const
{
    return d ? d->userIds : QStringList();
}

bool PGPKey::isSecret() const
{
    return d && d->secret;
}

QDateTime PGPKey::creationDate() const
{
    return d ? d->created : QDateTime();
}

QDateTime PGPKey::expirationDate() const
{
    return d ? d->expires : QDateTime();
}

QString PGPKey::fingerprint() const
{
    return d ? d->fingerprint : QString();
}

bool PGPKey::inKeyring() const
{
    return !isNull();
}

bool PGPKey::isTrusted() const
{
    if (!d)
        return false;
    // The property is read on each call for a key not trusted by itself, so changing it affects
    // keys already handed out. A null key stays untrusted whatever the property says.
    return d->trusted || getProperty(QStringLiteral("pgp-always-trust")).toBool();
}

class KeyStoreEntry::Private : public QSharedData {
public:
    Type type = TypeCertificate;
    QString id, name, storeId, storeName;
    Certificate cert;
    PGPKey pgp;
};

KeyStoreEntry::KeyStoreEntry() = default;
KeyStoreEntry::KeyStoreEntry(const KeyStoreEntry &from) = default;
KeyStoreEntry::~KeyStoreEntry() = default;
KeyStoreEntry &KeyStoreEntry::operator=(const KeyStoreEntry &from) = default;

bool KeyStoreEntry::isNull() const
{
    return !d;
}

bool KeyStoreEntry::isAvailable() const
{
    // An entry carries a copy of its key or certificate, so whatever is not null is available,
    // even when its store has since gone.
    return !isNull();
}

bool KeyStoreEntry::isAccessible() const
{
    return !isNull();
}

KeyStoreEntry::Type KeyStoreEntry::type() const
{
    // A null entry reports the same type as a certificate entry; test isNull to tell them apart.
    return d ? d->type : TypeCertificate;
}

QString KeyStoreEntry::name() const
{
    return d ? d->name : QString();
}

QString KeyStoreEntry::id() const
{
    return d ? d->id : QString();
}

QString KeyStoreEntry::storeName() const
{
    return d ? d->storeName : QString();
}

QString KeyStoreEntry::storeId() const
{
    return d ? d->storeId : QString();
}

Certificate KeyStoreEntry::certificate() const
{
    return d ? d->cert : Certificate();
}

CRL KeyStoreEntry::crl() const
{
    return CRL();
}

PGPKey KeyStoreEntry::pgpSecretKey() const
{
    return d && d->type == TypePGPSecretKey ? d->pgp : PGPKey();
}

PGPKey KeyStoreEntry::pgpPublicKey() const
{
    // A secret key includes its public half, so a secret entry answers here as well. The reverse
    // does not hold: pgpSecretKey gives a null key for a public entry.
    return d && (d->type == TypePGPPublicKey || d->type == TypePGPSecretKey) ? d->pgp : PGPKey();
}

bool KeyStoreEntry::ensureAvailable()
{
    return isAvailable();
}

bool KeyStoreEntry::ensureAccess()
{
    return isAccessible();
}

KeyStoreEntry KeyStoreListContext::makeCertificateEntry(
    const QString &storeId, const QString &storeName, const Certificate &cert)
{
    KeyStoreEntry e;
    e.d = new KeyStoreEntry::Private;
    e.d->type = KeyStoreEntry::TypeCertificate;
    // The id is the hexadecimal SHA-1 of the encoded certificate, 40 characters. It depends on the
    // content alone, so the same certificate has the same id in each listing and in each store.
    e.d->id = Hash(QStringLiteral("sha1")).hashToString(cert.toDER());
    e.d->name = cert.commonName();
    e.d->storeId = storeId;
    e.d->storeName = storeName;
    e.d->cert = cert;
    return e;
}

KeyStoreEntry KeyStoreListContext::makePgpEntry(const QString &storeId, const QString &storeName, const PGPKey &key)
{
    KeyStoreEntry e;
    e.d = new KeyStoreEntry::Private;
    e.d->type = key.isSecret() ? KeyStoreEntry::TypePGPSecretKey : KeyStoreEntry::TypePGPPublicKey;
    e.d->id = key.keyId();
    e.d->name = key.primaryUserId();
    e.d->storeId = storeId;
    e.d->storeName = storeName;
    e.d->pgp = key;
    return e;
}

PGPKey KeyStoreListContext::makePgpKey(const QString &keyId, const QStringList &userIds, bool secret,
    const QDateTime &created, const QDateTime &expires, const QString &fingerprint, bool trusted)
{
    PGPKey k;
    k.d = new PGPKey::Private;
    k.d->keyId = keyId;
    k.d->userIds = userIds;
    k.d->secret = secret;
    k.d->created = created;
    k.d->expires = expires;
    k.d->fingerprint = fingerprint;
    k.d->trusted = trusted;
    return k;
}

namespace {

// The started key-store contexts of the process, shared by every manager.
class KeyStoreTracker : public QObject {
    Q_OBJECT
public:
    static KeyStoreTracker *instance()
    {
        // The application object owns the tracker and deletes it at its end; QPointer then turns
        // null, and a later call creates a fresh tracker with no contexts or started providers.
        static QPointer<KeyStoreTracker> tracker;
        if (!tracker)
            tracker = new KeyStoreTracker(QCoreApplication::instance());
        return tracker;
    }

    QList<KeyStoreListContext *> contexts;
    QStringList startedProviders;
    QString diagnostic;

    void start(Provider *p)
    {
        // KeyStoreManager::start may offer the same provider twice, and a second context would
        // list its stores twice.
        if (!p || startedProviders.contains(p->name()))
            return;
        auto *c = qobject_cast<KeyStoreListContext *>(p->createContext(QStringLiteral("keystorelist")));
        if (!c)
            return;
        // Recorded only once a context exists, so a provider that gave none can be tried again by
        // a later start.
        startedProviders += p->name();
        c->setParent(this);
        contexts += c;
        connect(c, &KeyStoreListContext::busyStart, this, &KeyStoreTracker::busyChanged);
        // busyChanged goes out first, so managers report the busy state before they announce the
        // stores. The ids are read at this moment, which requires the context to have its list
        // complete when it emits busyEnd.
        connect(c, &KeyStoreListContext::busyEnd, this, [this, c] {
            emit busyChanged();
            for (const QString &id : c->storeIds())
                emit storeAvailable(id);
        });
        connect(c, &KeyStoreListContext::updated, this, &KeyStoreTracker::updated);
        connect(c, &KeyStoreListContext::diagnosticText, this, [this](const QString &text) { diagnostic += text; });
        // Comes last, so that signals emitted from within start already find their handlers.
        c->start();
    }

    bool isBusy() const
    {
        for (KeyStoreListContext *c : contexts) {
            if (c->isBusy())
                return true;
        }
        return false;
    }

    KeyStoreListContext *owner(const QString &storeId) const
    {
        for (KeyStoreListContext *c : contexts) {
            // The busy test comes first and keeps storeIds from being called on a context still at
            // work. Its stores therefore count as unknown until it finishes.
            if (!c->isBusy() && c->storeIds().contains(storeId))
                return c;
        }
        return nullptr;
    }

Q_SIGNALS:
    void busyChanged();
    void storeAvailable(const QString &id);
    void updated();

private:
    using QObject::QObject;
};

} // namespace

KeyStore::KeyStore(const QString &id, KeyStoreManager *keyStoreManager)
    : QObject(keyStoreManager)
    , m_id(id)
{
    // The signal carries no store id, so a change in one store makes every KeyStore object emit
    // updated.
    connect(KeyStoreTracker::instance(), &KeyStoreTracker::updated, this, &KeyStore::updated);
}

KeyStore::~KeyStore() = default;

bool KeyStore::isValid() const
{
    return KeyStoreTracker::instance()->owner(m_id);
}

KeyStore::Type KeyStore::type() const
{
    KeyStoreListContext *c = KeyStoreTracker::instance()->owner(m_id);
    // System is also the answer for an unknown store, which is why holdsTrustedCertificates asks
    // isValid as well.
    return c ? c->type(m_id) : System;
}

QString KeyStore::name() const
{
    KeyStoreListContext *c = KeyStoreTracker::instance()->owner(m_id);
    return c ? c->name(m_id) : QString();
}

QString KeyStore::id() const
{
    return m_id;
}

bool KeyStore::isReadOnly() const
{
    return true;
}

void KeyStore::startAsynchronousMode() { }

QList<KeyStoreEntry> KeyStore::entryList() const
{
    KeyStoreListContext *c = KeyStoreTracker::instance()->owner(m_id);
    return c ? c->entryList(m_id) : QList<KeyStoreEntry>();
}

bool KeyStore::holdsTrustedCertificates() const
{
    return isValid() && type() == System;
}

bool KeyStore::holdsIdentities() const
{
    return false;
}

bool KeyStore::holdsPGPPublicKeys() const
{
    return isValid() && type() == PGPKeyring;
}

KeyStoreManager::KeyStoreManager(QObject *parent)
    : QObject(parent)
{
    KeyStoreTracker *t = KeyStoreTracker::instance();
    connect(t, &KeyStoreTracker::storeAvailable, this, &KeyStoreManager::keyStoreAvailable);
    // The signal follows the state of all contexts together. With two of them busy, the end of the
    // first emits busyStarted again, and the end of the second emits busyFinished; receivers have
    // to bear repeats.
    connect(t, &KeyStoreTracker::busyChanged, this, [this] {
        if (isBusy())
            emit busyStarted();
        else
            emit busyFinished();
    });
}

KeyStoreManager::~KeyStoreManager() = default;

void KeyStoreManager::start()
{
    // The default provider is appended because it may not be in the list; if it is, the tracker
    // ignores the second offer.
    for (Provider *p : providers() + ProviderList { defaultProvider() }) {
        if (p->features().contains(QStringLiteral("keystorelist")))
            KeyStoreTracker::instance()->start(p);
    }
}

void KeyStoreManager::start(const QString &provider)
{
    Provider *p = findProvider(provider);
    // An unknown provider name is ignored without a report.
    if (p && p->features().contains(QStringLiteral("keystorelist")))
        KeyStoreTracker::instance()->start(p);
}

bool KeyStoreManager::isBusy() const
{
    return KeyStoreTracker::instance()->isBusy();
}

void KeyStoreManager::waitForBusyFinished()
{
    KeyStoreTracker *t = KeyStoreTracker::instance();
    // With nothing busy there may be no further busyChanged, and the loop below would not end.
    if (!t->isBusy())
        return;
    QEventLoop loop;
    // Using the loop as context object ends the connection when it is destroyed, so the captured
    // reference cannot outlive it. The state is tested again because busyChanged also comes when
    // one context finishes while others still work.
    connect(t, &KeyStoreTracker::busyChanged, &loop, [&loop, t] {
        if (!t->isBusy())
            loop.quit();
    });
    // Timers, sockets and queued signals go on, which the contexts may need to finish, while user
    // input is held back so that it cannot start new actions during the wait.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QStringList KeyStoreManager::keyStores() const
{
    QStringList ids;
    // as_const keeps the loop from detaching the shared list. Busy contexts are skipped, so a list
    // taken during start-up can be partial.
    for (KeyStoreListContext *c : std::as_const(KeyStoreTracker::instance()->contexts)) {
        if (!c->isBusy())
            ids += c->storeIds();
    }
    return ids;
}

QString KeyStoreManager::diagnosticText()
{
    // Holds the texts of all providers in order of arrival, growing until clearDiagnosticText is
    // called.
    return KeyStoreTracker::instance()->diagnostic;
}

void KeyStoreManager::clearDiagnosticText()
{
    KeyStoreTracker::instance()->diagnostic.clear();
}

void KeyStoreManager::sync() { }

} // namespace QCA

#include "keystore.moc"
