/*
 * Runs the gpg wrapper classes against a real gpg with throwaway key rings, and against small
 * shell scripts that play a gpg which crashes, hangs or prints fixed text. The set-up makes two
 * key pairs and points GNUPGHOME at the first ring, so the code under test picks that ring up from
 * the environment. Program path, time limits and environment variables are shared by the whole
 * process, so a test that changes one saves the old value and puts it back. Blocking helpers
 * prepare the fixture, while the transactions and the "later" calls are waited for in an event
 * loop, because their answers arrive there.
 */
#include "testregistry.h"

#include "gpgprocess.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>
#include <optional>

namespace {

// Runs gpg for the fixture itself; the code under test never blocks like this.
QByteArray runGpg(const QString &home, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    // Blocks until gpg ends and returns its standard output. A failure is only logged, so callers
    // have to judge the returned bytes themselves, as makeKey() does by looking for a fingerprint.
    QProcess gpg;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), home);
    gpg.setProcessEnvironment(environment);
    // These two options keep gpg from asking questions, which nobody could answer during a test
    // run.
    gpg.start(QStringLiteral("gpg"), QStringList { QStringLiteral("--batch"), QStringLiteral("--no-tty") } + arguments);
    gpg.write(input);
    // Marks the end of input. Without it a command that reads standard input, such as --import,
    // would wait for more until the time limit.
    gpg.closeWriteChannel();
    // waitForFinished() is also false when gpg could not be started, so that case is logged here
    // too.
    if (!gpg.waitForFinished(60000) || gpg.exitCode() != 0)
        qWarning(
            "gpg %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), gpg.readAllStandardError().constData());
    return gpg.readAllStandardOutput();
}

