/*
 * Exercises the OMEMO store and its Signal layer against real SQLite files in temporary
 * directories. A Signal object opens one account's database; the tests drive it, then read the
 * file back either through its OmemoDatabase or with the sqlite3 program, which must be installed.
 * Tests that inspect or reopen a file after its Signal is done close that object by ending its
 * scope. Conversations between two accounts start from Pair, whose sides already list and trust
 * each other but have no session. From there a session is built from a bundle, keys are encrypted
 * for devices, and the other side decrypts them.
 */
#include "testregistry.h"

#include "crypto.h"
#include "signallayer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include <signal_protocol.h>

#include <sys/stat.h>

using namespace kivomemo;

namespace {

// Compared as text, line by line, with the output of .schema, so the order of the tables, the
// spacing and the closing semicolons all count. SQLite keeps the wording of a CREATE statement,
// which means that even a harmless rewording of the SQL in the store shows up here. Each statement
// has to stay on one line, because the output is split at newlines.
const QStringList ExpectedSchema = {
    QStringLiteral("CREATE TABLE enabled_buddies (jid TEXT NOT NULL PRIMARY KEY);"),
    QStringLiteral("CREATE TABLE disabled_buddies (jid TEXT NOT NULL PRIMARY KEY);"),
    QStringLiteral("CREATE TABLE devices (jid TEXT NOT NULL, device_id INTEGER NOT NULL, trust INTEGER NOT NULL, "
                   "label TEXT, PRIMARY KEY(jid, device_id));"),
    QStringLiteral("CREATE TABLE identity_key_store (jid TEXT NOT NULL, device_id INTEGER NOT NULL, key BLOB NOT "
                   "NULL, PRIMARY KEY(jid, device_id));"),
    QStringLiteral("CREATE TABLE pre_key_store (id INTEGER NOT NULL PRIMARY KEY, pre_key BLOB NOT NULL);"),
    QStringLiteral("CREATE TABLE session_store (jid TEXT NOT NULL, device_id INTEGER NOT NULL, session BLOB NOT "
                   "NULL, PRIMARY KEY(jid, device_id));"),
    QStringLiteral("CREATE TABLE simple_store (key TEXT NOT NULL PRIMARY KEY, value BLOB NOT NULL);"),
};

// What the sqlite3 program, not Qt, finds in the file.
QString sqlite(const QString &file, const QString &command)
{
    // The arguments go to the program as a list, without a shell, so quotes and semicolons in the
    // SQL need no escaping.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { file, command });
    // A program that can't be started, runs longer than 30 seconds or exits with an error yields a
    // marker text instead of output. It matches no expected value, so the comparison in the
    // calling test fails and prints the reason.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    // Trimming drops the newline that ends the last row; a command that prints nothing gives an
    // empty string.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Permission bits of a path without the file type bits, ready to compare with an octal literal. A
// path that can't be examined gives -1, which equals no mode.
int mode(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Keeps the order of the bundle, so comparing the result with range() checks the sorting of the
// pre-keys as well as their ids.
QList<uint32_t> ids(const Bundle &bundle)
{
    QList<uint32_t> list;
    for (const auto &preKey : bundle.preKeys)
        list.append(preKey.first);
    return list;
}

// Both ends are included: range(1, 100) has 100 entries. The loop ends by stepping past the upper
// end, so that must be below the largest uint32_t.
QList<uint32_t> range(uint32_t from, uint32_t to)
{
    QList<uint32_t> list;
    for (uint32_t i = from; i <= to; ++i)
        list.append(i);
    return list;
}

// Two accounts that know and trust each other's single device.
struct Pair {
    std::shared_ptr<Crypto> crypto = std::make_shared<Crypto>();
    // Declared before the two layers because members are destroyed in reverse order: both
    // databases are closed before the directory that holds them is removed.
    QTemporaryDir dir;
    std::unique_ptr<Signal> alice;
    std::unique_ptr<Signal> bob;
    const QString aliceJid = QStringLiteral("alice@example.org");
    const QString bobJid = QStringLiteral("bob@example.org");

    Pair()
    {
        alice = std::make_unique<Signal>(crypto, dir.filePath(QStringLiteral("a")), QStringLiteral("alice"));
        bob = std::make_unique<Signal>(crypto, dir.filePath(QStringLiteral("b")), QStringLiteral("bob"));
        // The list has to come before the trust, since confirming a device that is not listed
        // stores nothing. Both layers must exist by now, as each side needs the id the other one
        // drew when its database was created.
        alice->updateDeviceList(bobJid, { bob->getDeviceId() }, {});
        alice->confirmDeviceTrust(bobJid, bob->getDeviceId());
        bob->updateDeviceList(aliceJid, { alice->getDeviceId() }, {});
        bob->confirmDeviceTrust(aliceJid, alice->getDeviceId());
    }
};

} // namespace

// Each account's database, and the Signal layer that two accounts talk through.
class OmemoStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Opens the same account twice. The first opening creates the file at version 2, the second
    // finds it and raises it to 4, while layout, device id and identity stay as they were.
    void newFileHasTheLayoutAndIdentity()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("omemo"));
        const QString file = data + QStringLiteral("/omemo-abc.sqlite");
        auto crypto = std::make_shared<Crypto>();
        uint32_t deviceId = 0;
        QByteArray identity;
        {
            Signal signal(crypto, data, QStringLiteral("abc"));
            deviceId = signal.getDeviceId();
            identity = signal.ownIdentityKey();
            // The upper limit is 2^31 - 2, so an id also fits a signed 32-bit integer.
            QVERIFY(deviceId >= 1 && deviceId <= 2147483646u);
            // A serialized public key is a type byte, 5 for Curve25519, followed by 32 bytes of
            // key.
            QCOMPARE(identity.size(), 33);
            QCOMPARE(int(identity.at(0)), 5);
            // Opening an account makes the identity and the signed pre-key, but no one-time
            // pre-keys; those appear when a bundle is built.
            QCOMPARE(signal.preKeyCount(), 0u);
        }
        // Only the owner may enter the directory or read the file, which holds the private keys.
        QCOMPARE(mode(data), 0700);
        QCOMPARE(mode(file), 0600);
        QCOMPARE(sqlite(file, QStringLiteral(".schema")).split(QLatin1Char('\n')), ExpectedSchema);
        QCOMPARE(
            sqlite(file, QStringLiteral("SELECT value FROM simple_store WHERE key='db_ver'")), QStringLiteral("2"));
        // The value column is declared BLOB, which makes SQLite keep whatever type was bound.
        // Numbers must therefore be stored as integers, not as their text. The program separates
        // columns with a bar and rows with a newline.
        QCOMPARE(sqlite(file, QStringLiteral("SELECT key, typeof(value) FROM simple_store ORDER BY key")),
            QStringLiteral("db_ver|integer\nown_private_key|blob\nown_public_key|blob\nregistration_id|integer\n"
                           "signed_pre_key|blob\nsigned_pre_key_id|integer"));
        // The private key has no type byte, hence 32 bytes against the 33 of the public one.
        QCOMPARE(sqlite(file, QStringLiteral("SELECT length(value) FROM simple_store WHERE key='own_private_key'")),
            QStringLiteral("32"));

