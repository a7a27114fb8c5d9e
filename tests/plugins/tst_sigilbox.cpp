#include "testregistry.h"

#include "gpgprocess.h"
#include "modaldriver.h"
#include "plugingnupg.h"
#include "sigilbox/addkeydlg.h"
#include "sigilbox/keychooserdlg.h"
#include "sigilbox/model.h"
#include "sigilbox/options.h"
#include "sigilbox/pgphelpers.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

using namespace SigilboxNamespace;

namespace {

// gpg for the fixture itself, in the test's GNUPGHOME.
QByteArray fixtureGpg(const QStringList &arguments, const QByteArray &input = QByteArray(), bool *ok = nullptr)
{
    QProcess gpg;
    gpg.start(QStringLiteral("gpg"), QStringList { QStringLiteral("--batch"), QStringLiteral("--no-tty") } + arguments);
    gpg.write(input);
    gpg.closeWriteChannel();
    const bool finished = gpg.waitForFinished(60000) && gpg.exitCode() == 0;
    if (ok)
        *ok = finished;
    else if (!finished)
        qWarning("gpg %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), gpg.readAllStandardError().constData());
    return gpg.readAllStandardOutput();
}

QString makeKey(const QString &uid)
{
    fixtureGpg({ QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"), uid,
        QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never") });
    const QByteArray listing = fixtureGpg({ QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid });
    for (const QByteArray &line : listing.split('\n')) {
        if (line.startsWith("fpr:"))
            return QString::fromLatin1(line.split(':').value(9));
    }
    return QString();
}

bool hasKey(const QString &fingerprint)
{
    bool ok = false;
    fixtureGpg({ QStringLiteral("--list-keys"), fingerprint }, QByteArray(), &ok);
    return ok;
}

// Records every start: the arguments, LC_ALL and the standard input (appended, so the
// listings a change starts afterwards cannot wipe what the change fed). It answers the two
// listings with carriage returns, and can be told to hang or to fail.
const char recorderScript[] = R"sh(#!/bin/sh
{
    echo "RUN $(basename "$0")"
    for a in "$@"; do printf 'ARG %s\n' "$a"; done
    printf 'LC_ALL=%s\n' "${LC_ALL-unset}"
} >> "$SIGIL_RECORD/log"
case " $* " in
    *" --list-secret-keys "*) printf 'sec:u:2048:1:AAAABBBBCCCCDDDD:1600000000:::::::\r\n' ;;
    *" --list-public-keys "*) printf 'pub:u:2048:1:1111222233334444:1600000000:::::::\r\n' ;;
    *" --list-dirs homedir "*) [ -n "$SIGIL_HOMEDIR" ] && printf '%s\n' "$SIGIL_HOMEDIR" ;;
esac
if [ -n "$SIGIL_HANG" ]; then exec sleep 60; fi
cat >> "$SIGIL_RECORD/stdin"
exit "${SIGIL_EXIT:-0}"
)sh";

} // namespace

// The plug-in's GnuPG code over the GnuPG the program's plug-in host hands it, against a
// real gpg 2.2 in a private GNUPGHOME and, where only the command line matters, against a
// recording stand-in.
class SigilboxTest : public QObject {
    Q_OBJECT

private:
    PluginGnuPg gnuPg;
    QTemporaryDir home;
    QTemporaryDir recorder;
    QByteArray savedHome;
    QString realGpg;
    QString aliceKey;
    QString carolKey;

    void useRecorder()
    {
        QFile::remove(recorder.filePath(QStringLiteral("log")));
        QFile::remove(recorder.filePath(QStringLiteral("stdin")));
        GpgProcess::setProgramPath(recorder.filePath(QStringLiteral("gpg")));
    }
    QStringList recordedRuns() const
    {
        QFile log(recorder.filePath(QStringLiteral("log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QStringLiteral("RUN "), Qt::SkipEmptyParts);
    }
    static QStringList argumentsOf(const QString &run)
    {
        QStringList out;
        for (const QString &line : run.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("ARG ")))
                out.append(line.mid(4));
        }
        return out;
    }
    QByteArray recordedStdin() const
    {
        QFile in(recorder.filePath(QStringLiteral("stdin")));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(none)");
    }
    static QWidget *shown(const char *className)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits(className))
                return w;
        }
        return nullptr;
    }
    // One answer of the host, waited for on the event loop.
    struct Answer {
        bool came = false;
        GnuPgAnswer gpg;
        GnuPgAccessingHost::Done done()
        {
            return [this](const GnuPgAnswer &answer) {
                gpg = answer;
                came = true;
            };
        }
        bool wait(int ms = 20000)
        {
            return KivoraTest::waitUntil([this] { return came; }, ms);
        }
    };
    // The host's answer where gpg-agent's configuration is, waited for on the event loop.
    QString agentConfigPath()
    {
        QObject context;
        QString path;
        gnuPg.gnuPgAgentConfigPath(&context, [&path](const QString &answer) { path = answer; });
        return KivoraTest::waitUntil([&path] { return !path.isEmpty(); }, 20000) ? path : QString();
    }
    static void grab(QWidget *w, const QString &name)
    {
        w->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name);
    }