// Creates a key that does not expire and returns its fingerprint, or a null string if the listing
// has none. The user ID serves as the search term afterwards, so it must be unique within the
// ring.
QString makeKey(const QString &home, const QString &uid)
{
    runGpg(home,
        { QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"), uid,
            QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never") });
    const QByteArray listing = runGpg(home, { QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid });
    for (const QByteArray &line : listing.split('\n')) {
        // The first fpr record belongs to the primary key; those of subkeys follow later. Fields
        // are separated by colons and counted from 0, so "fpr:::::::::ABCD:" gives ABCD at index
        // 9. value() returns an empty array for a line that is too short, where at() would assert.
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

// gpg leaves an agent running in the background for each home directory. This ends the daemons of
// one home, so that they don't outlive the temporary directory they work in.
void killAgent(const QString &home)
{
    QProcess gpgconf;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), home);
    gpgconf.setProcessEnvironment(environment);
    gpgconf.start(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
    gpgconf.waitForFinished(10000);
}

// Writes an executable shell script and returns its path, or a null string if the file can't be
// opened. An existing script of the same name is overwritten, so tests that share the directory
// use different names unless they mean to replace one.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body);
    // Closing flushes the text and must come before the script is run: Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class GpgProcessTest : public QObject {
    Q_OBJECT

private:
    // Runs one transaction to its end and hands it back for inspection, also after a time-out, so
    // callers still have to check success(). Input, signed data and pinned fingerprint are set
    // before start(), which uses them.
    std::unique_ptr<GpgTransaction> run(GpgTransaction::Type type, const QString &key, const QString &input,
        const QByteArray &signedData = QByteArray(), const QString &pinned = QString())
    {
        auto transaction = std::make_unique<GpgTransaction>(type, key);
        transaction->setStdInString(input);
        transaction->setSignedData(signedData);
        transaction->setPinnedFingerprint(pinned);
        QSignalSpy finished(transaction.get(), &GpgTransaction::transactionFinished);
        transaction->start();
        // wait() only reacts to signals that arrive after it was called. A transaction that can't
        // even start therefore has to report its end from the event loop; a signal sent from
        // inside start() would leave this waiting for the full minute.
        if (!finished.wait(60000))
            qWarning("gpg did not finish");
        return transaction;
    }

    // Ring used by the code under test: it holds the test key pair and the public half of the peer
    // key.
    QTemporaryDir home_;
    // Separate ring for the peer, so that its secret key never gets into home_.
    QTemporaryDir peerHome_;
    QTemporaryDir scripts_;
    QString fingerprint_;
    QString peerFingerprint_;
    // Null if GNUPGHOME was not set, which differs from set but empty.
    QByteArray savedHome_;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() makes Qt Test skip all test functions of the class.
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        savedHome_ = qgetenv("GNUPGHOME");
        // The wrapper is never told a home directory; its gpg processes inherit this variable. It
        // must be set before the first of them starts, or they would use the key ring of the
        // person running the tests.
        qputenv("GNUPGHOME", home_.path().toLocal8Bit());
        fingerprint_ = makeKey(home_.path(), QStringLiteral("Kivora Test <test@example.org>"));
        QVERIFY(!fingerprint_.isEmpty());
        peerFingerprint_ = makeKey(peerHome_.path(), QStringLiteral("Peer <peer@example.org>"));
        QVERIFY(!peerFingerprint_.isEmpty());
        const QByteArray peerKey
            = runGpg(peerHome_.path(), { QStringLiteral("--armor"), QStringLiteral("--export"), peerFingerprint_ });
        // Only the public key is imported, and nothing certifies it.
        // unpinnedForeignKeyIsNotTrusted() depends on exactly this state, so don't sign the key or
        // give it owner trust here.
        runGpg(home_.path(), { QStringLiteral("--import") }, peerKey);
        GpgProcess::setProgramPath(QString());
        // Constructed after the path was cleared, so the path checked next comes from a fresh
        // search and not from an earlier setting.
        GpgProcess probe;
        QVERIFY(GpgProcess::programPath().endsWith(QLatin1String("/gpg")));
    }

    void cleanupTestCase()
    {
        // The agents have to go while their directories still exist; the QTemporaryDir members
        // delete them when the test object is destroyed.
        killAgent(home_.path());
        killAgent(peerHome_.path());
        if (savedHome_.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome_);
    }

    void encryptThenDecryptGivesTheText()
    {
        // Umlauts and line ends show that the text survives the way through UTF-8 in both
        // directions.
        const QString text = QStringLiteral("Grüße aus Kivora\nzweite Zeile\n");
        auto encrypted = run(GpgTransaction::Encrypt, fingerprint_, text);
        QVERIFY2(encrypted->success(), qPrintable(encrypted->stdErrString()));
        QVERIFY(encrypted->stdOutString().startsWith(QLatin1String("-----BEGIN PGP MESSAGE-----")));
        // A key generated in this ring has ultimate trust, so encrypting to it must work without
        // switching off gpg's trust check.
        QVERIFY(!encrypted->arguments().contains(QStringLiteral("--always-trust")));

        auto decrypted = run(GpgTransaction::Decrypt, fingerprint_, encrypted->stdOutString());
        QVERIFY2(decrypted->success(), qPrintable(decrypted->stdErrString()));
        QCOMPARE(decrypted->stdOutString(), text);
    }

    void unpinnedForeignKeyIsNotTrusted()
    {
        // gpg in batch mode refuses a recipient whose key it can't validate. The second run
        // differs only in the pinned fingerprint, so that alone must make the encryption possible.
        auto refused = run(GpgTransaction::Encrypt, peerFingerprint_, QStringLiteral("secret"));
        QVERIFY(!refused->success());
        QVERIFY(refused->stdOutString().isEmpty());

        auto pinned
            = run(GpgTransaction::Encrypt, peerFingerprint_, QStringLiteral("secret"), QByteArray(), peerFingerprint_);
        QVERIFY2(pinned->success(), qPrintable(pinned->stdErrString()));
        QVERIFY(pinned->stdOutString().startsWith(QLatin1String("-----BEGIN PGP MESSAGE-----")));
    }

    void signThenVerify()
    {
        const QString text = QStringLiteral("<presence/> status text");
        auto signature = run(GpgTransaction::Sign, fingerprint_, text);
        QVERIFY2(signature->success(), qPrintable(signature->stdErrString()));
        QVERIFY(signature->stdOutString().startsWith(QLatin1String("-----BEGIN PGP SIGNATURE-----")));

        // Built by hand instead of with run(), because the file with the signed data has to be
        // examined between start() and the end.
        auto transaction = std::make_unique<GpgTransaction>(GpgTransaction::Verify, QString());
        transaction->setStdInString(signature->stdOutString());
        transaction->setSignedData(text.toUtf8());
        bool fileGoneAtFinish = false;
        // The file must already be deleted when the signal is sent, so the check sits in a
        // directly connected slot; looking after the wait would not prove that.
        connect(transaction.get(), &GpgTransaction::transactionFinished, this, [&] {
            // The qualified call reads the real command line from QProcess, where the data file
            // comes last. The class has an arguments() of its own.
            const QString dataFile = transaction->QProcess::arguments().last();
            fileGoneAtFinish = dataFile.contains(QLatin1String("kiv.pgp.verify.")) && !QFile::exists(dataFile);
        });
        QSignalSpy finished(transaction.get(), &GpgTransaction::transactionFinished);
        transaction->start();
        const QString dataFile = transaction->QProcess::arguments().last();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        // No event loop has run since start(), so the end has not been handled and the file must
        // still be there. A missing file would pass this check with no permission bits at all; the
        // ReadOwner check after it rules that out.
        QVERIFY(!(QFile::permissions(dataFile) & others));
        QVERIFY(QFile::permissions(dataFile) & QFile::ReadOwner);
        QVERIFY(finished.wait(60000));
        QVERIFY(fileGoneAtFinish);
        QVERIFY(transaction->success());
        const GpgSignatureStatus status = GpgSignatureStatus::fromStatusText(transaction->stdOutString());
        QVERIFY(status.valid);
        QCOMPARE(status.fingerprint, fingerprint_);
        QVERIFY(status.isTrustedFor(fingerprint_));
        // A valid signature is not enough: it must come from the expected key, and having no
        // expected fingerprint must not count as a match.
        QVERIFY(!status.isTrustedFor(peerFingerprint_));
        QVERIFY(!status.isTrustedFor(QString()));

        // The same signature over different data must fail both ways, in the result of the process
        // and in the parsed status.
        auto tampered = run(GpgTransaction::Verify, QString(), signature->stdOutString(), "another text");
        QVERIFY(!tampered->success());
        QVERIFY(!GpgSignatureStatus::fromStatusText(tampered->stdOutString()).valid);
    }

    void unwritableDataFileAbortsTheCheck()
    {
        const QByteArray savedTmp = qgetenv("TMPDIR");
        // Nobody, not even root, creates files in /proc.
        qputenv("TMPDIR", "/proc");
        auto transaction = run(GpgTransaction::Verify, QString(), QStringLiteral("signature"), "data");
        // Restored before the checks, since a failing QVERIFY returns from the function at once
        // and would leave the variable changed for later tests.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
        QVERIFY(!transaction->success());
        // Without the data file there is nothing to verify, so no process may be left running, and
        // the reason has to show up in the error text.
        QCOMPARE(transaction->state(), QProcess::NotRunning);
        QVERIFY(transaction->stdOutString().isEmpty());
        QVERIFY(!transaction->stdErrString().isEmpty());
    }

    void statusLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fingerprint");
        // VALIDSIG names the signing key first and the primary key last. The "good" row expects
        // PRIMARYFPR, so the parser has to take the last field, not SUBKEYFPR.
        const QString good = QStringLiteral("[GNUPG:] GOODSIG 1122 Someone\n[GNUPG:] VALIDSIG SUBKEYFPR 2024-01-01 "
                                            "1704067200 0 4 0 22 10 00 PRIMARYFPR\n");
        // Undefined owner trust doesn't make the signature invalid; whether the key is the right
        // one is decided by comparing fingerprints.
        QTest::newRow("good") << good + QStringLiteral("[GNUPG:] TRUST_UNDEFINED 0 pgp\n") << true
                              << QStringLiteral("PRIMARYFPR");
        QTest::newRow("bad") << QStringLiteral("[GNUPG:] BADSIG 1122 Someone\n") << false << QString();
        // The expiry line follows lines that are good by themselves, so it must overrule them and
        // clear the fingerprint too.
        QTest::newRow("expired key") << good + QStringLiteral("[GNUPG:] EXPKEYSIG 1122 Someone\n") << false
                                     << QString();
        QTest::newRow("missing key") << QStringLiteral("[GNUPG:] ERRSIG 1122 22 10 00 1704067200 9\n") << false
                                     << QString();
        // Text without the "[GNUPG:]" prefix is not a status line and must not be able to pass for
        // one.
        QTest::newRow("not status lines") << QStringLiteral("VALIDSIG FAKE\n") << false << QString();
    }

    void statusLines()
    {
        QFETCH(QString, status);
        QFETCH(bool, valid);
        QFETCH(QString, fingerprint);
        const GpgSignatureStatus parsed = GpgSignatureStatus::fromStatusText(status);
        QCOMPARE(parsed.valid, valid);
        QCOMPARE(parsed.fingerprint, fingerprint);
    }

    void argumentsCarryTheKeyId()
    {
        GpgTransaction first(GpgTransaction::Sign, QStringLiteral("89ABCDEF"));
        GpgTransaction second(GpgTransaction::Decrypt, QStringLiteral("89ABCDEF"));
        // IDs are handed out in sequence, so no other transaction may be created between these
        // two.
        QCOMPARE(second.id(), first.id() + 1);
        QCOMPARE(first.arguments(),
            QStringList({ "--no-tty", "--enable-special-filenames", "--armor", "--detach-sign", "--default-key",
                "0x89ABCDEF" }));
        // The ID gets the prefix 0x: 2 + 8 characters make 10.
        QCOMPARE(second.arguments().last().size(), 10);
    }

    void infoDescribesTheProgram()
    {
        GpgProcess process;
        QString text;
        QVERIFY(process.info(text));
        QVERIFY2(text.contains(QLatin1String("--version --no-tty\ngpg (GnuPG)")), qPrintable(text));
    }

    void deletingARunningTransactionEndsItQuietly()
    {
        const QString saved = GpgProcess::programPath();
        // exec replaces the shell with sleep, so killing the process ends sleep itself and leaves
        // no orphan behind.
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("slow"), "exec sleep 60\n"));
        auto *transaction = new GpgTransaction(GpgTransaction::Decrypt, QStringLiteral("1"));
        QSignalSpy finished(transaction, &GpgTransaction::transactionFinished);
        transaction->start();
        // The program is chosen at start(), so the path can be restored while the transaction is
        // still running.
        GpgProcess::setProgramPath(saved);
        QVERIFY(transaction->waitForStarted(10000));
        // The spy outlives its sender and keeps its count, so a signal sent during destruction
        // would show up in the next line.
        delete transaction;
        QCOMPARE(finished.count(), 0);
    }

    void carriageReturnsAreRemoved()
    {
        const QString saved = GpgProcess::programPath();
        // The doubled backslashes leave the escapes to printf, which prints "one", CR, LF, "two",
        // CR, LF. Only the two CRs may disappear.
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("crlf"), "printf 'one\\r\\ntwo\\r\\n'\n"));
        auto transaction = run(GpgTransaction::Decrypt, QStringLiteral("1"), QString());
        GpgProcess::setProgramPath(saved);
        QVERIFY(transaction->success());
        QCOMPARE(transaction->stdOutString(), QStringLiteral("one\ntwo\n"));
    }

    void failedStartOrCrashIsFailure_data()
    {
        QTest::addColumn<QString>("program");
        // This path is used as it is. The other rows hold names which the test function turns into
        // scripts.
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/gpg");
        QTest::newRow("crash") << QStringLiteral("crash");
        QTest::newRow("killed after success output") << QStringLiteral("killed");
    }

    void failedStartOrCrashIsFailure()
    {
        QFETCH(QString, program);
        // In the scripts $$ is the shell's own process ID, so the program dies from a signal. The
        // "killed" one first prints what looks like a proper result: output alone must not count
        // as success.
        if (program == QLatin1String("crash"))
            program = writeScript(scripts_, program, "kill -SEGV $$\n");
        else if (program == QLatin1String("killed"))
            program = writeScript(scripts_, program, "echo '-----BEGIN PGP MESSAGE-----'\nkill -KILL $$\n");
        const QString saved = GpgProcess::programPath();
        GpgProcess::setProgramPath(program);
        auto transaction = run(GpgTransaction::Verify, QString(), QStringLiteral("x"), "data");
        QVERIFY(!transaction->success());
        GpgProcess process;
        QString text;
        QVERIFY(!process.info(text));
        GpgProcess::setProgramPath(saved);
    }

    void infoTimeOutIsFailure()
    {
        const QString saved = GpgProcess::programPath();
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("hangs"), "exec sleep 30\n"));
        // 200 ms against a script that sleeps for 30 s, so info() can return early only through
        // its time limit.
        GpgProcess::setInfoTimeout(200);
        GpgProcess process;
        QString text;
        const bool ok = process.info(text);
        GpgProcess::setInfoTimeout(30000);
        GpgProcess::setProgramPath(saved);
        QVERIFY(!ok);
        // The hanging child must be gone when info() returns, not merely abandoned.
        QCOMPARE(process.state(), QProcess::NotRunning);
    }

    void stuckCheckOrEncryptionIsKilled_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("verify") << int(GpgTransaction::Verify);
        QTest::newRow("encrypt") << int(GpgTransaction::Encrypt);
    }

    void stuckCheckOrEncryptionIsKilled()
    {
        QFETCH(int, type);
        const QString saved = GpgProcess::programPath();
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("stuck"), "exec sleep 60\n"));
        // The script sleeps for 60 s, so an end after about 200 ms can only come from the run
        // limit. The text checked below tells this case from other failures.
        GpgTransaction::setRunTimeout(200);
        auto transaction = run(GpgTransaction::Type(type), QStringLiteral("1"), QStringLiteral("x"), "data");
        GpgTransaction::setRunTimeout(30000);
        GpgProcess::setProgramPath(saved);
        QVERIFY(!transaction->success());
        QVERIFY2(transaction->stdErrString().contains(QLatin1String("did not answer in time")),
            qPrintable(transaction->stdErrString()));
    }

    void runLaterAnswersOnceOnTheEventLoop_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("succeeded");
        // "ended" means that the program ran to an exit of its own, whatever the code: exit code 2
        // gives ended but not succeeded, while a failed start or a time-out gives neither.
        QTest::addColumn<bool>("ended");
        // Output and error are compared as parts of the real text, so a row without an expected
        // text makes no demand there.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("real gpg") << QString() << 30000 << true << true << QStringLiteral("gpg (GnuPG)") << QString();
        QTest::newRow("error exit") << QStringLiteral("fails") << 30000 << false << true << QString()
                                    << QStringLiteral("gpg: keyring unreadable");
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/gpg") << 30000 << false << false << QString()
                                         << QStringLiteral("Can't start /nonexistent/gpg");
        QTest::newRow("no program found") << QStringLiteral("none") << 30000 << false << false << QString()
                                          << QStringLiteral("GnuPG program not found");
        QTest::newRow("never answers") << QStringLiteral("hangs") << 200 << false << false << QString()
                                       << QStringLiteral("did not answer in time");
    }

    void runLaterAnswersOnceOnTheEventLoop()
    {
        QFETCH(QString, program);
        QFETCH(int, timeoutMs);
        QFETCH(bool, succeeded);
        QFETCH(bool, ended);
        QFETCH(QString, output);
        QFETCH(QString, error);
        if (program == QLatin1String("fails"))
            program = writeScript(scripts_, program, "echo 'gpg: keyring unreadable' >&2\nexit 2\n");
        else if (program == QLatin1String("hangs"))
            program = writeScript(scripts_, program, "exec sleep 30\n");
        const QString saved = GpgProcess::programPath();
        const QByteArray savedPath = qgetenv("PATH");
        // The path has to be cleared as well as PATH, or the program found earlier would still be
        // used.
        if (program == QLatin1String("none")) {
            // Nothing on PATH: the search finds no program at all.
            qputenv("PATH", QFile::encodeName(scripts_.filePath(QStringLiteral("empty"))));
            GpgProcess::setProgramPath(QString());
        } else if (!program.isEmpty()) {
            GpgProcess::setProgramPath(program);
        }
        QObject owner;
        QList<GpgRunResult> answers;
        GpgProcess::runLater(
            &owner, { QStringLiteral("--version") }, [&](const GpgRunResult &result) { answers.append(result); },
            timeoutMs);
        // Both settings are restored before the event loop runs, so runLater() must have settled
        // on its program during the call.
        qputenv("PATH", savedPath);
        GpgProcess::setProgramPath(saved);
        // Even if there is no program to start, the callback must not run inside runLater();
        // callers can rely on their own code finishing first.
        QVERIFY(answers.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
        QCOMPARE(answers.first().succeeded, succeeded);
        QCOMPARE(answers.first().ended, ended);
        QVERIFY2(answers.first().output.contains(output), qPrintable(answers.first().output));
        QVERIFY2(answers.first().error.contains(error), qPrintable(answers.first().error));
        // The process is a child of the owner. It may already be deleted or still exist, but it
        // must not be running once the answer is out.
        QVERIFY(owner.findChildren<GpgProcess *>().isEmpty()
            || owner.findChildren<GpgProcess *>().first()->state() == QProcess::NotRunning);
    }

    void runLaterEndsUnansweredWithItsOwner()
    {
        const QString saved = GpgProcess::programPath();
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("slow-owner"), "exec sleep 60\n"));
        auto *owner = new QObject;
        bool answered = false;
        GpgProcess::runLater(owner, {}, [&](const GpgRunResult &) { answered = true; });
        GpgProcess::setProgramPath(saved);
        auto *gpg = owner->findChild<GpgProcess *>();
        // Waiting for the start makes sure that the owner is deleted with a live process;
        // otherwise the test could pass without testing anything.
        QVERIFY(gpg && gpg->waitForStarted(10000));
        // QProcess prints this warning when it is destroyed while its program runs. Turning it
        // into a failure demands that the program is ended before that point.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Destroyed while process")));
        delete owner;
        // Gives a queued callback the chance to run, so that a late answer would be noticed.
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }

    void infoLaterTellsWhetherGpgIsUsable()
    {
        QObject owner;
        // The optional keeps "no answer yet" apart from the answer "not usable".
        std::optional<QPair<bool, QString>> answer;
        GpgProcess::infoLater(&owner, [&](bool usable, const QString &text) { answer = qMakePair(usable, text); });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QVERIFY(answer->first);
        QVERIFY2(answer->second.contains(QLatin1String("--version --no-tty\ngpg (GnuPG)")), qPrintable(answer->second));

        const QString saved = GpgProcess::programPath();
        GpgProcess::setProgramPath(QStringLiteral("/nonexistent/gpg"));
        // Without the reset the next wait would succeed at once with the first answer.
        answer.reset();
        GpgProcess::infoLater(&owner, [&](bool usable, const QString &text) { answer = qMakePair(usable, text); });
        GpgProcess::setProgramPath(saved);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QVERIFY(!answer->first);
        QVERIFY2(answer->second.startsWith(QLatin1String("Can't start /nonexistent/gpg")), qPrintable(answer->second));
    }

    void infoWithoutProgram()
    {
        const QString saved = GpgProcess::programPath();
        GpgProcess process;
        // The path is cleared after the object was made, so info() finds none set. It must report
        // that and not search again, although gpg is on PATH.
        GpgProcess::setProgramPath(QString());
        QString text;
        QVERIFY(!process.info(text));
        QCOMPARE(text, QStringLiteral("GnuPG program not found"));
        GpgProcess::setProgramPath(saved);
    }

    // PATH is searched in order, once per directory; relative entries are never tried.
    void programIsFoundOnAbsolutePathEntries()
    {
        // The using declaration makes a protected static function of the base callable here; no
        // Finder object is needed.
        struct Finder : GpgProcess {
            using GpgProcess::findProgram;
        };
        const QString found = writeScript(scripts_, QStringLiteral("gpg"), "exit 0\n");
        QTemporaryDir relative(QDir::currentPath() + QStringLiteral("/relXXXXXX"));
        // The copy keeps the executable bit, so the relative entry offers a gpg that could be
        // chosen.
        QVERIFY(QFile::copy(found, relative.filePath(QStringLiteral("gpg"))));
        const QString relativeName = QDir::current().relativeFilePath(relative.path());
        const QByteArray savedPath = qgetenv("PATH");
        // Gives "relAbc::/scripts:/scripts:/usr/bin", for example: a relative entry, an empty one,
        // which conventionally means the current directory, the script directory twice, and a
        // usual place of the real gpg. The script must win over what stands before and after it.
        qputenv("PATH",
            QFile::encodeName(relativeName + QStringLiteral("::") + scripts_.path() + QLatin1Char(':') + scripts_.path()
                + QStringLiteral(":/usr/bin")));
        const QString chosen = Finder::findProgram();
        qputenv("PATH", savedPath);
        QCOMPARE(chosen, found);
    }

    // Input goes to gpg's standard input, and the answer still comes once, from the event loop.
    void runLaterFeedsTheInput()
    {
        const QString saved = GpgProcess::programPath();
        // cat ends only when its input is closed, so an answer shows that runLater() both wrote
        // the input and closed the channel.
        GpgProcess::setProgramPath(writeScript(scripts_, QStringLiteral("echoing"), "cat\n"));
        QObject owner;
        std::optional<GpgRunResult> answer;
        GpgProcess::runLater(&owner, {}, QByteArrayLiteral("Kivora \xc3\xa9"),
            [&answer](const GpgRunResult &result) { answer = result; });
        QVERIFY(!answer);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        GpgProcess::setProgramPath(saved);
        QVERIFY(answer->succeeded);
        // The bytes c3 a9 are the UTF-8 form of U+00E9, so the output must be decoded as UTF-8;
        // Latin-1 would give two characters.
        QCOMPARE(answer->output, QStringLiteral("Kivora \u00e9"));
    }
};

// The moc file has to be included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
KIVORA_TEST(GpgProcessTest)
#include "tst_gpgprocess.moc"
