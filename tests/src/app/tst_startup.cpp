/*
 * Checks how the program starts: what it makes of its command line, how a URI travels as an
 * argument, which copy holds a profile, and whether start-up opens a profile or asks for one. Most
 * tests are a table of rows plus a body that runs once for each row. The lock tests put the
 * running copy and the caller in one process and one thread, so a request gets handled while a
 * wait turns the event loop. The runtime folder, GNUPGHOME, the profiles and the active profile
 * name are state of the whole process, so tests point them at their own folders or reset them
 * before use.
 */
#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"

#include "activeprofiles.h"
#include "kivapplication.h"
#include "kivcli.h"
#include "kivmain.h"
#include "profiles.h"
#include "programdirs.h"
#include "singleinstancelock.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs before anything asks for the runtime folder.
const QString startupBase = [] {
    // Initializers at namespace scope run before main, so the variable is set for the whole
    // process before the first test creates a lock.
    const QString dir = testRunDir();
    QDir().mkpath(dir + QStringLiteral("/run"));
    // mkpath leaves the mode to the umask, so it is narrowed here to 0700, which the XDG rules
    // demand of a runtime folder.
    QFile::setPermissions(dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (dir + QStringLiteral("/run")).toLocal8Bit());
    return dir;
}();

// gpg on a home folder of the test's own; its standard output.
QByteArray runGpg(const QString &home, const QStringList &arguments, bool *ok)
{
    // Blocks until gpg ends. The home folder goes into the child's environment, so this process
    // keeps its own GNUPGHOME.
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), home);
    gpg.setProcessEnvironment(env);
    // With --batch gpg asks nothing and with --yes it overwrites, so a call cannot wait for a
    // terminal.
    gpg.start(QStringLiteral("gpg"), QStringList { QStringLiteral("--batch"), QStringLiteral("--yes") } + arguments);
    *ok = gpg.waitForFinished(60000) && gpg.exitStatus() == QProcess::NormalExit && gpg.exitCode() == 0;
    // Returned on failure too, so callers have to go by ok. It is false when gpg could not start,
    // ran over 60 seconds, crashed or ended with a code other than 0.
    return gpg.readAllStandardOutput();
}

// gpg leaves an agent running for each home folder it used. The agent is found through GNUPGHOME,
// so this needs one call per home and has to come before the folder is deleted. The outcome is
// ignored, because this is only tidying up.
void stopGpgAgent(const QString &home)
{
    QProcess gpgconf;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), home);
    gpgconf.setProcessEnvironment(env);
    gpgconf.start(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("gpg-agent") });
    gpgconf.waitForFinished(10000);
}

} // namespace

// The command line, the URI hand-over encoding, the single-instance lock and the
// start-up decision.
class StartupTest : public QObject {
    Q_OBJECT

private:
    // Deletes the whole data folder, not just the profiles. A failed QVERIFY returns from this
    // helper only; the calling test goes on but is already marked as failed.
    static void clearProfiles()
    {
        QDir(testDataDir()).removeRecursively();
        QVERIFY(listProfiles().isEmpty());
    }

private slots:
    // The runtime folder lies inside this tree, so it may go only after the last test that uses a
    // lock.
    void cleanupTestCase() { QDir(startupBase).removeRecursively(); }

