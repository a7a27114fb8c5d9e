/*
 * Drives the delivered plug-in through one full round in the preferences window: tick it, compare
 * the loaded host with the metadata in its library, look at its settings dialog, untick it. All of
 * this runs with GNUPGHOME pointing at a temporary directory, which is set before the program
 * fixture starts and put back after it has stopped. The single test function expects the plug-in
 * to be off at first and leaves it off again.
 */
#include "testregistry.h"

#include "pluginpagesupport.h"

#include "kivcon.h"
#include "kivoptions.h"
#include "optionsdlg.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginsoptionsdlg.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testprofile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

const QString openPgpPlugin = QStringLiteral("openpgp");

} // namespace

// The delivered OpenPGP plug-in switched on from the preferences window, with gpg kept
// in a keyring of its own: it loads as itself and its settings window opens on its key tabs.
class OpenPgpPluginPageTest : public QObject {
    Q_OBJECT

private:
    PluginPageTest::DeliveredPluginProgram program;
    QTemporaryDir gnupgHome;
    // Null means the variable was not set at all, which differs from set but empty; the cleanup
    // tells the two apart.
    QByteArray savedHome;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty())
            QSKIP("gpg is not installed");
        QVERIFY(gnupgHome.isValid());
        savedHome = qgetenv("GNUPGHOME");
        // Has to come before start(), so that any gpg process launched later inherits the
        // temporary home.
        qputenv("GNUPGHOME", QFile::encodeName(gnupgHome.path()));
        // start() answers with a string and an empty one counts as success, so a failure prints
        // the text that came back.
        QCOMPARE(
            program.start(QStringLiteral("openpgppluginpage"), QStringLiteral("sigilbox"), openPgpPlugin), QString());
    }

    void cleanupTestCase()
    {
        program.stop();
        // Ends the GnuPG daemons of the temporary home. The variable must still point there, or
        // the call would reach the daemons of the user's own keyring.
        QProcess::execute(QStringLiteral("gpgconf"), { QStringLiteral("--kill"), QStringLiteral("all") });
        if (savedHome.isNull())
            qunsetenv("GNUPGHOME");
        else
            qputenv("GNUPGHOME", savedHome);
    }

    void tickingThePluginOpensItsKeyTabs()
    {
        // Set before the page is opened, so that a matching warning from the listing of plug-ins
        // fails the test as well as one from loading.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not a valid plugin")));
        QVERIFY(program.openPluginsPage());
        QTreeWidgetItem *row = program.row();
        QVERIFY(row);
        QCOMPARE(row->text(0), QStringLiteral("OpenPGP"));
        QVERIFY(!program.controller()->pluginManager()->isPluginEnabled(openPgpPlugin));

        QVERIFY(program.switchPlugin(true));
        PluginHost *host = PluginTest::hostOf(program.controller()->pluginManager(), openPgpPlugin);
        QVERIFY(host && host->instance());
        QCOMPARE(host->name(), QStringLiteral("OpenPGP"));
        QCOMPARE(host->shortName(), openPgpPlugin);
        QCOMPARE(host->version(), QStringLiteral(KIVORA_PROGRAM_VERSION));
        // Read from the library file itself, independently of what the host reports about it.
        QCOMPARE(QPluginLoader(host->file()).metaData().value(QStringLiteral("IID")).toString(),
            QStringLiteral("com.kivora.OpenPGP"));
        // Loading alone leaves GnuPG's agent settings as they are.
        QVERIFY(!QFile::exists(QDir(gnupgHome.path()).filePath(QStringLiteral("gpg-agent.conf"))));

        // Guarded, because closing may either hide the dialog or delete it; the wait after close()
        // accepts both.
        QPointer<PluginsOptionsDlg> dialog = program.openSettings();
        QVERIFY(dialog);
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles,
            QStringList({ QStringLiteral("Keys Manager"), QStringLiteral("Known Keys"), QStringLiteral("Own Keys"),
                QStringLiteral("Configuration") }));
        // The dialog opens on its second tab, not on the first.
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Known Keys"));
        // The result of save() is checked, so KIVORA_BUILD_DIR has to name a writable directory.
        QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/options-openpgp.png")));
        dialog->close();
        QTRY_VERIFY(!dialog || !dialog->isVisible());

        // Off again from the same box.
        QVERIFY(program.switchPlugin(false));
    }
};

KIVORA_TEST(OpenPgpPluginPageTest)

#include "tst_openpgppluginpage.moc"