        {
            Signal signal(crypto, data, QStringLiteral("abc"));
            QCOMPARE(signal.getDeviceId(), deviceId);
            QCOMPARE(signal.ownIdentityKey(), identity);
        }
        // The version moves from 2 to 4 without a change to the tables, because the first opening
        // already created them in their final form. The schema comparison that follows would fail
        // if the upgrade added the label column or a table a second time.
        QCOMPARE(
            sqlite(file, QStringLiteral("SELECT value FROM simple_store WHERE key='db_ver'")), QStringLiteral("4"));
        QCOMPARE(sqlite(file, QStringLiteral(".schema")).split(QLatin1Char('\n')), ExpectedSchema);
        QCOMPARE(mode(file), 0600);
    }

    // Starts from a version 3 file that lacks the label column and both buddies tables. The
    // upgrade has to add them and keep the device rows.
    void olderFileIsMigrated()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("omemo-old.sqlite"));
        // The file is written by the sqlite3 program under the name that the account "old" maps
        // to, so the layer finds it instead of creating one. Success prints nothing, hence the
        // empty string; an error would return the marker text.
        QCOMPARE(sqlite(file,
                     QStringLiteral("CREATE TABLE devices (jid TEXT NOT NULL, device_id INTEGER NOT NULL, trust "
                                    "INTEGER NOT NULL, PRIMARY KEY(jid, device_id));"
                                    "CREATE TABLE simple_store (key TEXT NOT NULL PRIMARY KEY, value BLOB NOT NULL);"
                                    "INSERT INTO simple_store VALUES ('db_ver', 3);"
                                    "INSERT INTO devices VALUES ('carol@example.org', 7, 1);")),
            QString());
        {
            Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("old"));
            QVERIFY(signal.isTrusted(QStringLiteral("carol@example.org"), 7));
            // Writing and reading a disabled contact proves that the new table is usable, not just
            // present.
            signal.setDisabledForUser(QStringLiteral("carol@example.org"), true);
            QVERIFY(signal.isDisabledForUser(QStringLiteral("carol@example.org")));
        }
        QCOMPARE(
            sqlite(file, QStringLiteral("SELECT value FROM simple_store WHERE key='db_ver'")), QStringLiteral("4"));
        // The label comes last because a column added to an existing table goes to the end.
        QCOMPARE(sqlite(file, QStringLiteral("SELECT name FROM pragma_table_info('devices')")),
            QStringLiteral("jid\ndevice_id\ntrust\nlabel"));
        // The pattern is anchored at the end of the name, which leaves out the automatic indexes
        // of the two primary keys: their names contain the table name but end in a number.
        QCOMPARE(sqlite(file, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '%buddies' ORDER BY 1")),
            QStringLiteral("disabled_buddies\nenabled_buddies"));
    }

    // A file named omemo.sqlite carries no account name. It is adopted only by a layer that is
    // told, through the last constructor argument, that it belongs to its account.
    void legacyFileGoesOnlyToItsAccount()
    {
        QTemporaryDir dir;
        auto crypto = std::make_shared<Crypto>();
        QByteArray legacyIdentity;
        {
            Signal legacy(crypto, dir.path(), QStringLiteral("legacy"));
            legacyIdentity = legacy.ownIdentityKey();
        }
        // The rename has to wait until the layer that made the file is closed. The file then looks
        // like one from before names held the account.
        QVERIFY(QFile::rename(dir.filePath(QStringLiteral("omemo-legacy.sqlite")), dir.filePath("omemo.sqlite")));
        {
            // An account that is not known to own the file starts afresh and leaves it alone.
            Signal other(crypto, dir.path(), QStringLiteral("other"));
            QVERIFY(other.ownIdentityKey() != legacyIdentity);
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("omemo.sqlite"))));
        {
            Signal owner(crypto, dir.path(), QStringLiteral("owner"), true);
            QCOMPARE(owner.ownIdentityKey(), legacyIdentity);
        }
        // The file is moved, not copied: the old name must be gone, or a second account could
        // adopt the same identity.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("omemo.sqlite"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("omemo-owner.sqlite"))));
    }

    void deviceListsAndTrust()
    {
        QTemporaryDir dir;
        Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("lists"));
        OmemoDatabase &db = signal.database();
        const QString carol = QStringLiteral("carol@example.org");

        // An unknown device is not trusted, and confirming it must not create a row. Trust can
        // only be given to a device that a list has announced.
        QVERIFY(!signal.isTrusted(carol, 1));
        signal.confirmDeviceTrust(carol, 1);
        QVERIFY(!signal.hasDevices(carol));

        // New devices start undecided. Of the three, 1 is then trusted and 2 revoked, which leaves
        // 3 as the only one still open.
        signal.updateDeviceList(carol, { 1, 2, 3 }, { { 1, QStringLiteral("phone") } });
        QCOMPARE(db.undecidedDeviceIds(carol), QSet<uint32_t>({ 1, 2, 3 }));
        signal.confirmDeviceTrust(carol, 1);
        signal.revokeDeviceTrust(carol, 2);
        QCOMPARE(db.deviceIds(carol, true), QSet<uint32_t>({ 1 }));
        QCOMPARE(db.undecidedDeviceIds(carol), QSet<uint32_t>({ 3 }));

        // A trusted device that the list drops loses its identity key; coming back it is undecided.
        const QByteArray name = carol.toUtf8();
        // The address only points into the bytes of name, so name must live as long as the address
        // is used.
        const signal_protocol_address address { name.constData(), size_t(name.size()), 1 };
        const QByteArray key = QByteArray(1, 5) + QByteArray(32, 'k');
        QCOMPARE(db.saveIdentity(&address, reinterpret_cast<const uint8_t *>(key.constData()), 33), 0);
        // Device 1 has just received a key. The revoked device 2 is still reported: a missing
        // identity is a separate matter from trust.
        QCOMPARE(signal.devicesWithoutIdentity(carol), QSet<uint32_t>({ 2, 3 }));
        signal.updateDeviceList(carol, { 2, 3 }, {});
        QVERIFY(db.identityKey(carol, 1).isEmpty());
        // Device 2 was on every list and keeps its revocation, so it is absent from the undecided
        // set. Device 1 returns as a new row without its old label, and 3 gains a label on its
        // existing row. A missing label prints as nothing after the bar, as in "1|".
        signal.updateDeviceList(carol, { 1, 2, 3 }, { { 3, QStringLiteral("laptop") } });
        QCOMPARE(db.undecidedDeviceIds(carol), QSet<uint32_t>({ 1, 3 }));
        QCOMPARE(sqlite(db.fileName(), QStringLiteral("SELECT device_id, label FROM devices ORDER BY device_id")),
            QStringLiteral("1|\n2|\n3|laptop"));

        // Another user's devices are their own.
        QVERIFY(db.deviceIds(QStringLiteral("dave@example.org"), false).isEmpty());
    }

    // Trust belongs to a key, not just to a device id. A first key and a repeated one leave the
    // decision alone; a different key replaces the stored one and takes the trust back.
    void changedIdentityKeyIsUndecidedAgain()
    {
        QTemporaryDir dir;
        Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("identity"));
        OmemoDatabase &db = signal.database();
        const QString carol = QStringLiteral("carol@example.org");
        signal.updateDeviceList(carol, { 9 }, {});
        const QByteArray name = carol.toUtf8();
        const signal_protocol_address address { name.constData(), size_t(name.size()), 9 };
        const QByteArray first = QByteArray(1, 5) + QByteArray(32, 'a');
        const QByteArray second = QByteArray(1, 5) + QByteArray(32, 'b');
        QCOMPARE(db.saveIdentity(&address, reinterpret_cast<const uint8_t *>(first.constData()), 33), 0);
        signal.confirmDeviceTrust(carol, 9);
        // The same key again keeps the decision.
        QCOMPARE(db.saveIdentity(&address, reinterpret_cast<const uint8_t *>(first.constData()), 33), 0);
        QVERIFY(signal.isTrusted(carol, 9));
        // Saving still reports success for a changed key. The caller learns of the change from the
        // trust, which is undecided again.
        QCOMPARE(db.saveIdentity(&address, reinterpret_cast<const uint8_t *>(second.constData()), 33), 0);
        QVERIFY(!signal.isTrusted(carol, 9));
        QCOMPARE(db.undecidedDeviceIds(carol), QSet<uint32_t>({ 9 }));
        QCOMPARE(db.identityKey(carol, 9), second);
    }

    void preKeysAreMadeAndToppedUp()
    {
        QTemporaryDir dir;
        Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("prekeys"));
        OmemoDatabase &db = signal.database();
        Bundle bundle = signal.buildBundle();
        QVERIFY(bundle.isValid());
        // The first bundle fills the empty store with 100 keys, numbered from 1.
        QCOMPARE(ids(bundle), range(1, 100));
        QCOMPARE(bundle.identityKey, signal.ownIdentityKey());
        QCOMPARE(bundle.signedPreKeyId, db.signedPreKeyId());
        QCOMPARE(bundle.signedPreKeyPublic.size(), 33);
        QCOMPARE(bundle.signedPreKeySignature.size(), 64);
        for (const auto &preKey : bundle.preKeys)
            QCOMPARE(preKey.second.size(), 33);

        // Consumed ids, the highest among them, are never given to new keys.
        for (uint32_t id : { 4u, 50u, 100u })
            QCOMPARE(db.removePreKey(id), 0);
        // Three of 100 keys are gone, so building the bundle adds three: 101, 102 and 103.
        // Numbering from the highest stored key would start at 100 again, since that one was
        // consumed, and give a used id to a new key.
        bundle = signal.buildBundle();
        QList<uint32_t> expected = range(1, 103);
        for (uint32_t id : { 4u, 50u, 100u })
            expected.removeOne(id);
        QCOMPARE(ids(bundle), expected);

        // A stored id keeps its record; the rest of the batch is stored.
        const PreKeyList before = db.loadPreKeys(1);
        // The batch mixes a taken id with a free one. A conflict on 1 must neither overwrite its
        // record nor keep 500 from being stored.
        db.storePreKeys({ { 1, QByteArray("other") }, { 500, QByteArray("new") } });
        QCOMPARE(db.loadPreKeys(1), before);
        QCOMPARE(db.maxPreKeyId(), 500u);

        // Ids near the top of their range start again at 1.
        for (uint32_t id : expected.mid(0, 21))
            QCOMPARE(db.removePreKey(id), 0);
        // The count runs 101 with key 500, 80 after the 21 removals, 79 without 500 and 80 again
        // with the high id. That id borrows the record of the lowest key left.
        QCOMPARE(db.removePreKey(500), 0);
        db.storePreKeys({ { 16777200u, db.loadPreKeys(1).first().second } });
        QCOMPARE(db.preKeyCount(), 80u);
        // Twenty keys are missing, but fewer than twenty ids lie between 16777200 and 2^24.
        // Numbering therefore wraps, and the new keys take 1 to 20, which were freed above. The
        // high id remains the largest.
        signal.topUpPreKeys();
        QCOMPARE(db.preKeyCount(), 100u);
        QCOMPARE(db.loadPreKeys(20).last().first, 20u);
        QCOMPARE(db.maxPreKeyId(), 16777200u);
    }

    void signedPreKeyIsFoundOnlyByItsId()
    {
        QTemporaryDir dir;
        Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("signed"));
        OmemoDatabase &db = signal.database();
        QByteArray record;
        // A successful load returns 1, not 0, and fills the record.
        QCOMPARE(db.loadSignedPreKey(db.signedPreKeyId(), &record), 1);
        QVERIFY(!record.isEmpty());
        QCOMPARE(db.loadSignedPreKey(db.signedPreKeyId() + 1, &record), int(SG_ERR_INVALID_KEY_ID));
        // No bundle has been built, so the store holds no pre-keys and this id can't exist by
        // chance.
        QCOMPARE(db.loadPreKey(12345, &record), int(SG_ERR_INVALID_KEY_ID));
    }

    // Wiping resets the account to a new identity without devices or enabled contacts, but the
    // choice to keep encryption off for a contact outlives it. The second layer opens under the
    // same account name and so reads the same file.
    void wipeKeepsDisabledContacts()
    {
        QTemporaryDir dir;
        auto crypto = std::make_shared<Crypto>();
        const QString carol = QStringLiteral("carol@example.org");
        QByteArray identity;
        {
            Signal signal(crypto, dir.path(), QStringLiteral("wipe"));
            identity = signal.ownIdentityKey();
            signal.setDisabledForUser(carol, true);
            signal.setEnabledForUser(QStringLiteral("dave@example.org"), true);
            signal.updateDeviceList(carol, { 1 }, {});
            signal.wipeAll();
        }
        Signal fresh(crypto, dir.path(), QStringLiteral("wipe"));
        // The size is checked first, because an empty key would also differ from the old identity.
        QVERIFY(fresh.ownIdentityKey().size() == 33);
        QVERIFY(fresh.ownIdentityKey() != identity);
        QVERIFY(fresh.isDisabledForUser(carol));
        QVERIFY(!fresh.isEnabledForUser(QStringLiteral("dave@example.org")));
        QVERIFY(!fresh.hasDevices(carol));
    }

    void twoLayersTalk()
    {
        Pair p;
        const QByteArray key = p.crypto->randomBytes(32);
        // Bob's bundle is all that alice needs to start: she can encrypt before he has answered or
        // even been told. Building it also fills bob's store with 100 pre-keys.
        p.alice->buildSession(p.bobJid, p.bob->getDeviceId(), p.bob->buildBundle());
        QVERIFY(p.alice->devicesWithoutSession(p.bobJid).isEmpty());
        const QList<EncryptedKey> first = p.alice->encryptKey(p.aliceJid, p.bobJid, key);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().deviceId, p.bob->getDeviceId());
        // Until bob answers, alice's messages carry what he needs to set up the session on his
        // side.
        QVERIFY(first.first().isPreKey);

        // The device id changes its meaning with the direction: encryptKey gives the receiving
        // device, while decryptKey expects the sending one.
        EncryptedKey incoming { p.alice->getDeviceId(), true, first.first().data };
        DecryptedKey opened = p.bob->decryptKey(p.aliceJid, incoming);
        QCOMPARE(opened.key, key);
        QVERIFY(!opened.missingPreKey);
        // Opening the message used up one of the 100 pre-keys. Decrypting does not replace it; the
        // next bundle does.
        QCOMPARE(p.bob->preKeyCount(), 99u);
        QCOMPARE(p.bob->database().identityKey(p.aliceJid, p.alice->getDeviceId()), p.alice->ownIdentityKey());

        // The same pre-key message again is a duplicate within the session...
        DecryptedKey replayed = p.bob->decryptKey(p.aliceJid, incoming);
        QVERIFY(replayed.key.isNull());
        QVERIFY(!replayed.missingPreKey);
        // ...and, once that session is gone, names a pre-key that is gone too.
        p.bob->updateDeviceList(p.aliceJid, {}, {});
        // Listing the device again makes it a new one, and so undecided. The trust is confirmed
        // once more because bob encrypts for alice further down, and would otherwise have no
        // device to encrypt for.
        p.bob->updateDeviceList(p.aliceJid, { p.alice->getDeviceId() }, {});
        p.bob->confirmDeviceTrust(p.aliceJid, p.alice->getDeviceId());
        // Only the consumed pre-key could rebuild the session. The flag separates this case, which
        // a new session can cure, from a plain duplicate.
        replayed = p.bob->decryptKey(p.aliceJid, incoming);
        QVERIFY(replayed.key.isNull());
        QVERIFY(replayed.missingPreKey);
        QCOMPARE(p.bob->preKeyCount(), 99u);
        // The session the sender still holds is rebuilt by a pre-key message of a fresh bundle.
        p.alice->buildSession(p.bobJid, p.bob->getDeviceId(), p.bob->buildBundle());
        const QList<EncryptedKey> again = p.alice->encryptKey(p.aliceJid, p.bobJid, key);
        QCOMPARE(again.size(), 1);
        QVERIFY(again.first().isPreKey);
        incoming = { p.alice->getDeviceId(), true, again.first().data };
        QCOMPARE(p.bob->decryptKey(p.aliceJid, incoming).key, key);

        // Bob answers without a bundle, over the session the pre-key message built.
        const QByteArray reply = p.crypto->randomBytes(32);
        const QList<EncryptedKey> answer = p.bob->encryptKey(p.bobJid, p.aliceJid, reply);
        QCOMPARE(answer.size(), 1);
        QVERIFY(!answer.first().isPreKey);
        opened = p.alice->decryptKey(p.bobJid, { p.bob->getDeviceId(), false, answer.first().data });
        QCOMPARE(opened.key, reply);

        // Once answered, alice sends normal messages.
        const QList<EncryptedKey> next = p.alice->encryptKey(p.aliceJid, p.bobJid, key);
        QCOMPARE(next.size(), 1);
        QVERIFY(!next.first().isPreKey);
        QCOMPARE(p.bob->decryptKey(p.aliceJid, { p.alice->getDeviceId(), false, next.first().data }).key, key);

        // This message was never delivered, so it fails because of the flipped bit and not as a
        // duplicate.
        QByteArray damaged = p.alice->encryptKey(p.aliceJid, p.bobJid, key).first().data;
        damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x40);
        const DecryptedKey broken = p.bob->decryptKey(p.aliceJid, { p.alice->getDeviceId(), false, damaged });
        QVERIFY(broken.key.isNull());
        QVERIFY(!broken.missingPreKey);
        const DecryptedKey garbage = p.bob->decryptKey(p.aliceJid, { p.alice->getDeviceId(), true, "garbage" });
        QVERIFY(garbage.key.isNull());
    }

    void encryptsOnlyForTrustedDevicesWithSessions()
    {
        Pair p;
        const QByteArray key = p.crypto->randomBytes(32);
        // Alice's second device, trusted, and one of bob's devices without a session.
        QTemporaryDir dir;
        // Only the database name differs: this layer acts as another device of alice's own
        // address.
        Signal second(p.crypto, dir.path(), QStringLiteral("alice2"));
        p.alice->updateDeviceList(p.aliceJid, { p.alice->getDeviceId(), second.getDeviceId() }, {});
        p.alice->confirmDeviceTrust(p.aliceJid, second.getDeviceId());
        // The sending device is listed and trusted too, yet it must not appear among the targets.
        p.alice->confirmDeviceTrust(p.aliceJid, p.alice->getDeviceId());
        p.alice->buildSession(p.aliceJid, second.getDeviceId(), second.buildBundle());
        p.alice->buildSession(p.bobJid, p.bob->getDeviceId(), p.bob->buildBundle());
        // A new list that still names bob's device keeps its trust and session; only 4242 is
        // added, undecided.
        p.alice->updateDeviceList(p.bobJid, { p.bob->getDeviceId(), 4242 }, {});
        p.alice->confirmDeviceTrust(p.bobJid, 4242);

        QCOMPARE(p.alice->devicesWithoutSession(p.bobJid), QList<uint32_t>({ 4242 }));
        QList<uint32_t> targets;
        for (const EncryptedKey &k : p.alice->encryptKey(p.aliceJid, p.bobJid, key))
            targets.append(k.deviceId);
        // Device ids are drawn at random, so both lists are sorted before they are compared.
        std::sort(targets.begin(), targets.end());
        QList<uint32_t> expected { p.bob->getDeviceId(), second.getDeviceId() };
        std::sort(expected.begin(), expected.end());
        QCOMPARE(targets, expected);

        // No trusted device of the recipient: nothing at all, not even for own devices.
        p.alice->revokeDeviceTrust(p.bobJid, p.bob->getDeviceId());
        p.alice->revokeDeviceTrust(p.bobJid, 4242);
        // Alice's second device is still trusted and has a session, but a message that nobody at
        // the other end can read is not sent to it either.
        QVERIFY(p.alice->encryptKey(p.aliceJid, p.bobJid, key).isEmpty());
    }

    // Each row pairs the answer given to the question with the trust value it must leave in the
    // database.
    void trustQuestionsDecideAndConfirm_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("trust");
        QTest::newRow("trust") << true << int(Trusted);
        QTest::newRow("do not trust") << false << int(Untrusted);
    }
    void trustQuestionsDecideAndConfirm()
    {
        QFETCH(bool, answer);
        QFETCH(int, trust);
        Pair p;
        QStringList asked;
        // Stands in for the dialog: it records the four texts of each question and returns the
        // answer of the row.
        p.alice->setAsk([&](const QString &title, const QString &text, const QString &yes, const QString &no) {
            asked << title << text << yes << no;
            return answer;
        });
        // Without a stored identity there is nothing to show.
        p.alice->updateDeviceList(p.bobJid, { p.bob->getDeviceId(), 77 }, {});
        p.alice->askDeviceTrust(p.bobJid, 77, false, false);
        QVERIFY(asked.isEmpty());
        QCOMPARE(p.alice->database().trust(p.bobJid, 77), int(Undecided));

        // Building the session stores the identity key from bob's bundle, and with it the
        // fingerprint that the question shows.
        p.alice->buildSession(p.bobJid, p.bob->getDeviceId(), p.bob->buildBundle());
        p.alice->database().setTrust(p.bobJid, p.bob->getDeviceId(), false);
        // setTrust takes a yes or no and can't make a device undecided again, so the row is
        // changed directly, through the layer's own named connection.
        QSqlQuery(QSqlDatabase::database(QStringLiteral("OMEMO db alice")))
            .exec(QStringLiteral("UPDATE devices SET trust = 0"));
        p.alice->settleUndecidedDevices(p.bobJid, false, false);
        // Four texts mean one question. Device 77 is undecided as well, but is passed over because
        // it has no identity key.
        QCOMPARE(asked.size(), 4);
        QCOMPARE(asked.at(0), QStringLiteral("Manage OMEMO keys"));
        QVERIFY(asked.at(1).contains(QStringLiteral("A new OMEMO device was found for")));
        QVERIFY(asked.at(1).contains(Signal::fingerprint(p.bob->ownIdentityKey())));
        QCOMPARE(asked.at(2), QStringLiteral("Trust"));
        QCOMPARE(asked.at(3), QStringLiteral("Do not trust"));
        QCOMPARE(p.alice->database().trust(p.bobJid, p.bob->getDeviceId()), trust);

        asked.clear();
        const bool removed = p.alice->removeDevice(p.bobJid, p.bob->getDeviceId());
        QCOMPARE(removed, answer);
        // value() gives an empty string if no question was asked, so the comparison fails instead
        // of the test aborting on an index.
        QCOMPARE(asked.value(0), QStringLiteral("Confirm action"));
        QCOMPARE(asked.value(2), QStringLiteral("Delete"));
        QCOMPARE(p.alice->getDeviceList(p.bobJid).contains(p.bob->getDeviceId()), !answer);
        // Only the device row goes; the key stays until a device list drops the device.
        QVERIFY(!p.alice->database().identityKey(p.bobJid, p.bob->getDeviceId()).isEmpty());
    }

    void trustQuestionOutlivedByItsLayer()
    {
        Pair p;
        p.alice->buildSession(p.bobJid, p.bob->getDeviceId(), p.bob->buildBundle());
        QSqlQuery(QSqlDatabase::database(QStringLiteral("OMEMO db alice")))
            .exec(QStringLiteral("UPDATE devices SET trust = 0"));
        p.alice->setAsk([&](const QString &, const QString &, const QString &, const QString &) {
            // The plug-in is switched off while the question is open.
            p.alice.reset();
            return true;
        });
        // The answer arrives when the layer and its database are gone, so nothing of them may be
        // touched after the callback returns, not even to store the "yes".
        p.alice->askDeviceTrust(p.bobJid, p.bob->getDeviceId(), false, false);
        // Only the callback resets the pointer, so this also proves that the question was asked.
        QVERIFY(!p.alice);
    }

    void fingerprintText_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("identity key") << QByteArray::fromHex(
            "05a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90")
                                      << QStringLiteral("A1B2C3D4 E5F60718 293A4B5C 6D7E8F90 A1B2C3D4 E5F60718 "
                                                        "293A4B5C 6D7E8F90");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    // The type byte at the front is dropped and the other 32 bytes are written in upper case, as
    // eight groups of eight digits: 64 digits and 7 spaces make 71 characters.
    void fingerprintText()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, text);
        QCOMPARE(Signal::fingerprint(key), text);
        if (!key.isEmpty())
            QCOMPARE(text.size(), 71);
    }
};

// The moc include that follows supplies the meta-object of a class declared in a source file.
// Through it QtTest finds the private slots and pairs each one with the slot of the same name
// ending in _data.
KIVORA_TEST(OmemoStoreTest)
#include "tst_omemostore.moc"