    // After the program's process set-up a key is trusted only as gpg itself sees it: the
    // own key is, a key imported from elsewhere that nobody signed is not.
    void openPgpKeysKeepTheTrustGpgGives()
    {
        // Declared first so that it is destroyed last: the key store objects below need QCA to be
        // initialized for as long as they live.
        QCA::Initializer crypto;
        KivApplication::setUpProcess();
        // The short path matters: gpg-agent may put its sockets into the home folder, and a Unix
        // socket path has room for only about a hundred bytes.
        QTemporaryDir home(QStringLiteral("/tmp/kivora-gpg-XXXXXX"));
        QTemporaryDir otherHome(QStringLiteral("/tmp/kivora-gpg-XXXXXX"));
        // Declared after both folders, so it runs before they are removed, also when a QVERIFY
        // returns early.
        const auto stopAgents = qScopeGuard([&] {
            stopGpgAgent(home.path());
            stopGpgAgent(otherHome.path());
        });
        // The list ends with --quick-gen-key because the user ID has to follow it directly, and
        // then keyKind with algorithm, usage and expiry. The empty passphrase given through
        // loopback lets gpg create the key without a pinentry window.
        const QStringList makeKey { QStringLiteral("--passphrase"), QString(), QStringLiteral("--pinentry-mode"),
            QStringLiteral("loopback"), QStringLiteral("--quick-gen-key") };
        const QStringList keyKind { QStringLiteral("ed25519"), QStringLiteral("default"), QStringLiteral("never") };
        bool ok = false;
        runGpg(home.path(), makeKey + QStringList { QStringLiteral("Own <own@example.org>") } + keyKind, &ok);
        QVERIFY(ok);
        // Made in the other home, so the first one never has the secret key. gpg gives ultimate
        // trust to a key it generates but not to one it imports, and the test rests on that
        // difference.
        runGpg(otherHome.path(), makeKey + QStringList { QStringLiteral("Stranger <stranger@example.org>") } + keyKind,
            &ok);
        QVERIFY(ok);
        const QString exported = home.filePath(QStringLiteral("stranger.asc"));
        runGpg(otherHome.path(),
            { QStringLiteral("--armor"), QStringLiteral("--output"), exported, QStringLiteral("--export"),
                QStringLiteral("stranger@example.org") },
            &ok);
        QVERIFY(ok);
        runGpg(home.path(), { QStringLiteral("--import"), exported }, &ok);
        QVERIFY(ok);

        // A null array means the variable was not set, an empty one that it was set to nothing.
        // The guard below needs this to either unset it or put the old value back.
        const QByteArray savedHome = qgetenv("GNUPGHOME");
        // From here on this process itself reads the keyring through the plugin, so the variable
        // has to be in place before the key store starts.
        qputenv("GNUPGHOME", QFile::encodeName(home.path()));
        const auto restoreHome = qScopeGuard([&] {
            if (savedHome.isNull())
                qunsetenv("GNUPGHOME");
            else
                qputenv("GNUPGHOME", savedHome);
        });
        QCA::KeyStoreManager manager;
        QCA::KeyStoreManager::start(QStringLiteral("qca-gnupg"));
        // Stores are looked for in the background. Without this wait the store below could be
        // asked for before it is known, and would be invalid.
        manager.waitForBusyFinished();
        QCA::KeyStore store(QStringLiteral("qca-gnupg"), &manager);
        QVERIFY(store.isValid());
        QMap<QString, bool> trusted;
        for (const QCA::KeyStoreEntry &entry : store.entryList()) {
            // Entries of other types, such as the secret half of the own key, are passed over; the
            // map holds one verdict for each public key, under its primary user ID.
            if (entry.type() == QCA::KeyStoreEntry::TypePGPPublicKey)
                trusted.insert(entry.pgpPublicKey().primaryUserId(), entry.pgpPublicKey().isTrusted());
        }
        // The fallback is false, so a missing own key fails here as well.
        QCOMPARE(trusted.value(QStringLiteral("Own <own@example.org>"), false), true);
        // Needed before the next check: a stranger's key that was never listed would also yield
        // false and pass unnoticed.
        QVERIFY(trusted.contains(QStringLiteral("Stranger <stranger@example.org>")));
        QCOMPARE(trusted.value(QStringLiteral("Stranger <stranger@example.org>")), false);
    }

