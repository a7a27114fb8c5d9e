/*
 * Checks the legacy OpenPGP support of accounts against a real gpg, with armour handling and
 * status parsing tested on fixed strings. initTestCase() finds gpg, points GNUPGHOME at a
 * temporary folder, makes one key for alice and one for bob and starts the server; the tests share
 * these. Message and presence tests log in a fresh pair of accounts, send through the account or
 * as raw stanzas, and wait for the effect in the receiver's contact list or event queue. To look
 * at the moments while gpg is still busy, a wrapper script that waits for a file is put first on
 * PATH, and cleanup() takes it away again. Recorded key offers and history entries are shared
 * state, which init() empties before each test.
 */
#include "testregistry.h"

#include "accountprompts.h"
#include "client.h"
#include "eventqueue.h"
#include "gpgprocess.h"
#include "incomingmessages.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "pgpkeydlg.h"
#include "pgputil.h"
#include "prosodyserver.h"
#include "rosteritem.h"
#include "serveraccount.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace {

// The real gpg, for the fixture even while the program finds the gated one first.
QString &realGpgPath()
{
    // A function-local static handed out by reference: initTestCase() assigns it once, and both
    // fixtureGpg() and the wrapper script read it later. It must be set before PATH is changed, or
    // the wrapper could end up calling itself.
    static QString path;
    return path;
}