private slots:
    void initTestCase()
    {
        realGpg = QStandardPaths::findExecutable(QStringLiteral("gpg"));
        if (realGpg.isEmpty())
            QSKIP("gpg is not installed");
        QVERIFY(home.isValid() && recorder.isValid());
        savedHome = qgetenv("GNUPGHOME");
        qputenv("GNUPGHOME", QFile::encodeName(home.path()));
        qputenv("SIGIL_RECORD", QFile::encodeName(recorder.path()));
        for (const QString &name : { QStringLiteral("gpg"), QStringLiteral("gpgconf") }) {
            QFile script(recorder.filePath(name));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(recorderScript);
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        aliceKey = makeKey(QStringLiteral("Alice <alice@example.org>"));
        carolKey = makeKey(QStringLiteral("Carol Kivora (work) <carol@example.org>"));
        QCOMPARE(aliceKey.size(), 40);
        QCOMPARE(carolKey.size(), 40);
    }

    void init()
    {
        qunsetenv("SIGIL_HANG");
        qunsetenv("SIGIL_EXIT");
        gnuPg.setRunTimeout(30000);
        GpgProcess::setProgramPath(realGpg);
    }

    void cleanupTestCase()
    {
        QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
        GpgProcess::setProgramPath(QString());
        if (savedHome.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome);
    }

    void runsEachKindWithItsCommandLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("arguments");
        const QString a = QStringLiteral("--no-tty"), b = QStringLiteral("--enable-special-filenames");
        const QString key = QStringLiteral("0x0123456789ABCDEF");
        QTest::newRow("sign") << QStringLiteral("sign")
                              << QStringList { a, b, QStringLiteral("--armor"), QStringLiteral("--always-trust"),
                                     QStringLiteral("--detach-sign"), QStringLiteral("--local-user"), key };
        QTest::newRow("encrypt") << QStringLiteral("encrypt")
                                 << QStringList { a, b, QStringLiteral("--armor"), QStringLiteral("--encrypt"),
                                        QStringLiteral("--recipient"), key };
        QTest::newRow("decrypt") << QStringLiteral("decrypt")
                                 << QStringList { a, b, QStringLiteral("--armor"), QStringLiteral("--decrypt") };
        QTest::newRow("verify") << QStringLiteral("verify")
                                << QStringList { a, b, QStringLiteral("--status-fd=1"), QStringLiteral("--verify"),
                                       QStringLiteral("-") };
    }
    void runsEachKindWithItsCommandLine()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        useRecorder();
        const QString keyId = QStringLiteral("0123456789ABCDEF");
        const QString input = QStringLiteral("Online \u00e9");
        QObject context;
        Answer answer;
        if (kind == QLatin1String("sign"))
            gnuPg.signText(&context, keyId, input, answer.done());
        else if (kind == QLatin1String("encrypt"))
            gnuPg.encryptText(&context, keyId, input, answer.done());
        else if (kind == QLatin1String("decrypt"))
            gnuPg.decryptText(&context, input, answer.done());
        else
            gnuPg.verifyText(&context, input, QStringLiteral("signed text"), answer.done());
        QVERIFY(answer.wait());
        QVERIFY2(answer.gpg.succeeded, qPrintable(answer.gpg.error));
        const QStringList runs = recordedRuns();
        QCOMPARE(runs.size(), 1);
        QStringList seen = argumentsOf(runs.first());
        if (kind == QLatin1String("verify")) {
            const QString verifyFile = seen.takeLast();
            QVERIFY(verifyFile.startsWith(QDir::tempPath() + QStringLiteral("/kiv.pgp.verify.")));
            QVERIFY(!QFile::exists(verifyFile));
        }
        QCOMPARE(seen, arguments);
        QCOMPARE(recordedStdin(), input.toUtf8());
    }

    void listsSecretThenPublicKeysInOneFinish()
    {
        useRecorder();
        Model model(&gnuPg);
        QSignalSpy finished(&model, &Model::keysListUpdated);
        model.updateAllKeys();
        QVERIFY(finished.wait(10000));
        const QStringList runs = recordedRuns();
        QCOMPARE(runs.size(), 2);
        const QStringList noTty { QStringLiteral("--no-tty") };
        QCOMPARE(argumentsOf(runs.at(0)), noTty + PluginGnuPg::listingArguments(true));
        QCOMPARE(argumentsOf(runs.at(1)), noTty + PluginGnuPg::listingArguments(false));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.item(0, Model::Type)->text(), QStringLiteral("sec"));
        QCOMPARE(model.item(0, Model::ShortId)->text(), QStringLiteral("CCCCDDDD"));
        QCOMPARE(model.item(1, Model::Type)->text(), QStringLiteral("pub"));
        QCOMPARE(model.item(1, Model::ShortId)->text(), QStringLiteral("33334444"));
        QCOMPARE(finished.size(), 1);
    }

    void runsThatDidNotWorkAreFailures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("hang");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/gpg") << QByteArray() << QByteArray();
        QTest::newRow("time-out") << QStringLiteral("recorder") << QByteArray("1") << QByteArray();
        QTest::newRow("exit code 2") << QStringLiteral("recorder") << QByteArray() << QByteArray("2");
    }
    void runsThatDidNotWorkAreFailures()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, hang);
        QFETCH(QByteArray, exitCode);
        useRecorder();
        if (program != QLatin1String("recorder"))
            GpgProcess::setProgramPath(program);
        qputenv("SIGIL_HANG", hang);
        qputenv("SIGIL_EXIT", exitCode);
        gnuPg.setRunTimeout(1500);
        QObject context;
        Answer signing;
        gnuPg.signText(&context, QStringLiteral("0123456789ABCDEF"), QStringLiteral("Online"), signing.done());
        QVERIFY(signing.wait());
        QVERIFY(!signing.gpg.succeeded);
        // A listing that failed reports its end too, so no caller waits for ever, and
        // leaves what the model showed.
        Model model(&gnuPg);
        model.parseListing(QStringLiteral("pub:u:2048:1:1111222233334444:1600000000:::::::\n"));
        QSignalSpy finished(&model, &Model::keysListUpdated);
        model.updateAllKeys();
        QVERIFY(finished.wait(10000));
        QCOMPARE(model.item(0, Model::ShortId)->text(), QStringLiteral("33334444"));
    }

    void versionReportNamesProgramAndArguments()
    {
        QObject context;
        bool came = false;
        bool usable = false;
        QString message;
        const auto told = [&](bool ok, const QString &text) {
            usable = ok;
            message = text;
            came = true;
        };
        gnuPg.describeGnuPg(&context, told);
        QTRY_VERIFY_WITH_TIMEOUT(came, 20000);
        QVERIFY(usable);
        QVERIFY2(
            message.startsWith(realGpg + QStringLiteral(" --version --no-tty\ngpg (GnuPG) 2.")), qPrintable(message));
        QVERIFY(!message.contains(QLatin1Char('\r')));
        GpgProcess::setProgramPath(QStringLiteral("/nonexistent/gpg"));
        came = false;
        gnuPg.describeGnuPg(&context, told);
        QTRY_VERIFY_WITH_TIMEOUT(came, 20000);
        QVERIFY(!usable);
        QVERIFY2(message.startsWith(QStringLiteral("Can't start /nonexistent/gpg")), qPrintable(message));
    }

    // gpgconf runs beside the program, with the user's own environment.
    void reloadsAgentWithGpgconfWithoutLocaleOverride()
    {
        useRecorder();
        const QByteArray savedLocale = qgetenv("LC_ALL");
        qunsetenv("LC_ALL");
        QObject context;
        bool came = false;
        bool reloaded = false;
        const auto told = [&](bool ok) {
            reloaded = ok;
            came = true;
        };
        gnuPg.reloadGnuPgAgent(&context, told);
        QTRY_VERIFY_WITH_TIMEOUT(came, 20000);
        if (!savedLocale.isNull())
            qputenv("LC_ALL", savedLocale);
        QVERIFY(reloaded);
        const QStringList runs = recordedRuns();
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.first().startsWith(QLatin1String("gpgconf\n")));
        QCOMPARE(argumentsOf(runs.first()), (QStringList { QStringLiteral("--reload"), QStringLiteral("gpg-agent") }));
        QVERIFY2(runs.first().contains(QLatin1String("LC_ALL=unset\n")), qPrintable(runs.first()));
        qputenv("SIGIL_EXIT", "1");
        came = false;
        gnuPg.reloadGnuPgAgent(&context, told);
        QTRY_VERIFY_WITH_TIMEOUT(came, 20000);
        QVERIFY(!reloaded);
    }

    // The signed text's armor body, wrapped again, verifies over the status text.
    void signatureBodyVerifiesWithGpg()
    {
        QObject context;
        Answer signing;
        gnuPg.signText(&context, aliceKey, QStringLiteral("Away <at> lunch"), signing.done());
        QVERIFY(signing.wait());
        QVERIFY2(signing.gpg.succeeded, qPrintable(signing.gpg.error));
        const QString body = armorBody(signing.gpg.output);
        QVERIFY(!body.isEmpty());
        QVERIFY(!body.contains(QLatin1String("-----")));
        QTemporaryDir dir;
        QFile status(dir.filePath(QStringLiteral("status")));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write("Away <at> lunch");
        status.close();
        const QByteArray armor
            = "-----BEGIN PGP SIGNATURE-----\n\n" + body.toLatin1() + "\n-----END PGP SIGNATURE-----\n";
        bool ok = false;
        fixtureGpg({ QStringLiteral("--verify"), QStringLiteral("-"), status.fileName() }, armor, &ok);
        QVERIFY(ok);
        // The host's own check says the same, and names the key.
        Answer check;
        gnuPg.verifyText(&context, QString::fromLatin1(armor), QStringLiteral("Away <at> lunch"), check.done());
        QVERIFY(check.wait());
        QVERIFY2(check.gpg.output.contains(QLatin1String("[GNUPG:] VALIDSIG ")), qPrintable(check.gpg.output));
        QVERIFY(check.gpg.output.contains(aliceKey));
    }

    void stripsArmor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::newRow("header line") << QStringLiteral(
            "-----BEGIN PGP SIGNATURE-----\nComment: x\n\nAAA\nBBB\nCCC\n=ck\n"
            "-----END PGP SIGNATURE-----\n")
                                     << QStringLiteral("AAA\nBBB\nCCC\n=ck");
        QTest::newRow("no armor") << QStringLiteral("AAA\nBBB") << QStringLiteral("AAA\nBBB");
        QTest::newRow("one line") << QStringLiteral("-----BEGIN") << QStringLiteral("-----BEGIN");
        QTest::newRow("no blank line") << QStringLiteral("-----BEGIN\nAAA\n-----END")
                                       << QStringLiteral("-----BEGIN\nAAA\n-----END");
    }
    void stripsArmor()
    {
        QFETCH(QString, text);
        QFETCH(QString, body);
        QCOMPARE(armorBody(text), body);
    }

    // Every public key is found by its fingerprint, its long or short id, with its first user id.
    void keyDirectoryFindsFingerprintAndUserId()
    {
        QObject context;
        Answer listing;
        gnuPg.listKeys(&context, false, listing.done());
        QVERIFY(listing.wait());
        QVERIFY2(listing.gpg.succeeded, qPrintable(listing.gpg.error));
        KeyDirectory keys;
        keys.parse(listing.gpg.output);
        const QString formatted = keys.find(aliceKey.right(16)).fingerprint;
        QCOMPARE(formatted.size(), 50);
        QCOMPARE(QString(formatted).remove(QLatin1Char(0x20)), aliceKey);
        QCOMPARE(keys.find(aliceKey).fingerprint.mid(24, 2), QStringLiteral("  "));
        QCOMPARE(keys.find(QStringLiteral("0x") + carolKey.right(8).toLower()).userId,
            QStringLiteral("Carol Kivora (work) <carol@example.org>"));
        QVERIFY(keys.find(QStringLiteral("0000000000000000")).fingerprint.isEmpty());
        QVERIFY(formatFingerprint(QString(64, QLatin1Char('A'))).isEmpty());
    }

    void keyListShowsPairsOnceWithTheirParts()
    {
        // Carol's secret part goes, so her key is a public one only.
        fixtureGpg({ QStringLiteral("--yes"), QStringLiteral("--delete-secret-keys"), carolKey });
        Model model(&gnuPg);
        QSignalSpy updated(&model, &Model::keysListUpdated);
        model.updateAllKeys();
        QVERIFY(updated.wait(20000));
        QCOMPARE(model.columnCount(), 10);
        QCOMPARE(model.rowCount(), 2);
        QStandardItem *alice = model.item(0, Model::Type);
        QCOMPARE(alice->text(), QStringLiteral("sec"));
        QCOMPARE(model.item(0, Model::Name)->text(), QStringLiteral("Alice"));
        QCOMPARE(model.item(0, Model::Email)->text(), QStringLiteral("alice@example.org"));
        QCOMPARE(model.item(0, Model::Fingerprint)->text(), aliceKey);
        QCOMPARE(model.item(0, Model::ShortId)->text(), aliceKey.right(8));
        QCOMPARE(alice->rowCount(), 2);
        QCOMPARE(alice->child(0, Model::Type)->text(), QStringLiteral("uid"));
        QCOMPARE(alice->child(1, Model::Type)->text(), QStringLiteral("ssb"));
        QVERIFY(!alice->child(1, Model::Fingerprint)->text().isEmpty());
        QVERIFY(alice->child(1, Model::Fingerprint)->text() != aliceKey);
        QCOMPARE(alice->child(1, Model::Algorithm)->text(), QStringLiteral("ECC"));
        QCOMPARE(model.item(1, Model::Type)->text(), QStringLiteral("pub"));
        QCOMPARE(model.item(1, Model::Name)->text(), QStringLiteral("Carol Kivora"));
        QCOMPARE(model.item(1, Model::Comment)->text(), QStringLiteral("work"));
        QCOMPARE(model.item(1, Model::Email)->text(), QStringLiteral("carol@example.org"));
        QCOMPARE(model.item(1, Model::Type)->child(1, Model::Type)->text(), QStringLiteral("sub"));
    }

    void agentFileKeepsOtherLines_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("after");
        QTest::newRow("no file") << QString() << -1 << QStringLiteral("max-cache-ttl 600\ndefault-cache-ttl 600\n");
        QTest::newRow("tab") << QStringLiteral("default-cache-ttl\t1800\nmax-cache-ttl 7200\n") << 1800
                             << QStringLiteral("default-cache-ttl 600\nmax-cache-ttl 600\n");
        QTest::newRow("commented entry") << QStringLiteral("# default-cache-ttl 30\ndefault-cache-ttl 900\n") << 900
                                         << QStringLiteral("# default-cache-ttl 30\ndefault-cache-ttl 600\n");
        QTest::newRow("only commented") << QStringLiteral("# default-cache-ttl 30\n") << -1
                                        << QStringLiteral(
                                               "# default-cache-ttl 30\nmax-cache-ttl 600\ndefault-cache-ttl 600\n");
        QTest::newRow("longer names") << QStringLiteral("default-cache-ttl-ssh 5\n\nenable-ssh-support\n"
                                                        "default-cache-ttl 120\n")
                                      << 120
                                      << QStringLiteral("default-cache-ttl-ssh 5\n\nenable-ssh-support\n"
                                                        "default-cache-ttl 600\n");
    }
    void agentFileKeepsOtherLines()
    {
        QFETCH(QString, before);
        QFETCH(int, loaded);
        QFETCH(QString, after);
        QCOMPARE(Options::agentCacheTime(before), loaded);
        QCOMPARE(Options::rewriteAgentConfig(before, 600), after);
    }

    // The page of the Keys Manager on the real keyring, driven by its buttons.
    void keysManagerExportsImportsAndRemoves()
    {
        Options page(&gnuPg);
        page.restoreOptions();
        page.show();
        auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("knownKeysTab"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles.append(tabs->tabText(i));
        QCOMPARE(titles,
            (QStringList { QStringLiteral("Keys Manager"), QStringLiteral("Known Keys"), QStringLiteral("Own Keys"),
                QStringLiteral("Configuration") }));
        tabs->setCurrentIndex(0);
        auto *tree = page.findChild<QTreeView *>(QStringLiteral("allKeysTable"));
        QTRY_COMPARE_WITH_TIMEOUT(page.keysModel()->rowCount(), 2, 20000);
        grab(&page, QStringLiteral("openpgp-keys.png"));

        // Export carol's key, over a file that is already there once the user agreed.
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("carol.asc"));
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        tree->setCurrentIndex(page.keysModel()->index(1, 0));
        tree->selectionModel()->select(page.keysModel()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(page.selectedFingerprints(), QStringList { carolKey });
        QSignalSpy changed(&page, &Options::keyringChanged);
        {
            KivoraTest::ModalDriver modals;
            modals.then<QFileDialog>([file](QFileDialog *dialog) {
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                name->selectAll();
                QTest::keyClicks(name, file);
                static_cast<QDialog *>(dialog)->accept();
            });
            modals.thenClick(QMessageBox::Yes);
            auto *menu = page.findChild<QPushButton *>(QStringLiteral("btnExport"))->menu();
            menu->actions().at(0)->trigger();
            QVERIFY2(modals.done(), qPrintable(modals.texts.join(QLatin1Char('|'))));
            QVERIFY(modals.saw(QStringLiteral("already exists")));
        }
        QVERIFY(changed.wait(20000));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray block = written.readAll();
        QVERIFY2(block.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"), block.constData());

        // Remove it, answering the question; then bring it back from the clipboard.
        {
            KivoraTest::ModalDriver modals;
            modals.thenClick(QMessageBox::Yes);
            QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnRemove")), Qt::LeftButton);
            QVERIFY(modals.done());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hasKey(carolKey), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(page.keysModel()->rowCount(), 1, 20000);
        QGuiApplication::clipboard()->setText(
            QStringLiteral("\n\n") + QString::fromLatin1(block) + QStringLiteral("\n"));
        changed.clear();
        page.findChild<QPushButton *>(QStringLiteral("btnImport"))->menu()->actions().at(1)->trigger();
        QVERIFY(changed.wait(20000));
        QVERIFY(hasKey(carolKey));
        QTRY_COMPARE_WITH_TIMEOUT(page.keysModel()->rowCount(), 2, 20000);
        // A secret key block on the clipboard is no public key: nothing runs.
        QGuiApplication::clipboard()->setText(QStringLiteral("-----BEGIN PGP PRIVATE KEY BLOCK-----\nx\n"
                                                             "-----END PGP PRIVATE KEY BLOCK-----"));
        changed.clear();
        page.findChild<QPushButton *>(QStringLiteral("btnImport"))->menu()->actions().at(1)->trigger();
        QCOMPARE(changed.size(), 0);
    }

    void addKeyRefusesWhatGnupgWouldChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("equal") << QStringLiteral("Alice") << QStringLiteral("pw") << QStringLiteral("pw") << true;
        QTest::newRow("both empty") << QStringLiteral("Alice") << QString() << QString() << true;
        QTest::newRow("differ") << QStringLiteral("Alice") << QStringLiteral("pw") << QStringLiteral("pW") << false;
        QTest::newRow("trailing blank") << QStringLiteral("Alice") << QStringLiteral("pw ") << QStringLiteral("pw ")
                                        << false;
        QTest::newRow("leading blank") << QStringLiteral("Alice") << QStringLiteral(" pw") << QStringLiteral(" pw")
                                       << false;
    }
    void addKeyRefusesWhatGnupgWouldChange()
    {
        QFETCH(QString, name);
        QFETCH(QString, pass);
        QFETCH(QString, repeat);
        QFETCH(bool, accepted);
        AddKeyDlg dlg;
        dlg.show();
        QTest::keyClicks(dlg.findChild<QLineEdit *>(QStringLiteral("lineName")), name);
        QTest::keyClicks(dlg.findChild<QLineEdit *>(QStringLiteral("linePass")), pass);
        QTest::keyClicks(dlg.findChild<QLineEdit *>(QStringLiteral("linePass2")), repeat);
        auto *ok = dlg.findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->isEnabled(), accepted);
        // No 1024-bit keys, for any type.
        auto *types = dlg.findChild<QComboBox *>(QStringLiteral("cmbType"));
        auto *lengths = dlg.findChild<QComboBox *>(QStringLiteral("cmbLength"));
        for (int type = 0; type < types->count(); ++type) {
            types->setCurrentIndex(type);
            QCOMPARE(lengths->findText(QStringLiteral("1024")), -1);
            QCOMPARE(lengths->currentText(), QStringLiteral("2048"));
            QCOMPARE(
                lengths->findText(QStringLiteral("4096")) >= 0, !types->currentText().contains(QLatin1String("DSA")));
        }
    }

    // "Add" feeds gpg the parameter text (seen by the recorder), and with the real gpg the
    // new key shows up in the list.
    void addKeyGeneratesThePair()
    {
        const auto fill = [](QDialog *dlg) {
            QTest::keyClicks(dlg->findChild<QLineEdit *>(QStringLiteral("lineName")), QStringLiteral("  Alice Gen "));
            QTest::keyClicks(
                dlg->findChild<QLineEdit *>(QStringLiteral("lineEmail")), QStringLiteral("alice@example.org"));
            auto *date = dlg->findChild<DateWidget *>(QStringLiteral("dateExpiration"));
            QTest::mouseClick(date->findChild<QToolButton *>(QStringLiteral("brClear")), Qt::LeftButton);
            QVERIFY(!date->date().isValid());
            QTest::keyClicks(dlg->findChild<QLineEdit *>(QStringLiteral("linePass")), QStringLiteral("pw"));
            QTest::keyClicks(dlg->findChild<QLineEdit *>(QStringLiteral("linePass2")), QStringLiteral("pw"));
            grab(dlg, QStringLiteral("openpgp-addkey.png"));
            QTest::mouseClick(
                dlg->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok),
                Qt::LeftButton);
        };
        Options page(&gnuPg);
        page.show();
        QSignalSpy changed(&page, &Options::keyringChanged);
        useRecorder();
        {
            KivoraTest::ModalDriver modals;
            modals.then<AddKeyDlg>(fill);
            QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
            QVERIFY(modals.done());
        }
        QVERIFY(changed.wait(20000));
        QCOMPARE(argumentsOf(recordedRuns().value(0)),
            (QStringList { QStringLiteral("--no-tty"), QStringLiteral("--batch"), QStringLiteral("--gen-key") }));
        QCOMPARE(recordedStdin(),
            QByteArray("Key-Type: RSA\nKey-Length: 2048\nSubkey-Type: RSA\nSubkey-Length: 2048\nName-Real: Alice Gen\n"
                       "Name-Email: alice@example.org\nExpire-Date: 0\nPassphrase: pw\n%commit\n"));

        GpgProcess::setProgramPath(realGpg);
        changed.clear();
        {
            KivoraTest::ModalDriver modals;
            modals.then<AddKeyDlg>(fill);
            QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
            QVERIFY(modals.done());
        }
        QVERIFY(changed.wait(60000));
        const QString listing
            = QString::fromUtf8(fixtureGpg({ QStringLiteral("--with-colons"), QStringLiteral("--list-secret-keys") }));
        QVERIFY2(listing.contains(QLatin1String("Alice Gen <alice@example.org>")), qPrintable(listing));
        QTRY_VERIFY_WITH_TIMEOUT(
            page.keysModel()->findItems(QStringLiteral("Alice Gen"), Qt::MatchExactly, Model::Name).size() == 1, 20000);
    }

    void agentConfigLookUpLeavesTheWindowTurning_data()
    {
        QTest::addColumn<QByteArray>("hang");
        QTest::addColumn<QString>("homedir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gpgconf names the home") << QByteArray() << QStringLiteral("/srv/kivora-gnupg")
                                                << QStringLiteral("/srv/kivora-gnupg/gpg-agent.conf");
        QTest::newRow("gpgconf hangs") << QByteArray("1") << QString()
                                       << QDir::homePath() + QStringLiteral("/.gnupg/gpg-agent.conf");
        QTest::newRow("gpgconf tells nothing")
            << QByteArray() << QString() << QDir::homePath() + QStringLiteral("/.gnupg/gpg-agent.conf");
    }

    // Without GNUPGHOME the host asks gpgconf where GnuPG's home is, as every gpg run goes:
    // the answer, or GnuPG's usual place after the run's time-out, comes later from the
    // event loop, which turns meanwhile; whoever asks while gpgconf runs gets the same one.
    void agentConfigLookUpLeavesTheWindowTurning()
    {
        QFETCH(QByteArray, hang);
        QFETCH(QString, homedir);
        QFETCH(QString, expected);
        // A folder of its own for each case: each gpgconf is asked once per process.
        QTemporaryDir standIns;
        QVERIFY(standIns.isValid());
        for (const QString &name : { QStringLiteral("gpg"), QStringLiteral("gpgconf") }) {
            QVERIFY(QFile::copy(recorder.filePath(name), standIns.filePath(name)));
            QFile(standIns.filePath(name))
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QFile::remove(recorder.filePath(QStringLiteral("log")));
        GpgProcess::setProgramPath(standIns.filePath(QStringLiteral("gpg")));
        qunsetenv("GNUPGHOME");
        qputenv("SIGIL_HANG", hang);
        qputenv("SIGIL_HOMEDIR", homedir.toLocal8Bit());
        const auto restore = qScopeGuard([this] {
            qputenv("GNUPGHOME", QFile::encodeName(home.path()));
            qunsetenv("SIGIL_HOMEDIR");
        });
        const int timeout = 1500;
        gnuPg.setRunTimeout(timeout);

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
        QObject context;
        QStringList answers;
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticks.start(10);
        for (int i = 0; i < 2; ++i)
            gnuPg.gnuPgAgentConfigPath(&context, [&answers](const QString &path) { answers.append(path); });
        const qint64 askedFor = clock.elapsed();
        QVERIFY(answers.isEmpty());
        QVERIFY(KivoraTest::waitUntil([&answers] { return answers.size() == 2; }, 20000));
        ticks.stop();
        QCOMPARE(answers, QStringList({ expected, expected }));
        QVERIFY2(askedFor < 100 * KivoraTest::slowdown(), qPrintable(QString::number(askedFor)));
        QVERIFY2(longestGap < 200 * KivoraTest::slowdown(), qPrintable(QString::number(longestGap)));
        if (!hang.isEmpty())
            QVERIFY(clock.elapsed() >= timeout);
        const QStringList runs = recordedRuns();
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.first().startsWith(QLatin1String("gpgconf\n")));
        QCOMPARE(argumentsOf(runs.first()), (QStringList { QStringLiteral("--list-dirs"), QStringLiteral("homedir") }));
        // Asked once: the next look-up answers from what it said.
        answers.clear();
        gnuPg.gnuPgAgentConfigPath(&context, [&answers](const QString &path) { answers.append(path); });
        QVERIFY(KivoraTest::waitUntil([&answers] { return !answers.isEmpty(); }, 1000));
        QCOMPARE(answers, QStringList { expected });
        QCOMPARE(recordedRuns().size(), 1);
    }

    // The cache time comes from gpg-agent.conf and goes back there only when the user set it.
    void agentTimeIsWrittenOnlyAfterTheUserSetIt()
    {
        const QString path = home.filePath(QStringLiteral("gpg-agent.conf"));
        QFile::remove(path);
        QCOMPARE(agentConfigPath(), path);
        {
            Options page(&gnuPg);
            QSignalSpy read(&page, &Options::agentConfigRead);
            page.restoreOptions();
            QVERIFY(read.wait(20000));
            QCOMPARE(page.findChild<QSpinBox *>(QStringLiteral("pwdExpirationTime"))->value(), 600);
            page.saveOptions();
            QVERIFY(!QFile::exists(path));
        }
        useRecorder();
        Options page(&gnuPg);
        QSignalSpy read(&page, &Options::agentConfigRead);
        page.restoreOptions();
        QVERIFY(read.wait(20000));
        auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(3);
        page.show();
        auto *spin = page.findChild<QSpinBox *>(QStringLiteral("pwdExpirationTime"));
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("1200"));
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(spin->value(), 600);
        grab(&page, QStringLiteral("openpgp-config.png"));
        QSignalSpy reloaded(&page, &Options::agentReloaded);
        page.saveOptions();
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(reloaded.first().first().toBool(), true);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("max-cache-ttl 600\ndefault-cache-ttl 600\n"));
        QCOMPARE(argumentsOf(recordedRuns().value(0)),
            (QStringList { QStringLiteral("--reload"), QStringLiteral("gpg-agent") }));
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# default-cache-ttl 60\ndefault-cache-ttl\t1800\n");
        file.close();
        Options again(&gnuPg);
        QSignalSpy readAgain(&again, &Options::agentConfigRead);
        again.restoreOptions();
        QVERIFY(readAgain.wait(20000));
        QCOMPARE(again.findChild<QSpinBox *>(QStringLiteral("pwdExpirationTime"))->value(), 1800);
        QFile::remove(path);
    }

    // The chooser opens at once, lists without waiting, hands out the full fingerprint and
    // preselects by a 16-digit id.
    void keyChooserPreselectsByLongId()
    {
        KeyChooserDlg dlg(&gnuPg, KeyChooserDlg::Public, carolKey.right(16).toLower());
        QSignalSpy listed(&dlg, &KeyChooserDlg::keysListed);
        auto *ok = dlg.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
        QVERIFY(dlg.isLoading());
        QVERIFY(!ok->isEnabled());
        // OK before the keys are there chooses nothing and closes nothing.
        dlg.do_accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(listed.wait(20000));
        QVERIFY(!dlg.isLoading());
        QVERIFY(ok->isEnabled());
        auto *list = dlg.keyList();
        QVERIFY(list->model()->rowCount() >= 2);
        QCOMPARE(list->currentIndex().data().toString(), carolKey.right(8));
        dlg.do_accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.keyId(), carolKey);
    }
};

KIVORA_TEST(SigilboxTest)
#include "tst_sigilbox.moc"
