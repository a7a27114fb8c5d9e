/*
 * Declares what an application uses to browse stored keys and certificates. The usual path is to
 * start the providers through KeyStoreManager, wait until it is no longer busy, take an id from
 * keyStores, build a KeyStore for it and read entryList. Entries and PGP keys are implicitly
 * shared values that keep their own data, whereas a KeyStore is only a view that looks its store
 * up by id.
 */
#pragma once

#include "qcacert.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QStringList>

namespace QCA {

class KeyStoreListContext;

// An OpenPGP key as a key ring lists it.
class PGPKey {
public:
    PGPKey();
    PGPKey(const PGPKey &from);
    ~PGPKey();
    PGPKey &operator=(const PGPKey &from);

    bool isNull() const;
    QString keyId() const;
    QString primaryUserId() const;
    QStringList userIds() const;
    bool isSecret() const;
    QDateTime creationDate() const;
    QDateTime expirationDate() const;
    QString fingerprint() const;
    bool inKeyring() const;
    // True when the key ring trusts the key, or when "pgp-always-trust" is set.
    bool isTrusted() const;

    class Private;

private:
    // Null in a default-constructed key, which is what isNull tests. Private is incomplete here,
    // so the constructors, destructor and assignment are defined in the source file.
    QSharedDataPointer<Private> d;
    friend class Private;
    friend class KeyStoreListContext;
};

class KeyStoreEntry {
public:
    enum Type { TypeKeyBundle, TypeCertificate, TypeCRL, TypePGPSecretKey, TypePGPPublicKey };

    KeyStoreEntry();
    KeyStoreEntry(const KeyStoreEntry &from);
    ~KeyStoreEntry();
    KeyStoreEntry &operator=(const KeyStoreEntry &from);

    bool isNull() const;
    bool isAvailable() const;
    bool isAccessible() const;
    Type type() const;
    QString name() const;
    QString id() const;
    QString storeName() const;
    QString storeId() const;
    Certificate certificate() const;
    CRL crl() const;
    PGPKey pgpSecretKey() const;
    PGPKey pgpPublicKey() const;
    bool ensureAvailable();
    bool ensureAccess();

    class Private;

private:
    QSharedDataPointer<Private> d;
    friend class Private;
    friend class KeyStoreListContext;
};

class KeyStoreManager;

// Holds an id and no link to a provider, so the same object can turn valid or invalid as contexts
// start, become busy and finish.
class KeyStore : public QObject {
    Q_OBJECT
public:
    enum Type { System, User, Application, SmartCard, PGPKeyring };

    KeyStore(const QString &id, KeyStoreManager *keyStoreManager);
    ~KeyStore() override;

    bool isValid() const;
    Type type() const;
    QString name() const;
    QString id() const;
    bool isReadOnly() const;
    void startAsynchronousMode();
    QList<KeyStoreEntry> entryList() const;
    bool holdsTrustedCertificates() const;
    bool holdsIdentities() const;
    bool holdsPGPPublicKeys() const;

Q_SIGNALS:
    void updated();
    void unavailable();

private:
    QString m_id;
};

// Starts the key stores of the providers and tells when they are ready to be listed.
class KeyStoreManager : public QObject {
    Q_OBJECT
public:
    explicit KeyStoreManager(QObject *parent = nullptr);
    ~KeyStoreManager() override;

    // Static because the started contexts are shared by the whole process. A manager that should
    // hear of the stores has to exist before this call, as earlier signals are not repeated.
    static void start();
    static void start(const QString &provider);

    bool isBusy() const;
    void waitForBusyFinished();
    QStringList keyStores() const;
    static QString diagnosticText();
    static void clearDiagnosticText();
    void sync();

Q_SIGNALS:
    void busyStarted();
    void busyFinished();
    void keyStoreAvailable(const QString &id);
};

} // namespace QCA