    // Spaces, hyphens, quotes, control bytes and bytes above 0x7f become \x and two lower-case hex
    // digits, while a backslash is doubled. The work is done on bytes, not characters: ü in UTF-8
    // is c3 bc and gives two escapes. Characters such as : @ ? ; and = stay as they are.
    void encodesUriArgument_data()
    {
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("space") << QByteArray("x y") << QByteArray("x\\x20y");
        QTest::newRow("hyphen and quote") << QByteArray("a-\"b") << QByteArray("a\\x2d\\x22b");
        QTest::newRow("backslash doubled") << QByteArray("a\\b") << QByteArray("a\\\\b");
        QTest::newRow("controls and 8-bit") << QByteArray("\x01\x7f\xc3\xbc") << QByteArray("\\x01\\x7f\\xc3\\xbc");
        QTest::newRow("plain uri") << QByteArray("xmpp:a@b.c?message;body=hi")
                                   << QByteArray("xmpp:a@b.c?message;body=hi");
    }

    void encodesUriArgument()
    {
        QFETCH(QByteArray, uri);
        QFETCH(QByteArray, encoded);
        QCOMPARE(encodeUriArgument(uri), encoded);
        // The encoded form is plain ASCII, so fromLatin1 loses nothing. The decoded text goes back
        // through the local encoding to be compared byte for byte.
        QCOMPARE(decodeEncodedUri(QString::fromLatin1(encoded)).toLocal8Bit(), uri);
    }

