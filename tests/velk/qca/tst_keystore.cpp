/*
 * Checks the library's key stores against a real gpg key ring and the system's certificates. Two
 * temporary home folders are set up first: one gets Alice's key pair, the other Bob's, and only
 * Bob's exported public key is imported into the first. That folder then becomes this process's
 * GNUPGHOME, so it must be filled before the GnuPG store is started. Each test makes its own
 * manager, starts one store, waits until the manager is idle and then reads entries.
 */
#include "testregistry.h"

#include <QtCrypto>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Runs gpg on a given home folder; returns its standard output.
QByteArray gpg(const QString &home, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changes the child's environment only, so one test process can work on both homes in turn.
    env.insert(QStringLiteral("GNUPGHOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("gpg"), QStringList { QStringLiteral("--batch"), QStringLiteral("--yes") } + args);
    p.waitForFinished(60000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

QString fingerprintOf(const QString &home, const QString &uid)
{
    const QByteArray listing = gpg(home, { QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid });
    for (const QByteArray &line : listing.split('\n')) {
        // In gpg's colon format the fingerprint is the tenth field, index 9 after the split. The
        // first fpr record belongs to the primary key, since subkeys are listed later. No match,
        // or a record that is too short, gives an empty string.
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

// gpg leaves an agent running for each home it has used. Both are stopped before the temporary
// folders are removed along with the test object.
void stopAgent(const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("gpg-agent") });
    p.waitForFinished(10000);
}

} // namespace

class TestQcaKeyStore : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is destroyed after the other members.
    QCA::Initializer m_init;
    QTemporaryDir m_home { QStringLiteral("/tmp/kivora-gpg-XXXXXX") };
    QTemporaryDir m_otherHome { QStringLiteral("/tmp/kivora-gpg-XXXXXX") };
    QString m_aliceFpr, m_bobFpr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_otherHome.isValid());
        bool ok = false;
        // Loopback mode keeps gpg from opening a passphrase dialog. The command stays last because
        // the user id, algorithm, usage and expiry appended below are its arguments.
        const QStringList quick { QStringLiteral("--passphrase"), QString(), QStringLiteral("--pinentry-mode"),
            QStringLiteral("loopback"), QStringLiteral("--quick-gen-key") };
        gpg(m_home.path(),
            quick
                + QStringList { QStringLiteral("Alice <alice@example.org>"), QStringLiteral("ed25519"),
                    QStringLiteral("default"), QStringLiteral("never") },
            &ok);
        QVERIFY(ok);
        // Bob's key comes from another key ring, so here it is public and not trusted.
        gpg(m_otherHome.path(),
            quick
                + QStringList { QStringLiteral("Bob: the builder <bob@example.org>"), QStringLiteral("ed25519"),
                    QStringLiteral("default"), QStringLiteral("never") },
            &ok);
        QVERIFY(ok);
        const QByteArray bobKey
            = gpg(m_otherHome.path(), { QStringLiteral("--export"), QStringLiteral("bob@example.org") });
        QVERIFY(!bobKey.isEmpty());
        QTemporaryDir tmp;
        QFile file(tmp.filePath(QStringLiteral("bob.gpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bobKey);
        // Closing flushes the buffered bytes; gpg is a separate process and must find the whole
        // key in the file.
        file.close();
        gpg(m_home.path(), { QStringLiteral("--import"), file.fileName() }, &ok);
        QVERIFY(ok);
        m_aliceFpr = fingerprintOf(m_home.path(), QStringLiteral("alice@example.org"));
        m_bobFpr = fingerprintOf(m_home.path(), QStringLiteral("bob@example.org"));
        QVERIFY(!m_aliceFpr.isEmpty() && !m_bobFpr.isEmpty());
        // From here on, gpg processes started with this process's environment use the prepared
        // ring instead of the user's own.
        qputenv("GNUPGHOME", QFile::encodeName(m_home.path()));
    }

    void cleanupTestCase()
    {
        stopAgent(m_home.path());
        stopAgent(m_otherHome.path());
    }

    void gnupgStoreListsPublicAndSecretKeys()
    {
        QCA::KeyStoreManager manager;
        // Attached before start(), so the one expected signal cannot be missed.
        QSignalSpy available(&manager, &QCA::KeyStoreManager::keyStoreAvailable);
        QCA::KeyStoreManager::start(QStringLiteral("qca-gnupg"));
        QVERIFY(manager.isBusy());
        manager.waitForBusyFinished();
        QVERIFY(!manager.isBusy());
        QVERIFY(manager.keyStores().contains(QStringLiteral("qca-gnupg")));
        QCOMPARE(available.size(), 1);

        QCA::KeyStore store(QStringLiteral("qca-gnupg"), &manager);
        QVERIFY(store.isValid());
        QCOMPARE(store.type(), QCA::KeyStore::PGPKeyring);
        QVERIFY(store.holdsPGPPublicKeys());

        const QList<QCA::KeyStoreEntry> entries = store.entryList();
        // Alice counts twice, as a secret and as a public key; Bob has only a public one.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].type(), QCA::KeyStoreEntry::TypePGPSecretKey);
        QCOMPARE(entries[0].name(), QStringLiteral("Alice <alice@example.org>"));
        QCOMPARE(entries[0].pgpSecretKey().fingerprint(), m_aliceFpr);
        // The entry id is a tail of the fingerprint, not the whole of it.
        QVERIFY(m_aliceFpr.endsWith(entries[0].id()));

        QCA::PGPKey bob;
        for (const QCA::KeyStoreEntry &e : entries) {
            if (e.type() == QCA::KeyStoreEntry::TypePGPPublicKey && e.pgpPublicKey().fingerprint() == m_bobFpr)
                bob = e.pgpPublicKey();
        }
        QVERIFY(!bob.isNull());
        // gpg escapes the colon of this user id in its colon listings, so the name matches only if
        // it was unescaped.
        QCOMPARE(bob.primaryUserId(), QStringLiteral("Bob: the builder <bob@example.org>"));
        QVERIFY(!bob.isSecret());
        QVERIFY(bob.creationDate().isValid());
        QVERIFY(!bob.expirationDate().isValid());

        // The same key object answers differently once the property changes, so trust is worked
        // out at the call and not stored in the key. Alice's key was generated in this ring and is
        // trusted without the property.
        QCA::setProperty(QStringLiteral("pgp-always-trust"), false);
        QVERIFY(!bob.isTrusted());
        QVERIFY(entries[0].pgpSecretKey().isTrusted());
        QCA::setProperty(QStringLiteral("pgp-always-trust"), true);
        QVERIFY(bob.isTrusted());
    }

    void systemStoreIsAKeyStore()
    {
        QCA::KeyStoreManager manager;
        QCA::KeyStoreManager::start(QStringLiteral("qca-ossl"));
        manager.waitForBusyFinished();
        QVERIFY(manager.keyStores().contains(QStringLiteral("qca-ossl")));
        QCA::KeyStore store(QStringLiteral("qca-ossl"), &manager);
        QCOMPARE(store.type(), QCA::KeyStore::System);
        const QList<QCA::KeyStoreEntry> entries = store.entryList();
        // Needs a machine with a filled certificate bundle; a bare system without one fails here.
        QVERIFY(entries.size() > 10);
        QCOMPARE(entries.first().type(), QCA::KeyStoreEntry::TypeCertificate);
        QVERIFY(!entries.first().certificate().isNull());
    }
};

KIVORA_TEST(TestQcaKeyStore)
#include "tst_keystore.moc"