// gpg for the fixture itself, in the test's GNUPGHOME.
QByteArray fixtureGpg(const QStringList &arguments, const QByteArray &input = QByteArray(), bool *ok = nullptr)
{
    // Runs gpg synchronously and returns its standard output, whether or not it succeeded. A
    // caller that passes ok gets the verdict there and no warning is printed; without ok a failure
    // is written to the test log together with gpg's own error text.
    QProcess gpg;
    gpg.start(realGpgPath(), QStringList { QStringLiteral("--batch"), QStringLiteral("--no-tty") } + arguments);
    gpg.write(input);
    // Ends gpg's standard input. Commands that read their data from there, such as signing and
    // encrypting, would otherwise wait for more until the timeout below.
    gpg.closeWriteChannel();
    // A run counts as good when it ended within 60 seconds and returned 0; a timeout skips the
    // exit code test.
    const bool finished = gpg.waitForFinished(60000) && gpg.exitCode() == 0;
    if (ok)
        *ok = finished;
    if (!finished && !ok)
        qWarning("gpg %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), gpg.readAllStandardError().constData());
    return gpg.readAllStandardOutput();
}

// Makes a key that does not expire and returns its fingerprint, or an empty string if none was
// listed. Errors are not reported here; initTestCase() notices them by the length of the result.
QString makeKey(const QString &uid)
{
    fixtureGpg({ QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"), uid,
        QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never") });
    // In the colon format a fingerprint line starts with "fpr:" and has the fingerprint in its
    // tenth field, index 9 after the split. The primary key is listed before its subkeys, so
    // returning at the first such line gives the primary fingerprint and not that of the
    // encryption subkey.
    const QByteArray listing = fixtureGpg({ QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid });
    for (const QByteArray &line : listing.split('\n')) {
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

// Answers the key question as told and remembers what it was asked.
class KeyPrompts : public AccountPrompts {
public:
    // The prompts answer inside the call itself, before returning, so no test waits for a dialog.
    // Passwords get a default answer and certificates are cancelled.
    void askPassword(KivAccount *, PasswordQuestion, bool, std::function<void(const PasswordAnswer &)> answer) override
    {
        answer(PasswordAnswer());
    }
    void askServerCertificate(
        KivAccount *, const CertificateQuestion &, std::function<void(CertificateAnswer)> answer) override
    {
        answer(CertificateAnswer::Cancel);
    }
    bool keepPasswordInFile(KivAccount *, const QString &) override { return false; }
    void showServerCertificate(KivAccount *, const QCA::Certificate &, int, int) override { }
    void bindPresenceKey(KivAccount *, const QString &jid, const QString &keyId, const QString &userId,
        std::function<void(bool)> answer) override
    {
        offers.append(jid + QLatin1Char(' ') + keyId + QLatin1Char(' ') + userId);
        answer(bind);
    }

    // The answer given to a key offer. It is false unless a test sets it, so a key is bound just
    // where a test asks for it.
    bool bind = false;
    QStringList offers;
};

// One call of the history writer. The body stays empty for an event that is not a message, and
// account serves to tell whose history was written, not to reach into the account.
struct HistoryEntry {
    KivAccount *account;
    XMPP::Jid jid;
    QString body;
    bool local;
};

} // namespace

// Legacy OpenPGP with a real gpg in a private GNUPGHOME: the helpers, the key chooser,
// signed presence, and encrypted messages between two accounts on a private prosody.
class PgpServerTest : public QObject {
    Q_OBJECT

private:
    // Logs in a user whose account record names ownKey as its secret key. Tests pass the last 16
    // digits of a fingerprint, which is gpg's long key id. The result can be null, which
    // freshPair() checks.
    KivAccount *loggedIn(const QString &user, const QString &ownKey)
    {
        UserAccount record = fixture.record(user);
        record.pgpSecretKeyId = ownKey;
        return fixture.loggedIn(record);
    }

    // alice sees bob's presence; bob decrypts with his own key.
    QPair<KivAccount *, KivAccount *> freshPair()
    {
        // New users for each call keep contact entries, bound keys and queued events of one test
        // out of the next. The two keys stay the same throughout the run.
        KivAccount *alice = loggedIn(fixture.freshUser(QStringLiteral("pa")), aliceKey.right(16));
        KivAccount *bob = loggedIn(fixture.freshUser(QStringLiteral("pb")), bobKey.right(16));
        // A failure is passed on as a pair of null pointers, because QVERIFY cannot be used in a
        // function that returns a value. Callers therefore have to check both pointers before they
        // use them.
        if (!alice || !bob || !KivoraTest::subscribePresence(alice, bob))
            return { nullptr, nullptr };
        // Once alice has asked for bob's card, bob's client announces its presence again with
        // its avatar state; a presence the test sends before that would be replaced by it.
        const bool announced = KivoraTest::waitUntil(
            [bob] {
                // The two filters work on whole stanzas, so a single outgoing stanza has to be a
                // presence and also carry the avatar update. Two different stanzas with one of the
                // texts each do not satisfy it.
                return !outgoingOf(bob)
                            .filter(QStringLiteral("<presence"))
                            .filter(QStringLiteral("vcard-temp:x:update"))
                            .isEmpty();
            },
            20000);
        if (!announced)
            return { nullptr, nullptr };
        return { alice, bob };
    }

    // Signs the UTF-8 bytes of the text with the given key and strips the armour, since the
    // presence element carries just the inner data. The signature fits exactly these bytes: to get
    // a valid presence, pass the same string as its status, and to get an invalid one, pass
    // another.
    static QString detachedSignature(const QString &keyFingerprint, const QString &text)
    {
        const QByteArray armored = fixtureGpg({ QStringLiteral("--armor"), QStringLiteral("--local-user"),
                                                  keyFingerprint, QStringLiteral("--detach-sign") },
            text.toUtf8());
        return PGPUtil::unarmor(QString::fromLatin1(armored));
    }

    // Writes the presence straight to the client stream, so the test decides which signature goes
    // with which status. The texts are put into the XML unescaped and must not contain characters
    // such as < or &. Passing both to one arg() call keeps a "%2" inside the status from being
    // replaced.
    static void sendSignedPresence(KivAccount *from, const QString &status, const QString &signature)
    {
        from->client()->send(QStringLiteral("<presence><status>%1</status><x xmlns='jabber:x:signed'>%2</x></presence>")
                                 .arg(status, signature));
    }

    // Finds what account knows about the resource contact is logged in with now. The result is
    // null while the contact or that resource is unknown. It points into the contact's resource
    // list, so look it up again after events have run instead of keeping it across a wait.
    static const ContactResource *resourceOf(KivAccount *account, KivAccount *contact)
    {
        const UserListItem *item = account->find(XMPP::Jid(contact->jid().bare()));
        if (!item)
            return nullptr;
        const auto it = item->userResourceList().find(contact->client()->jid().resource());
        return it == item->userResourceList().end() ? nullptr : &*it;
    }

    // The program finds this gpg first: it waits until the gate is opened (20 s at most),
    // then runs the real one, and notes each run's start and end.
    void useGatedGpg(bool open)
    {
        // While a gate is in place, a further call just opens or closes it. This also protects
        // savedPath, which would otherwise be overwritten with a PATH that already contains the
        // gate folder.
        if (!gatedPath.isEmpty())
            return setGateOpen(open);
        // A new folder each time: the program checks a program path it has not seen yet.
        gateFolder = gateDir.filePath(QString::number(++gateCount));
        QVERIFY(QDir().mkpath(gateFolder));
        gatedPath = gateFolder + QStringLiteral("/gpg");
        QFile script(gatedPath);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script finds its log and gate file through its own location, so every gate folder
        // has a separate log. It checks 200 times with 0.1 s between, which gives the 20 s limit.
        // The exit code is kept in rc before the second echo, which would overwrite $?, and is
        // passed on so that the program sees gpg's own result.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "echo \"start $*\" >> \"$dir/runs.log\"\n"
                     "n=0\n"
                     "while [ ! -e \"$dir/open\" ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\n"
                     "\""
            + QFile::encodeName(realGpgPath())
            + "\" \"$@\"\n"
              "rc=$?\n"
              "echo \"end $*\" >> \"$dir/runs.log\"\n"
              "exit $rc\n");
        // Closing flushes the script to disk before anything runs it; the owner's execute right
        // set next is what lets a PATH search accept it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The gate gets its state before PATH leads to the script, so the very first run already
        // finds it open or closed as asked.
        setGateOpen(open);
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(gateFolder) + ':' + savedPath);
        // The program searches again and takes the first gpg on PATH.
        GpgProcess::setProgramPath(QString());
        GpgProcess probe;
        // Confirms that the search ended at the wrapper. If the real gpg were still in use, the
        // gate would hold nothing back and the run counts would stay at zero.
        QCOMPARE(GpgProcess::programPath(), gatedPath);
    }

    // The gate is open while a file named "open" exists; its content does not matter. An absent
    // file is not removed again, because that would fail the check. Closing the gate holds back
    // later runs, not one that has already passed the waiting loop.
    void setGateOpen(bool open)
    {
        QFile gate(gateFolder + QStringLiteral("/open"));
        if (open)
            QVERIFY(gate.open(QIODevice::WriteOnly));
        else if (gate.exists())
            QVERIFY(gate.remove());
    }

    // The runs of the gated gpg that have ended, with a word among their arguments.
    int endedRuns(const QString &word = QString()) const
    {
        // A missing log means that no run has started yet and counts as 0. Runs still waiting at
        // the gate have just a "start" line and are left out. With no word given, every "end" line
        // counts, since any text contains the empty one; with "--verify" just the signature checks
        // do.
        QFile log(gateFolder + QStringLiteral("/runs.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (line.startsWith("end ") && QString::fromUtf8(line).contains(word))
                ++count;
        }
        return count;
    }

    void useRealGpg()
    {
        // cleanup() calls this after every test, so it has to do nothing when no gate was set up.
        if (gatedPath.isEmpty())
            return;
        // Opened first, so that a run still waiting goes on at its next check instead of sitting
        // out the rest of its 20 s.
        setGateOpen(true);
        qputenv("PATH", savedPath);
        // An empty path marks the gate as gone; the next useGatedGpg() then builds a new folder
        // and saves PATH anew.
        gatedPath.clear();
        GpgProcess::setProgramPath(QString());
        GpgProcess probe;
    }

    // Proves the event loop turns: a zero timer fires.
    static bool eventLoopTurns()
    {
        // The timer is tied to a local object. If the wait gives up, that object is destroyed
        // before fired is, so a late timer cannot write to a variable that no longer exists.
        bool fired = false;
        QObject context;
        QTimer::singleShot(0, &context, [&fired] { fired = true; });
        return QTest::qWaitFor([&fired] { return fired; }, 10000);
    }

    // The recorded stanza texts of one account; the flag chooses received (true) or sent (false)
    // ones. Tests search them to see what really went over the stream.
    static QStringList incomingOf(KivAccount *account) { return KivoraTest::ringTexts(account, true); }
    static QStringList outgoingOf(KivAccount *account) { return KivoraTest::ringTexts(account, false); }

    // The messages waiting in account's event queue from the sender's bare address, in queue
    // order; other kinds of events are skipped. Tests use the size as the sign that messages have
    // arrived, and the positions to check their order.
    static QList<XMPP::Message> queuedFrom(KivAccount *account, KivAccount *sender)
    {
        QList<XMPP::Message> messages;
        for (const auto &pair : account->eventQueue()->eventsFor(XMPP::Jid(sender->jid().bare()), false)) {
            if (const auto *event = qobject_cast<MessageEvent *>(pair.second.data()))
                messages.append(event->message());
        }
        return messages;
    }

    QTemporaryDir gnupgHome;
    QTemporaryDir gateDir;
    // Doubles as the flag for the gate: it is empty exactly while no wrapper is in use.
    QString gatedPath;
    QString gateFolder;
    // Counts up over the whole run and is not reset with the gate, so the folders are named 1, 2,
    // 3 and no path comes back.
    int gateCount = 0;
    QByteArray savedPath;
    QByteArray savedHome;
    QString aliceKey;
    QString bobKey;
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    // Initialised from fixture, so it has to stay declared after it: members are set up in the
    // order of their declaration.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;
    KeyPrompts prompts;
    QList<HistoryEntry> history;

private slots:
    void initTestCase()
    {
        // Looked up before anything touches PATH. Without gpg the whole class is skipped, as
        // nearly every test depends on it.
        realGpgPath() = QStandardPaths::findExecutable(QStringLiteral("gpg"));
        if (realGpgPath().isEmpty())
            QSKIP("gpg is not installed");
        savedHome = qgetenv("GNUPGHOME");
        // Set before the first gpg call, because child processes inherit it. Otherwise the test
        // keys would be created in the key ring of the user who runs the tests.
        qputenv("GNUPGHOME", QFile::encodeName(gnupgHome.path()));
        aliceKey = makeKey(QStringLiteral("Alice <alice@example.org>"));
        bobKey = makeKey(QStringLiteral("Bob <bob@example.org>"));
        // A fingerprint has 40 hex digits. An empty result from makeKey() fails here, before the
        // tests cut their 16 and 8 digit ids from it.
        QVERIFY(aliceKey.size() == 40 && bobKey.size() == 40);
        GpgProcess::setProgramPath(QString());
        GpgProcess probe;

        // start() returns a text that is empty on success; comparing it, rather than testing it,
        // prints the text when the start fails.
        QCOMPARE(fixture.start(), QString());
    }

    void cleanupTestCase()
    {
        // Stops gpg's background processes, such as the agent. It has to run while GNUPGHOME still
        // names the temporary folder, or it would stop those of the user's own key ring instead.
        QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
        // qgetenv() returns a null array for a variable that was not set, which differs from one
        // set to an empty value. The first is removed again, the second is put back.
        if (savedHome.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome);
    }

    void init()
    {
        contactList = fixture.newContactList();
        // Keeps history in memory, where a test can look up what was stored for which account and
        // whether it came from the local side.
        fixture.environment()->historyWriter = [this](KivAccount *account, const XMPP::Jid &jid,
                                                   const KivEvent::Ptr &event, HistoryContactType) {
            const auto *message = qobject_cast<MessageEvent *>(event.data());
            history.append({ account, jid, message ? message->message().body() : QString(), event->originLocal() });
        };
        // The prompts object lives as long as the class, so answers and offers of the previous
        // test have to be cleared by hand.
        prompts.offers.clear();
        prompts.bind = false;
        history.clear();
    }

    void cleanup()
    {
        // Qt Test also runs this after a failed test. A check that returned early with the gate
        // closed therefore does not leave later tests with a waiting gpg.
        fixture.endCase();
        useRealGpg();
    }

    void unarmor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("bare data") << QStringLiteral("hQEMA1") << QStringLiteral("hQEMA1");
        QTest::newRow("one line") << QStringLiteral("-----BEGIN PGP MESSAGE-----")
                                  << QStringLiteral("-----BEGIN PGP MESSAGE-----");
        // The empty line is what separates the armour headers from the data. Without it the text
        // comes back unchanged instead of losing part of its content.
        const QString noGap = QStringLiteral("-----BEGIN PGP MESSAGE-----\nVersion: x\nabc\n-----END PGP MESSAGE-----");
        QTest::newRow("no empty line after the header") << noGap << noGap;
        // Splitting this text at line ends gives an empty last piece that looks like the separator
        // but has no data behind it. It must come back unchanged too.
        const QString gapLast = QStringLiteral("-----BEGIN PGP MESSAGE-----\nVersion: x\n");
        QTest::newRow("empty line is the last") << gapLast << gapLast;
        // Taken out are the BEGIN line, the headers up to the empty line and the END line with
        // what follows. The checksum line "=ab12" stays part of the result.
        QTest::newRow("armoured") << QStringLiteral(
            "-----BEGIN PGP MESSAGE-----\nVersion: x\n\nline1\nline2\n=ab12\n-----END PGP MESSAGE-----\n")
                                  << QStringLiteral("line1\nline2\n=ab12");
        QTest::newRow("own armour round trip")
            << PGPUtil::armor(QStringLiteral("abc\ndef"), PGPUtil::Signature) << QStringLiteral("abc\ndef");
    }

    void unarmor()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(PGPUtil::unarmor(text), expected);
    }

    void verifyStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("keyId");
        QTest::addColumn<qint64>("timeStamp");
        // 40 digits like a real fingerprint, so right(16) gives BA98765432100123. This differs on
        // purpose from the id in the GOODSIG line below, so the test shows which of the two is
        // taken.
        const QString primary = QStringLiteral("0123456789ABCDEF0123FEDCBA98765432100123");
        // The first field after VALIDSIG is the key that signed, here the word SUBKEY, and the
        // tenth is the primary key's fingerprint. The expected id comes from the tenth, since a
        // contact is bound to the primary key. The third field is the signing time, 1704067200 for
        // the start of 2024-01-01 in UTC.
        const QString valid
            = QStringLiteral("[GNUPG:] VALIDSIG SUBKEY 2024-01-01 1704067200 0 4 0 22 10 00 %1\n").arg(primary);
        const QString good = QStringLiteral("[GNUPG:] GOODSIG 3210012345678901 Bob <bob@example.org>\n");
        // Expected results: 0 needs GOODSIG and VALIDSIG together, 1 stands for a bad signature or
        // an expired key, and 3 is what remains when neither can be said. In the last case key id
        // and time stay empty.
        QTest::newRow("good and valid") << good + valid << 0 << primary.right(16) << qint64(1704067200);
        QTest::newRow("good without valid") << good << 3 << QString() << qint64(0);
        QTest::newRow("bad with fingerprint")
            << QStringLiteral("[GNUPG:] BADSIG %1 Bob\n").arg(primary) << 1 << primary.right(16) << qint64(0);
        QTest::newRow("missing key") << QStringLiteral("[GNUPG:] ERRSIG 3210012345678901 22 10 00 1704067200 9\n") << 3
                                     << QString() << qint64(0);
        // VALIDSIG appears for an expired key as well, so it must not be enough for a 0. Id and
        // time are still read from it.
        QTest::newRow("expired key") << QStringLiteral("[GNUPG:] EXPKEYSIG 3210012345678901 Bob\n") + valid << 1
                                     << primary.right(16) << qint64(1704067200);
        // Without the "[GNUPG:]" prefix a line is ordinary text and must not count as a status,
        // even if it starts with the right word.
        QTest::newRow("look-alike lines")
            << QStringLiteral("GOODSIG x y\nVALIDSIG a b c d e f g h i j %1\n").arg(primary) << 3 << QString()
            << qint64(0);
    }

    void verifyStatus()
    {
        QFETCH(QString, status);
        QFETCH(int, result);
        QFETCH(QString, keyId);
        QFETCH(qint64, timeStamp);
        const PgpVerifyResult parsed = readVerifyStatus(status);
        QCOMPARE(parsed.result, result);
        QCOMPARE(parsed.keyId, keyId);
        QCOMPARE(parsed.timeStamp, timeStamp);
    }

    void keyInformationComesFromGpg()
    {
        const QString fingerprint = pgpKeyFingerprint(aliceKey.right(16));
        // 40 digits in ten groups of four with nine gaps, the middle one two spaces wide, make 50
        // characters. The first five groups with their four single spaces take up 24, so the
        // double space is at 24 and 25.
        QCOMPARE(fingerprint.size(), 50);
        QCOMPARE(QString(fingerprint).remove(QLatin1Char(' ')), aliceKey);
        QCOMPARE(fingerprint.mid(24, 2), QStringLiteral("  "));
        QVERIFY(pgpKeyFingerprint(QStringLiteral("0000000000000000")).isEmpty());
        QCOMPARE(keyUserId(bobKey.right(16)), QStringLiteral("Bob <bob@example.org>"));
        QVERIFY(keyUserId(QString()).isEmpty());
        const QString exported = exportPublicKey(bobKey.right(16));
        QVERIFY(exported.startsWith(QLatin1String("-----BEGIN PGP PUBLIC KEY BLOCK-----")));
        QVERIFY(!exported.contains(QLatin1Char('\r')));
        // An id is always a key name for gpg, never one of its options.
        QVERIFY(exportPublicKey(QStringLiteral("--version")).isEmpty());
    }

    void keyDialogPreselectsTheDefaultKey_data()
    {
        QTest::addColumn<QString>("defaultKey");
        QTest::addColumn<bool>("bobSelected");
        // The words bob16, bob8 and bobfpr are turned into forms of bob's generated key by the
        // test; other values are passed to the dialog as they are.
        QTest::newRow("long id") << QStringLiteral("bob16") << true;
        QTest::newRow("short id") << QStringLiteral("bob8") << true;
        QTest::newRow("fingerprint with 0x, lower case") << QStringLiteral("bobfpr") << true;
        QTest::newRow("unknown key") << QStringLiteral("0123456789ABCDEF") << false;
        QTest::newRow("no default") << QString() << false;
    }

    void keyDialogPreselectsTheDefaultKey()
    {
        QFETCH(QString, defaultKey);
        QFETCH(bool, bobSelected);
        if (defaultKey == QLatin1String("bob16"))
            defaultKey = bobKey.right(16);
        else if (defaultKey == QLatin1String("bob8"))
            defaultKey = bobKey.right(8);
        else if (defaultKey == QLatin1String("bobfpr"))
            defaultKey = QStringLiteral("0x") + bobKey.toLower();

        PGPKeyDlg dialog(PGPUtil::PublicKeys, defaultKey);
        // The spy is connected before the dialog is shown, so the signal cannot be missed however
        // fast gpg answers.
        QSignalSpy listed(&dialog, &PGPKeyDlg::keysListed);
        dialog.show();
        QVERIFY(listed.wait(30000));
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("lv_keys"));
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), 2);
        const QString firstRow = view->model()->index(0, 0).data().toString();
        const QString expected = bobSelected ? bobKey.right(16) : QString();
        if (bobSelected)
            QCOMPARE(dialog.selectedKeyId(), expected);
        else
            QCOMPARE(dialog.selectedKeyId().right(8), firstRow);
        if (QTest::currentDataTag() == QLatin1String("long id"))
            dialog.grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/pgp-key-dialog.png"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Accepting takes over the selected row as the dialog's result, whether it was the default
        // key or the fallback.
        QCOMPARE(dialog.keyId(), dialog.selectedKeyId());
    }

    void keyDialogFilterKeepsMatchingRows()
    {
        PGPKeyDlg dialog(PGPUtil::AllKeys, QString());
        QSignalSpy listed(&dialog, &PGPKeyDlg::keysListed);
        dialog.show();
        QVERIFY(listed.wait(30000));
        auto *filter = dialog.findChild<QLineEdit *>(QStringLiteral("le_filter"));
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("lv_keys"));
        QVERIFY(filter && view);
        // Secret keys first, then the public ones.
        QCOMPARE(view->model()->rowCount(), 4);
        // Upper case shows that the filter ignores case. Bob's secret and public key both match,
        // which leaves two of the four rows.
        QTest::keyClicks(filter, QStringLiteral("BOB@"));
        QCOMPARE(view->model()->rowCount(), 2);
        // The key goes to the filter field but moves the selection in the list to its last row, so
        // a user can choose a key without leaving the field.
        QTest::keyClick(filter, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), 1);
        QCOMPARE(dialog.selectedKeyId(), bobKey.right(16));
        // Typed behind the text already there, so the filter is now "BOB@nobody" and matches
        // nothing.
        QTest::keyClicks(filter, QStringLiteral("nobody"));
        QCOMPARE(view->model()->rowCount(), 0);
    }

    void keyDialogOpensAtOnceAndFillsWhenGpgAnswers()
    {
        // Closed before the dialog exists, so its listing is certain to be held and the loading
        // state can be checked without a race.
        useGatedGpg(false);
        PGPKeyDlg dialog(PGPUtil::PublicKeys, bobKey.right(16));
        QSignalSpy listed(&dialog, &PGPKeyDlg::keysListed);
        dialog.show();
        auto *status = dialog.findChild<QLabel *>(QStringLiteral("lb_status"));
        auto *filter = dialog.findChild<QLineEdit *>(QStringLiteral("le_filter"));
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("lv_keys"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(status && filter && view && buttons);
        QVERIFY(dialog.isLoading());
        QCOMPARE(status->text(), QStringLiteral("Loading keys…"));
        QVERIFY(!buttons->button(QDialogButtonBox::Ok)->isEnabled());
        // The window is up and takes typing while gpg still waits.
        QVERIFY(eventLoopTurns());
        // The filter is typed while there are no rows yet. It has to be applied when they arrive,
        // which is why one row and not two is expected further down.
        QTest::keyClicks(filter, QStringLiteral("bob"));
        QCOMPARE(filter->text(), QStringLiteral("bob"));
        dialog.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral("."))
            + QStringLiteral("/pgp-key-dialog-loading.png"));
        // Shows that no gpg run had finished up to here, so the checks above really saw the
        // waiting state and not a quick answer.
        QCOMPARE(endedRuns(), 0);

        setGateOpen(true);
        QVERIFY(listed.wait(30000));
        QVERIFY(!dialog.isLoading());
        QVERIFY(status->isHidden());
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(dialog.selectedKeyId(), bobKey.right(16));
        QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    }

    void keyDialogShowsWhyNoKeysCame_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("shown");
        // An empty script means that no file is written and the path stays one that does not
        // exist. The other rows become small shell scripts that fail with an error text or list
        // nothing.
        QTest::newRow("missing program") << QByteArray() << QStringLiteral("Can't start /nonexistent/gpg");
        QTest::newRow("gpg fails") << QByteArray("echo 'gpg: keyring unreadable' >&2\nexit 2\n")
                                   << QStringLiteral("The keys could not be listed: gpg: keyring unreadable");
        QTest::newRow("no keys") << QByteArray("exit 0\n") << QStringLiteral("No keys found.");
    }

    void keyDialogShowsWhyNoKeysCame()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, shown);
        QString program = QStringLiteral("/nonexistent/gpg");
        if (!script.isEmpty()) {
            // The row's tag becomes the file name, "gpg fails" giving "gpg-fails". Different paths
            // matter because a program path is checked when it is first seen.
            program = gateDir.filePath(
                QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        GpgProcess::setProgramPath(program);
        PGPKeyDlg dialog(PGPUtil::AllKeys, QString());
        QSignalSpy listed(&dialog, &PGPKeyDlg::keysListed);
        dialog.show();
        QVERIFY(listed.wait(30000));
        // Put back as soon as the listing is over. The checks below return at the first failure,
        // and cleanup() resets the path just for a gated gpg.
        GpgProcess::setProgramPath(QString());
        auto *status = dialog.findChild<QLabel *>(QStringLiteral("lb_status"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(status && buttons);
        QVERIFY(status->isVisible());
        QVERIFY2(status->text().contains(shown), qPrintable(status->text()));
        // OK must stay disabled in all three cases, as there is no key to choose.
        QVERIFY(!buttons->button(QDialogButtonBox::Ok)->isEnabled());
        if (QTest::currentDataTag() == QLatin1String("gpg fails"))
            dialog.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral("."))
                + QStringLiteral("/pgp-key-dialog-error.png"));
    }

    void chatSwitchFollowsTheDefault_data()
    {
        QTest::addColumn<bool>("enabledByDefault");
        QTest::newRow("off by default") << false;
        QTest::newRow("on by default") << true;
    }

    void chatSwitchFollowsTheDefault()
    {
        QFETCH(bool, enabledByDefault);
        const QString option = QStringLiteral("options.pgp.enabled-by-default");
        KivOptions::instance()->setOption(option, enabledByDefault);
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("alice"));
        record.id = QStringLiteral("id-switch");
        // A disabled account is enough here, as the switch is a matter of settings and needs no
        // connection.
        record.enabled = false;
        auto *account = new KivAccount(record, contactList);
        const XMPP::Jid peer(QStringLiteral("peer@example.org/desk"));
        QCOMPARE(account->chatEncryptionWanted(peer), enabledByDefault);
        account->setChatEncryptionWanted(peer, true);
        // Set twice on purpose: if the chat were stored twice, switching it off once would leave
        // an entry behind and the check for an empty list below would fail.
        account->setChatEncryptionWanted(peer, true);
        // The switch was set for the address with the resource "desk" and is read without one, so
        // it belongs to the bare address.
        QVERIFY(account->chatEncryptionWanted(XMPP::Jid(QStringLiteral("peer@example.org"))));
        account->setChatEncryptionWanted(peer, false);
        QVERIFY(!account->chatEncryptionWanted(peer));
        const UserAccount stored = account->storedSettings();
        QVERIFY(stored.pgpEnabledChats.isEmpty());
        // Just deviations from the default are stored. With the default off, a chat switched off
        // needs no entry; with the default on, it is listed by its bare address.
        QCOMPARE(stored.pgpDisabledChats, enabledByDefault ? QStringList { peer.bare() } : QStringList());
        // The options object is shared by the whole program, so the value has to go back for the
        // tests that follow.
        KivOptions::instance()->setOption(option, false);
    }

    void keyBindingsComeBackWithTheSettingsRecord()
    {
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("alice"));
        record.id = QStringLiteral("id-bindings");
        record.enabled = false;
        const XMPP::Jid peer(QStringLiteral("peer@example.org"));
        record.roster.append(XMPP::RosterItem(peer));
        record.pgpKeyBindings.set(peer.full(), bobKey.right(16));
        auto *account = new KivAccount(record, contactList);
        // The constructor has carried the binding from the record over to the contact entry. The
        // contact has to be in the record's roster for that entry to exist.
        QCOMPARE(account->find(peer)->publicKeyID(), bobKey.right(16));
        QVERIFY(account->checkContactKey(peer));

        // Has to clear both places, the entry in the contact list and the stored binding;
        // otherwise the key would come back with the next load.
        account->actionUnassignPgpKey(peer);
        QVERIFY(account->find(peer)->publicKeyID().isEmpty());
        QVERIFY(account->userAccount().pgpKeyBindings.isEmpty());
        // A changed entry is announced, as the account's own changes are.
        account->find(peer)->setPublicKeyID(aliceKey.right(16));
        account->notifyContactUpdate(*account->find(peer));
        QCOMPARE(account->userAccount().pgpKeyBindings.get(peer.full()), aliceKey.right(16));
    }

    void signedPresenceBindsItsKeyOnlyWhenConfirmed_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("user confirms") << true;
        QTest::newRow("user declines") << false;
    }

    void signedPresenceBindsItsKeyOnlyWhenConfirmed()
    {
        QFETCH(bool, confirm);
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->setPrompts(&prompts);
        prompts.bind = confirm;
        // The umlaut makes the UTF-8 bytes differ from a Latin-1 form, so the check fails if the
        // receiver verifies the text in another encoding.
        const QString status = QStringLiteral("Signed by Bob ü");
        sendSignedPresence(bob, status, detachedSignature(bobKey, status));
        // gpg checks the signature after the presence has arrived, so seeing the resource is not
        // enough; the wait goes on until it has a key id.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const ContactResource *resource = resourceOf(alice, bob);
                return resource && !resource->publicKeyID().isEmpty();
            },
            20000));
        const ContactResource *resource = resourceOf(alice, bob);
        QCOMPARE(resource->publicKeyID(), bobKey.right(16));
        QCOMPARE(resource->pgpVerifyStatus(), 0);
        QVERIFY(resource->sigTimestamp().isValid());
        QCOMPARE(prompts.offers,
            QStringList { QStringLiteral("%1 %2 Bob <bob@example.org>").arg(bob->jid().bare(), bobKey.right(16)) });
        // Two ids are kept apart: the resource's tells which key signed its presence and is set in
        // either case, while the contact's is the bound key used for encryption and changes only
        // when the user agrees.
        QCOMPARE(alice->find(XMPP::Jid(bob->jid().bare()))->publicKeyID(), confirm ? bobKey.right(16) : QString());

        // The same key again: a bound key is not offered, a declined one not twice.
        // A state no run leaves behind, so that the wait below sees this run's end.
        UserListItem *entry = alice->find(XMPP::Jid(bob->jid().bare()));
        entry->userResourceList().find(bob->client()->jid().resource())->setPGPVerifyStatus(-2);
        const QString next = QStringLiteral("Still Bob");
        sendSignedPresence(bob, next, detachedSignature(bobKey, next));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const ContactResource *again = resourceOf(alice, bob);
                return again && again->status().status() == next && again->pgpVerifyStatus() == 0;
            },
            20000));
        QCOMPARE(prompts.offers.size(), 1);
    }

    void badSignatureIsNotTaken_data()
    {
        QTest::addColumn<QString>("signedText");
        QTest::addColumn<QString>("signature");
        // An empty signature column tells the test to sign signedText with bob's key. That
        // signature is genuine but belongs to a text other than the status sent along with it.
        QTest::newRow("other text signed") << QStringLiteral("Something else") << QString();
        QTest::newRow("not a signature") << QString() << QStringLiteral("iQEzBAABCAAdFiEE");
    }

    void badSignatureIsNotTaken()
    {
        QFETCH(QString, signedText);
        QFETCH(QString, signature);
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->setPrompts(&prompts);
        // With the answer set to yes, any offer would bind the key. That the contact ends up
        // without one therefore shows that no offer was made.
        prompts.bind = true;
        if (signature.isEmpty())
            signature = detachedSignature(bobKey, signedText);
        sendSignedPresence(bob, QStringLiteral("Shown status"), signature);
        const bool rejected = KivoraTest::waitUntil(
            [&] {
                const ContactResource *resource = resourceOf(alice, bob);
                return resource && resource->status().status() == QLatin1String("Shown status")
                    && resource->pgpVerifyStatus() == -1;
            },
            20000);
        const ContactResource *seen = resourceOf(alice, bob);
        QVERIFY2(rejected,
            qPrintable(seen ? QStringLiteral("status \"%1\", verify status %2")
                                  .arg(seen->status().status())
                                  .arg(seen->pgpVerifyStatus())
                            : QStringLiteral("no resource of bob")));
        QVERIFY(resourceOf(alice, bob)->publicKeyID().isEmpty());
        QVERIFY(prompts.offers.isEmpty());
        QVERIFY(alice->find(XMPP::Jid(bob->jid().bare()))->publicKeyID().isEmpty());
    }

    void presenceVerificationRunsWhileTheWindowWorks()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->setPrompts(&prompts);
        useGatedGpg(true);
        // The gated program is known before the gate closes, so the verification is what waits.
        bool usable = false;
        PGPUtil::instance()->whenGpgKnown(this, [&usable](bool answer) { usable = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(usable, 30000);
        setGateOpen(false);

        // Collects each status text with the verify status shown beside it at every contact
        // update, so that a wrong pair is found at the end even if it was visible for just a
        // moment.
        QList<QPair<QString, int>> shown;
        // The connection is bound to this local object and ends with it. It is declared after
        // shown, so it goes first and the lambda cannot write to a list that is gone.
        QObject watching;
        connect(
            alice, qOverload<const UserListItem &>(&KivAccount::updateContact), &watching, [&](const UserListItem &) {
                if (const ContactResource *resource = resourceOf(alice, bob))
                    shown.append({ resource->status().status(), resource->pgpVerifyStatus() });
            });
        const auto showing = [&](const QString &status) {
            return KivoraTest::waitUntil(
                [&] {
                    const ContactResource *resource = resourceOf(alice, bob);
                    return resource && resource->status().status() == status;
                },
                20000);
        };
        sendSignedPresence(bob, QStringLiteral("first"), detachedSignature(bobKey, QStringLiteral("first")));
        QVERIFY(showing(QStringLiteral("first")));
        // -1 stands for a signature not confirmed. The new status text is shown at once with this
        // value and does not wait for gpg.
        QCOMPARE(resourceOf(alice, bob)->pgpVerifyStatus(), -1);
        QVERIFY(eventLoopTurns());
        QCOMPARE(endedRuns(QStringLiteral("--verify")), 0);

        // An unsigned presence while gpg checks the signed one: the old answer is not shown for it.
        bob->client()->send(QStringLiteral("<presence><status>second</status></presence>"));
        QVERIFY(showing(QStringLiteral("second")));
        setGateOpen(true);
        // Both accounts check it: alice for bob, and bob for his own presence.
        QTRY_COMPARE_WITH_TIMEOUT(endedRuns(QStringLiteral("--verify")), 2, 30000);

        // Two signed ones while gpg is busy: the newer one is checked, the older one never.
        setGateOpen(false);
        // This signature covers "first", not "third", and the one on "fourth" is by alice's key.
        // If a result of either were attached to the last presence, the status or the key id below
        // would be wrong.
        sendSignedPresence(bob, QStringLiteral("third"), detachedSignature(bobKey, QStringLiteral("first")));
        QVERIFY(showing(QStringLiteral("third")));
        sendSignedPresence(bob, QStringLiteral("fourth"), detachedSignature(aliceKey, QStringLiteral("fourth")));
        sendSignedPresence(bob, QStringLiteral("last"), detachedSignature(bobKey, QStringLiteral("last")));
        QVERIFY(showing(QStringLiteral("last")));
        setGateOpen(true);
        QVERIFY(KivoraTest::waitUntil([&] { return resourceOf(alice, bob)->pgpVerifyStatus() == 0; }, 30000));
        QCOMPARE(resourceOf(alice, bob)->publicKeyID(), bobKey.right(16));
        // Two checks were done before. Each of the two accounts may add one for "third", already
        // under way, and one for "last": 2 + 2 * 2 = 6. Checking "fourth" as well would bring it
        // to 8.
        QVERIFY(endedRuns(QStringLiteral("--verify")) <= 6);
        for (const auto &[status, verified] : std::as_const(shown)) {
            if (status != QLatin1String("last"))
                QVERIFY2(verified == -1, qPrintable(QStringLiteral("%1 shown as %2").arg(status).arg(verified)));
        }
        // The answer for "first" came after the unsigned presence had replaced it, so it led to no
        // offer; the one offer belongs to "last".
        QCOMPARE(prompts.offers.size(), 1);
    }

    void encryptedSendsKeepTheirOrderWhileGpgWaits()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        // Encryption takes the recipient's key from the contact entry, so it is set directly here
        // instead of going through a signed presence.
        alice->find(XMPP::Jid(bob->jid().bare()))->setPublicKeyID(bobKey.right(16));
        useGatedGpg(false);
        QSignalSpy sent(alice, &KivAccount::encryptedMessageSent);
        QList<int> ids;
        for (int n = 1; n <= 3; ++n) {
            XMPP::Message message(bob->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(QStringLiteral("Nachricht %1").arg(n));
            message.setId(QStringLiteral("ordered-%1").arg(n));
            // The call returns before gpg has done its work. An id of 0 or more means the message
            // was accepted, and the signal later repeats that id as its first argument, with
            // success as its second and an error text as its fourth.
            ids.append(alice->encryptLegacyMessage(message));
            QVERIFY(ids.last() >= 0);
        }
        QVERIFY(eventLoopTurns());
        QCOMPARE(sent.count(), 0);
        QCOMPARE(endedRuns(), 0);

        setGateOpen(true);
        // The order is checked in three places: the signals, the stanzas sent and the messages in
        // bob's queue. A message overtaking another would show up in at least one of them.
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 60000);
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(sent.at(n).at(0).toInt(), ids.at(n));
            QVERIFY2(sent.at(n).at(1).toBool(), qPrintable(sent.at(n).at(3).toString()));
        }
        const QStringList wire = outgoingOf(alice).filter(QStringLiteral("id=\"ordered-"));
        QCOMPARE(wire.size(), 3);
        for (int n = 0; n < 3; ++n)
            QVERIFY(wire.at(n).contains(QStringLiteral("id=\"ordered-%1\"").arg(n + 1)));
        QVERIFY(KivoraTest::waitUntil([&] { return queuedFrom(bob, alice).size() == 3; }, 60000));
        const QList<XMPP::Message> received = queuedFrom(bob, alice);
        for (int n = 0; n < 3; ++n)
            QCOMPARE(received.at(n).body(), QStringLiteral("Nachricht %1").arg(n + 1));
    }

    void encryptedMessageWaitsForTheFirstGpgCheck()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        // A new program: whether it works is not known until it has answered.
        useGatedGpg(false);
        QVERIFY(!PGPUtil::instance()->isGpgKnown());
        // fixtureGpg() calls the real program directly, so the test can encrypt while the gate is
        // closed. The stanza is sent raw for the same reason: alice's own encryption would be
        // stopped by the gate.
        const QString armored = QString::fromLatin1(fixtureGpg(
            { QStringLiteral("--armor"), QStringLiteral("--encrypt"), QStringLiteral("--recipient"), bobKey },
            "während der Prüfung"));
        alice->client()->send(QStringLiteral("<message type='chat' to='%1'><body>x</body>"
                                             "<x xmlns='jabber:x:encrypted'>%2</x></message>")
                                  .arg(bob->jid().full(), PGPUtil::unarmor(armored)));
        alice->client()->send(
            QStringLiteral("<message type='chat' to='%1'><body>behind it</body></message>").arg(bob->jid().full()));
        // The plain message is in the decryption queue too. It needs no gpg, but would arrive
        // before the older encrypted one if it were let through.
        QVERIFY(KivoraTest::waitUntil([&] { return bob->incomingMessages()->decryptionQueueSize() == 2; }, 20000));
        QVERIFY(queuedFrom(bob, alice).isEmpty());

        setGateOpen(true);
        QVERIFY(KivoraTest::waitUntil([&] { return queuedFrom(bob, alice).size() == 2; }, 60000));
        const QList<XMPP::Message> queued = queuedFrom(bob, alice);
        QCOMPARE(queued.at(0).body(), QStringLiteral("während der Prüfung"));
        QVERIFY(queued.at(0).wasEncrypted());
        QCOMPARE(queued.at(1).body(), QStringLiteral("behind it"));
    }

    void missingGpgLetsMessagesThroughAndRefusesToEncrypt()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        // This path cannot be started, so gpg becomes known as unusable. That differs from not
        // known yet, where messages are held back until an answer comes.
        GpgProcess::setProgramPath(QStringLiteral("/nonexistent/gpg"));
        alice->client()->send(
            QStringLiteral("<message type='chat' to='%1'><body>outer text</body>"
                           "<x xmlns='jabber:x:encrypted'>bm90IGFuIE9wZW5QR1AgbWVzc2FnZQ==</x></message>")
                .arg(bob->jid().full()));
        QVERIFY(KivoraTest::waitUntil([&] { return !queuedFrom(bob, alice).isEmpty(); }, 30000));
        // Without a usable gpg the message arrives with its readable outer body, instead of being
        // lost or staying in the queue.
        QCOMPARE(queuedFrom(bob, alice).first().body(), QStringLiteral("outer text"));
        QVERIFY(PGPUtil::instance()->isGpgKnown());
        QVERIFY(!PGPUtil::instance()->isGpgUsable());

        alice->find(XMPP::Jid(bob->jid().bare()))->setPublicKeyID(bobKey.right(16));
        XMPP::Message message(bob->jid());
        message.setBody(QStringLiteral("never sent"));
        // Bob's key was set just before, so the refusal is due to gpg and not to a missing key. -1
        // tells the caller that nothing was started and no signal is to be expected.
        QCOMPARE(alice->encryptLegacyMessage(message), -1);
        GpgProcess::setProgramPath(QString());
    }

    void encryptedSendReachesTheContactDecrypted()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->find(XMPP::Jid(bob->jid().bare()))->setPublicKeyID(bobKey.right(16));
        QSignalSpy sent(alice, &KivAccount::encryptedMessageSent);

        XMPP::Message message(bob->jid());
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("Geheimnis mit Umlaut ä"));
        message.setId(QStringLiteral("enc-1"));
        // The receipt request and the id of the corrected message travel outside the encrypted
        // part. They are set here to see that encrypting on one side and decrypting on the other
        // both keep them.
        message.setMessageReceipt(XMPP::ReceiptRequest);
        message.setReplaceId(QStringLiteral("enc-0"));
        const int id = alice->encryptLegacyMessage(message);
        QVERIFY(id >= 0);
        QVERIFY(sent.wait(30000));
        QCOMPARE(sent.first().at(0).toInt(), id);
        QVERIFY2(sent.first().at(1).toBool(), qPrintable(sent.first().at(3).toString()));

        const QStringList wire = outgoingOf(alice).filter(QStringLiteral("id=\"enc-1\""));
        QCOMPARE(wire.size(), 1);
        QVERIFY(wire.first().contains(QLatin1String("xmlns=\"jabber:x:encrypted\"")));
        // The readable body is replaced by this fixed notice for clients that cannot decrypt; the
        // checks below make sure that neither the plain text nor the armour header lines are in
        // the stanza.
        QVERIFY(wire.first().contains(
            QLatin1String("[ERROR: This message is encrypted, and you are unable to decrypt it.]")));
        QVERIFY(wire.first().contains(QLatin1String("urn:xmpp:receipts")));
        QVERIFY(wire.first().contains(QLatin1String("urn:xmpp:message-correct:0")));
        QVERIFY(!wire.first().contains(QLatin1String("Geheimnis")));
        QVERIFY(!wire.first().contains(QLatin1String("BEGIN PGP")));

        QVERIFY(KivoraTest::waitUntil([&] { return !queuedFrom(bob, alice).isEmpty(); }, 30000));
        const XMPP::Message received = queuedFrom(bob, alice).first();
        QCOMPARE(received.body(), QStringLiteral("Geheimnis mit Umlaut ä"));
        QVERIFY(received.wasEncrypted());
        QCOMPARE(received.encryptionProtocol(), QStringLiteral("Legacy OpenPGP"));
        // After decryption the encrypted payload is dropped and the plain text takes the place of
        // the notice.
        QVERIFY(received.xencrypted().isEmpty());
        QCOMPARE(received.replaceId(), QStringLiteral("enc-0"));
        QCOMPARE(received.messageReceipt(), XMPP::ReceiptRequest);

        // The sender's history keeps the plain text once, not the placeholder.
        QList<HistoryEntry> own;
        // Both accounts write to the same list, so it is narrowed to what alice herself sent.
        for (const HistoryEntry &entry : qAsConst(history)) {
            if (entry.account == alice && entry.local)
                own.append(entry);
        }
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().body, QStringLiteral("Geheimnis mit Umlaut ä"));
    }

    // Both ends remember whether the last message between them went encrypted; the
    // contact's tooltip shows the mark.
    void encryptionMarkFollowsTheLastMessage()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        UserListItem *bobAtAlice = alice->find(XMPP::Jid(bob->jid().bare()));
        bobAtAlice->setPublicKeyID(bobKey.right(16));
        // The account's address may lack a resource, and the mark is kept per resource, so the
        // client's own is used in that case.
        const QString bobResource = bob->jid().resource().isEmpty() ? bob->client()->resource() : bob->jid().resource();
        QVERIFY(!bobAtAlice->hasEncryptedResources());
        // The tooltip shows encryption marks when this option is on; without it the icon check
        // below would prove nothing.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.tooltip.pgp"), true);

        QSignalSpy sent(alice, &KivAccount::encryptedMessageSent);
        XMPP::Message message(bob->client()->jid());
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("Kivora secret"));
        QVERIFY(alice->encryptLegacyMessage(message) >= 0);
        QVERIFY(sent.wait(30000));
        QVERIFY(sent.first().at(1).toBool());
        // The sender sets the mark once the encrypted message has gone out. The receiver sets its
        // own when the message has been decrypted, which is why bob's side is checked after his
        // queue has filled.
        QVERIFY(bobAtAlice->isResourceEncrypted(bobResource));
        QVERIFY(bobAtAlice->makeTip(false, false).contains(QLatin1String("kiv/cryptoYes")));
        QVERIFY(KivoraTest::waitUntil([&] { return !queuedFrom(bob, alice).isEmpty(); }, 30000));
        const UserListItem *aliceAtBob = bob->find(XMPP::Jid(alice->jid().bare()));
        QVERIFY(aliceAtBob);
        QVERIFY(aliceAtBob->hasEncryptedResources());

        // A plain message takes the mark back on both sides.
        XMPP::Message plain(bob->client()->jid());
        plain.setType(XMPP::Message::Chat);
        plain.setBody(QStringLiteral("Kivora in the open"));
        QVERIFY(alice->dj_sendMessage(plain, false));
        QVERIFY(!bobAtAlice->hasEncryptedResources());
        // The contact is looked up again at every try, as the entry is read while events keep
        // coming in.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !bob->find(XMPP::Jid(alice->jid().bare()))->hasEncryptedResources(); }, 30000));
    }

    void badCiphertextIsAnsweredAndLaterMessagesStillCome()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        alice->client()->send(
            QStringLiteral("<message type='chat' to='%1' id='bad-1'><body>outer text</body>"
                           "<x xmlns='jabber:x:encrypted'>bm90IGFuIE9wZW5QR1AgbWVzc2FnZQ==</x></message>")
                .arg(bob->jid().full()));
        alice->client()->send(
            QStringLiteral("<message type='chat' to='%1' id='plain-1'><body>after it</body></message>")
                .arg(bob->jid().full()));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !incomingOf(alice).filter(QStringLiteral("id=\"bad-1\"")).isEmpty(); }, 30000));
        // The answer is found by the id of the message that failed, which the error stanza
        // repeats. It also returns the outer body, so the sender can see which text was not read.
        const QString error = incomingOf(alice).filter(QStringLiteral("id=\"bad-1\"")).first();
        QVERIFY2(error.contains(QLatin1String("type=\"error\"")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("type=\"modify\"")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("<not-acceptable")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("Unable to decrypt")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("outer text")), qPrintable(error));

        // The message behind it waited for the decryption and then came through alone.
        QVERIFY(KivoraTest::waitUntil([&] { return !queuedFrom(bob, alice).isEmpty(); }, 30000));
        const QList<XMPP::Message> queued = queuedFrom(bob, alice);
        // One message, not two: what could not be decrypted is answered to the sender and does not
        // appear in bob's queue.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().body(), QStringLiteral("after it"));
    }

    void messagesOfASenderStayInOrderBehindADecryption()
    {
        const auto pair = freshPair();
        KivAccount *alice = pair.first;
        KivAccount *bob = pair.second;
        QVERIFY(alice && bob);
        const QString armored = QString::fromLatin1(fixtureGpg(
            { QStringLiteral("--armor"), QStringLiteral("--encrypt"), QStringLiteral("--recipient"), bobKey },
            "first, encrypted"));
        alice->client()->send(QStringLiteral("<message type='chat' to='%1'><body>x</body>"
                                             "<x xmlns='jabber:x:encrypted'>%2</x></message>")
                                  .arg(bob->jid().full(), PGPUtil::unarmor(armored)));
        alice->client()->send(
            QStringLiteral("<message type='chat' to='%1'><body>second, plain</body></message>").arg(bob->jid().full()));
        // Decrypting takes a gpg run while the plain message is ready at once, so arrival in this
        // order shows that the second one was held. Here gpg works without a gate, at its natural
        // speed.
        QVERIFY(KivoraTest::waitUntil([&] { return queuedFrom(bob, alice).size() == 2; }, 30000));
        const QList<XMPP::Message> queued = queuedFrom(bob, alice);
        QCOMPARE(queued.at(0).body(), QStringLiteral("first, encrypted"));
        QCOMPARE(queued.at(1).body(), QStringLiteral("second, plain"));
    }
};

KIVORA_TEST(PgpServerTest)
#include "tst_pgp_server.moc"