    // The second row looks like an option and mixes hyphens, spaces, quotes and a backslash, so it
    // would change the command line if it were passed on unencoded.
    void roundTripsUrisExactly_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::newRow("non-ascii") << QStringLiteral("xmpp:jürgen@bücher.example?message;body=grüße — 你好");
        QTest::newRow("option-like") << QStringLiteral("--profile=evil -x \"q\" \\ end");
        QTest::newRow("tabs and newlines") << QStringLiteral("xmpp:a@b?message;body=line1\nline2\tend");
    }

    void roundTripsUrisExactly()
    {
        QFETCH(QString, uri);
        const QByteArray encoded = encodeUriArgument(uri.toLocal8Bit());
        // Nothing in the argument may start or split an option.
        QVERIFY(!encoded.contains('-'));
        QVERIFY(!encoded.contains(' '));
        QCOMPARE(decodeEncodedUri(QString::fromLatin1(encoded)), uri);
    }

    // Damaged input still decodes, without an error; only the broken escape is lost. With fewer
    // than two characters after \x just those two characters go, so a\x4 gives a4. With two that
    // are not hex digits all four go, so a\xzz gives a.
    void decodesMalformedEscapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("short hex") << QStringLiteral("a\\x4") << QStringLiteral("a4");
        QTest::newRow("unknown escape") << QStringLiteral("a\\q") << QStringLiteral("a");
        QTest::newRow("bad hex") << QStringLiteral("a\\xzz") << QStringLiteral("a");
        QTest::newRow("trailing backslash") << QStringLiteral("ab\\") << QStringLiteral("ab");
    }

    void decodesMalformedEscapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(decodeEncodedUri(text), decoded);
    }

    void relaunchPassesTheUriLastAndEncoded()
    {
        // The URI turns into one --encuri argument after the others, already escaped. An empty URI
        // adds no argument at all, as the second check shows.
        QCOMPARE(relaunchArguments({ QStringLiteral("--profile=work") }, "x y"),
            QStringList({ QStringLiteral("--profile=work"), QStringLiteral("--encuri=x\\x20y") }));
        QCOMPARE(relaunchArguments({ QStringLiteral("--profile=work") }, QByteArray()),
            QStringList({ QStringLiteral("--profile=work") }));
    }

    // The leading column counts the arguments before the URI, including the program name: for
    // --profile=a, --uri=x y, --quit it is 2. A bare xmpp: argument counts as the URI only in
    // first place. After --quit it stops nothing, so all 3 arguments are leading.
    void uriStopsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("leading");
        QTest::newRow("uri option") << QStringList { "--profile=a", "--uri=x y", "--quit" } << "x y" << 2;
        QTest::newRow("first xmpp argument") << QStringList { "xmpp:a@b?x", "--quit" } << "xmpp:a@b?x" << 1;
        QTest::newRow("later xmpp argument") << QStringList { "--quit", "xmpp:a@b?x" } << QString() << 3;
    }

    void uriStopsTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, uri);
        QFETCH(int, leading);
        // Owns the bytes that argv points into, so it has to be filled before the pointers are
        // taken and stay unchanged until parse is done. It starts with the program name, as a real
        // argv does.
        QList<QByteArray> storage { "kivora" };
        for (const QString &argument : arguments)
            storage.append(argument.toLocal8Bit());
        QList<char *> argv;
        for (QByteArray &argument : storage)
            argv.append(argument.data());
        int leadingCount = -1;
        const auto parsed = KivCli().parse(int(argv.size()), argv.data(), { "uri" }, &leadingCount);
        QCOMPARE(QString::fromLocal8Bit(parsed.value("uri")), uri);
        // Every row has --quit in it. It may show up only when no URI was found, since whatever
        // follows a URI must not be read as an option.
        QCOMPARE(parsed.contains("quit"), uri.isEmpty());
        QCOMPARE(leadingCount, leading);
    }

    void usageLineKeepsTheStatusPairTogether()
    {
        const QString text = KivCli().usageText(78);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The first two words of the text. Continuation lines are indented by their length plus
        // one, so that the options line up: a head of 13 characters calls for 14 spaces and then a
        // bracket.
        const QString head = lines.first().section(QLatin1Char(' '), 0, 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Usage: ")), qPrintable(text));
        int usageLines = 0;
        // The usage block ends at the first empty line, which the text has to contain; the option
        // list after it is not held to the width here.
        while (!lines.at(usageLines).isEmpty())
            ++usageLines;
        QVERIFY2(usageLines >= 2, qPrintable(text));
        for (int i = 0; i < usageLines; ++i) {
            QVERIFY2(lines.at(i).length() <= 78, qPrintable(lines.at(i)));
            if (i > 0)
                QVERIFY(lines.at(i).startsWith(QString(head.length() + 1, QLatin1Char(' ')) + QLatin1Char('[')));
        }
        QVERIFY(!text.contains(QLatin1Char('\t')));
        // The search covers the text with its line breaks, so it matches only if the wrapping did
        // not split the nested pair.
        QVERIFY(text.contains(QStringLiteral("[--status=STATUS [--status-message=MSG]]")));
        QVERIFY(text.indexOf(QStringLiteral("Options:\n")) < text.indexOf(QStringLiteral("--choose-profile ")));
    }

    void pluginPathsAreDistinctExistingFolders()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString missing = first.path() + QStringLiteral("/missing");
        // Five entries that should leave two: a good folder, an empty one, a missing one, a second
        // folder spelled with a trailing dot, and the first again by way of its parent. Only
        // canonical paths reveal the last as a duplicate.
        const QString value = QStringList { first.path(), QString(), missing, second.path() + QStringLiteral("/."),
            first.path() + QStringLiteral("/../") + QFileInfo(first.path()).fileName() }
                                  .join(QLatin1Char(':'));
        const QByteArray saved = qgetenv("QT_PLUGIN_PATH");
        qputenv("QT_PLUGIN_PATH", value.toLocal8Bit());
        const QStringList paths = pluginPathsFromEnvironment();
        // Comes before the comparison, because a failing QCOMPARE returns at once and would leave
        // the test's folders in the variable.
        qputenv("QT_PLUGIN_PATH", saved);
        QCOMPARE(paths,
            QStringList({ QFileInfo(first.path()).canonicalFilePath(), QFileInfo(second.path()).canonicalFilePath() }));
    }

    // On the wire each word ends with a zero byte, so an empty last word is told from a missing
    // one. The sizes are spelled out because a literal would otherwise end at its first zero:
    // setStatus, away and brb take 10 + 5 + 4 = 19 bytes.
    void decodesCommands_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("status with message")
            << QByteArray("setStatus\0away\0brb\0", 19) << QStringList { "setStatus", "away", "brb" };
        QTest::newRow("status, empty message")
            << QByteArray("setStatus\0away\0\0", 16) << QStringList { "setStatus", "away", "" };
        QTest::newRow("no final zero") << QByteArray("quit", 4) << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("utf-8") << QByteArray("openUri\0xmpp:j\xc3\xbcrgen@b\0", 23)
                               << QStringList { "openUri", QStringLiteral("xmpp:jürgen@b") };
    }

    void decodesCommands()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, words);
        QCOMPARE(ActiveProfiles::decodeCommand(data), words);
        // Rejected data decodes to an empty list, from which the original bytes cannot be rebuilt,
        // so only the valid rows are encoded back.
        if (!words.isEmpty())
            QCOMPARE(ActiveProfiles::encodeCommand(words), data);
    }

    void profileIsHeldOnce()
    {
        // Two locks with one scope stand for two copies of the program, so the lock has to shut
        // out a second holder even within a process. The third has another scope and may hold the
        // same profile name at the same time.
        SingleInstanceLock first(QStringLiteral("scope"));
        SingleInstanceLock second(QStringLiteral("scope"));
        SingleInstanceLock otherInstall(QStringLiteral("other scope"));
        QVERIFY(!second.isHeld(QStringLiteral("work")));
        QVERIFY(first.claim(QStringLiteral("work")));
        // Claiming what one already holds succeeds and changes nothing for the others.
        QVERIFY(first.claim(QStringLiteral("work")));
        QVERIFY(second.isHeld(QStringLiteral("work")));
        QVERIFY(!second.claim(QStringLiteral("work")));
        QVERIFY(otherInstall.claim(QStringLiteral("work")));
        first.release();
        QVERIFY(!second.isHeld(QStringLiteral("work")));
        QVERIFY(second.claim(QStringLiteral("work")));
        // A claim of another name hands the first one back.
        QVERIFY(second.claim(QStringLiteral("home")));
        QVERIFY(first.claim(QStringLiteral("work")));
        // An empty name gives up the held profile without taking another, so the first lock can
        // have "home" next.
        QVERIFY(second.claim(QString()));
        QVERIFY(first.claim(QStringLiteral("home")));
    }

    void runtimeFolderIsOwnerOnly()
    {
        const QString folder = SingleInstanceLock::runtimeFolder();
        // Shows that the lock follows XDG_RUNTIME_DIR as set at the top, so the tests stay clear
        // of the profiles of a program the user has running.
        QVERIFY(folder.startsWith(startupBase));
        QCOMPARE(QFileInfo(folder).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeGroup
                    | QFile::ExeOther),
            QFile::Permissions());
    }

    void staleSocketOfACrashedHolderIsReplaced()
    {
        SingleInstanceLock lock(QStringLiteral("scope"));
        // What a crashed holder leaves: the lock file (unlocked) and its socket file.
        const QString socketPath = lock.socketPath(QStringLiteral("crashed"));
        QFile lockFile(lock.lockFilePath(QStringLiteral("crashed")));
        QVERIFY(lockFile.open(QIODevice::WriteOnly));
        lockFile.close();
        // A socket file bound and never removed, as a killed process leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // The braces zero the whole structure, which also ends the path copied into it. That is
        // why the size check below asks for strictly less than the field's size.
        struct sockaddr_un address { };
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socketPath);
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // bind creates the socket file and closing the descriptor does not remove it, so the file
        // stays behind with nobody listening.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socketPath));
        // Whether a profile is held depends on the lock itself, not on these files being there.
        // The claim then has to clear the old socket away, because binding to an existing path
        // fails.
        QVERIFY(!lock.isHeld(QStringLiteral("crashed")));
        QVERIFY(lock.claim(QStringLiteral("crashed")));

        QSignalSpy received(&lock, &SingleInstanceLock::requestReceived);
        QLocalSocket client;
        client.connectToServer(socketPath);
        QVERIFY(client.waitForConnected(5000));
        // A request is a length in four bytes, highest first, followed by that many bytes of data:
        // here 2 and "hi", 6 bytes in all. The holder answers with the single byte 1, checked
        // below.
        client.write(QByteArray("\0\0\0\2hi", 6));
        QVERIFY(received.wait(5000));
        QCOMPARE(received.first().first().toByteArray(), QByteArray("hi"));
        QVERIFY(KivoraTest::waitUntil([&] { return client.bytesAvailable() > 0; }));
        QCOMPARE(client.read(1), QByteArray("\1"));
    }

    void oversizedRequestIsDropped()
    {
        SingleInstanceLock lock(QStringLiteral("scope"));
        QVERIFY(lock.claim(QStringLiteral("big")));
        QSignalSpy received(&lock, &SingleInstanceLock::requestReceived);
        QLocalSocket client;
        client.connectToServer(lock.socketPath(QStringLiteral("big")));
        QVERIFY(client.waitForConnected(5000));
        // Announces 0x7f000000 bytes, about 2 GB, and sends none of them. The holder has to hang
        // up on the length alone instead of waiting for the data or making room for it.
        client.write(QByteArray("\x7f\0\0\0", 4));
        QVERIFY(KivoraTest::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
        QCOMPARE(received.size(), 0);
    }

    // The request asks the user in a box (an address that cannot be opened) while the
    // sender gives up; the receipt then goes nowhere.
    void senderGoneWhileTheRequestIsHandled()
    {
        SingleInstanceLock lock(QStringLiteral("scope"));
        // The client does nothing after its write, so the end of the connection has to come from
        // the lock's side. The short limit brings it well before the 10 seconds after which the
        // box closes by itself.
        lock.setCallTimeout(200);
        QVERIFY(lock.claim(QStringLiteral("asking")));
        bool asked = false;
        bool connectionGone = false;
        connect(&lock, &SingleInstanceLock::requestReceived, this, [&] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Kivora"), QStringLiteral("Cannot open the address"));
            // The connection is looked up as a child of the lock. The pointer is a guarded one
            // because the object is destroyed while this handler is still running.
            const QPointer<QLocalSocket> connection = lock.findChild<QLocalSocket *>();
            QVERIFY(connection);
            connect(connection, &QObject::destroyed, &box, [&] {
                connectionGone = true;
                box.close();
            });
            // Keeps a failing test from hanging. The box takes its connection to the destroyed
            // signal with it, so connectionGone stays false and the later check fails.
            QTimer::singleShot(10000, &box, &QMessageBox::close);
            asked = true;
            // Runs a nested event loop inside the signal, so the lock deletes the connection while
            // its own code further up the stack is still handling it, and must not touch it
            // afterwards.
            box.exec();
        });
        QLocalSocket client;
        client.connectToServer(lock.socketPath(QStringLiteral("asking")));
        QVERIFY(client.waitForConnected(5000));
        client.write(QByteArray("\0\0\0\2hi", 6));
        // The handler runs inside this wait, which therefore returns only after the box has
        // closed.
        QVERIFY(KivoraTest::waitUntil([&] { return asked; }));
        QVERIFY(KivoraTest::waitUntil([&] { return connectionGone; }));
        QVERIFY(KivoraTest::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
        QCOMPARE(client.bytesAvailable(), 0);
    }

    // A running copy that takes the connection but never answers must not hang the start.
    void callToAHungHolderTimesOut()
    {
        SingleInstanceLock holder(QStringLiteral("scope"));
        QVERIFY(holder.claim(QStringLiteral("hung")));
        // The holder's event loop never runs while the sender waits: it is hung.
        SingleInstanceLock sender(QStringLiteral("scope"));
        // The system completes a connection to a listening socket even if nobody accepts it, so
        // connecting succeeds and only this limit ends the wait for an answer. The 5 seconds
        // allowed below leave room for a slow machine.
        sender.setCallTimeout(300);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!sender.send(QStringLiteral("hung"), ActiveProfiles::encodeCommand({ QStringLiteral("quit") })));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // With no holder at all the result is the same false, so callers cannot tell the two cases
        // apart by it.
        QVERIFY(!sender.send(QStringLiteral("nobody"), QByteArray("x")));
    }

    void builtInResourceTreesAreThere()
    {
        // Paths that begin with a colon name resources built into the program, so these checks do
        // not depend on the current folder.
        QVERIFY(QFile::exists(QStringLiteral(":/options/default.xml")));
        QVERIFY(QFile::exists(QStringLiteral(":/options/newprofile.xml")));
        QVERIFY(QFileInfo(QStringLiteral(":/iconsets/system/default")).isDir());
        QVERIFY(QFile::exists(QStringLiteral(":/client_icons.txt")));
        // The plain build has no web chat themes.
        QVERIFY(!QFileInfo::exists(QStringLiteral(":/themes/chatview")));
    }

    // A profile named on the command line wins over the last one used, but an unknown name leads
    // to the choice, not to another profile. The last profile opens by itself only with auto-open.
    // A single profile starts without asking, and with none at all "default" is used. When the
    // user has to choose, no profile is active yet.
    void decidesTheFirstStep_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("lastProfile");
        QTest::addColumn<bool>("autoOpen");
        QTest::addColumn<QString>("profileOption");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("active");
        const int start = int(KivMain::Step::SessionStart);
        const int choose = int(KivMain::Step::ChooseProfile);
        QTest::newRow("first run") << QStringList() << QString() << false << QString() << start << "default";
        QTest::newRow("one profile, no last")
            << QStringList { "solo" } << QString() << false << QString() << start << "solo";
        QTest::newRow("last without auto-open")
            << QStringList { "a", "b" } << "b" << false << QString() << choose << QString();
        QTest::newRow("last with auto-open") << QStringList { "a", "b" } << "b" << true << QString() << start << "b";
        QTest::newRow("two profiles") << QStringList { "a", "b" } << QString() << false << QString() << choose
                                      << QString();
        QTest::newRow("profile option") << QStringList { "a", "b" } << "b" << true << "a" << start << "a";
        QTest::newRow("missing profile option")
            << QStringList { "a", "b" } << QString() << false << "zz" << choose << QString();
    }

    void decidesTheFirstStep()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, lastProfile);
        QFETCH(bool, autoOpen);
        QFETCH(QString, profileOption);
        QFETCH(int, step);
        QFETCH(QString, active);
        clearProfiles();
        for (const QString &name : profiles)
            QVERIFY(createProfile(name));
        QDir().mkpath(QFileInfo(KivMain::homeSettingsFile()).path());
        {
            // The block matters: the settings reach the file at the latest when this object is
            // destroyed, and KivMain is to find them there. clear drops the keys of the row
            // before, so last_profile is really absent when the row has none.
            QSettings home(KivMain::homeSettingsFile(), QSettings::IniFormat);
            home.clear();
            if (!lastProfile.isEmpty())
                home.setValue(QStringLiteral("last_profile"), lastProfile);
            home.setValue(QStringLiteral("auto_open"), autoOpen);
            home.setValue(QStringLiteral("last_lang"), QStringLiteral("en"));
        }
        // The name is kept for the whole process, so without this a row that expects none would
        // see the one set by the row before.
        ProgramInfo::setActiveProfileName(QString());
        QMap<QString, QString> options;
        if (!profileOption.isEmpty())
            options.insert(QStringLiteral("profile"), profileOption);
        auto *kivMain = new KivMain(options);
        QCOMPARE(int(kivMain->decideStartup()), step);
        // Deleting it drops the scheduled step: no session or dialog opens here.
        delete kivMain;
        QCOMPARE(ProgramInfo::activeProfileName(), active);
        // On a first run it is not enough to name the default profile; it has to exist on disk by
        // now.
        if (profiles.isEmpty())
            QCOMPARE(listProfiles(), QStringList { QStringLiteral("default") });
    }
};

KIVORA_TEST(StartupTest)
#include "tst_startup.moc"
