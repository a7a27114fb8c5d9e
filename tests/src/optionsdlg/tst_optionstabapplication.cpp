/*
 * Checks starting the program at login and the preferences page with the id application.
 * AutoStartTest calls AutoStart directly, for the quoting of the program path and for the life of
 * the entry file. ApplicationPageTest starts a program for each case, opens its preferences window
 * and works the widgets. It then looks for the effect where it belongs: the option tree, kivrc,
 * the autostart entry, accounts.xml or the port reserver of the running program. Both classes
 * point XDG_CONFIG_HOME at a temporary folder, so the entries stay out of the user's own
 * configuration.
 */
#include "testregistry.h"

#include "autostart.h"
#include "kivcon.h"
#include "kivconservices.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "optionsdlg.h"
#include "programdirs.h"
#include "programinfo.h"
#include "programstart.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "tcpportscope.h"
#include "testdatadir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

QString applicationShot(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

QString ourProgramPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

// A file that cannot be opened reads as an empty string, so a missing entry fails the comparison
// instead of stopping the test.
QString readEntry(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The Exec= value of the autostart entry, read back as the Desktop Entry format does.
class AutoStartTest : public QObject {
    Q_OBJECT

private slots:
    void programPathIsQuotedNeverAShellString_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::addRow("plain") << "/usr/bin/kivora"
                               << "\"/usr/bin/kivora\"";
        QTest::addRow("blank") << "/opt/Kivora Nightly/kivora"
                               << "\"/opt/Kivora Nightly/kivora\"";
        // A percent sign starts a field code in Exec=, so a literal one has to be doubled.
        QTest::addRow("percent") << "/opt/100%/kivora"
                                 << "\"/opt/100%%/kivora\"";
        // Two layers of escaping add up here. Quoting puts a backslash before the dollar sign, the
        // backtick and the double quote, and the string value then doubles that backslash, so $
        // ends up behind two. The semicolon, the parentheses and the blanks need nothing inside
        // the quotes.
        QTest::addRow("shell characters") << "/tmp/a;$(rm -rf x)`id`/k\"v"
                                          << "\"/tmp/a;\\\\$(rm -rf x)\\\\`id\\\\`/k\\\\\"v\"";
        // One backslash becomes two by quoting, and each of these is doubled again for the string
        // value, which makes four in the file.
        QTest::addRow("backslash") << "/tmp/a\\b"
                                   << "\"/tmp/a\\\\\\\\b\"";
    }

    void programPathIsQuotedNeverAShellString()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(AutoStart::execLine(path), exec);
    }

    void entryIsWrittenReadAndRemoved()
    {
        QTemporaryDir config;
        // Set before the AutoStart object is made, so that it holds whether the path is worked out
        // in the constructor or later.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        AutoStart autoStart(QStringLiteral("kivora-test"), QStringLiteral("/opt/Kivora 2/kivora"));
        QCOMPARE(autoStart.entryPath(), config.path() + QStringLiteral("/autostart/kivora-test.desktop"));
        QVERIFY(!autoStart.isEnabled());
        QVERIFY(autoStart.enable());
        QVERIFY(autoStart.isEnabled());
        // The line breaks on both sides pin the whole line, so an argument added after the path
        // would fail too.
        QVERIFY(readEntry(autoStart.entryPath()).contains(QStringLiteral("\nExec=\"/opt/Kivora 2/kivora\"\n")));
        // Another copy of the program does not count as this one.
        QVERIFY(!AutoStart(QStringLiteral("kivora-test"), QStringLiteral("/opt/Kivora 3/kivora")).isEnabled());
        QVERIFY(autoStart.disable());
        QVERIFY(!QFile::exists(autoStart.entryPath()));
        // Disabling with no entry left counts as success, so a caller need not ask first.
        QVERIFY(autoStart.disable());
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// The Application page in the real preferences window of a running program.
class ApplicationPageTest : public QObject {
    Q_OBJECT

private:
    KivCon *controller = nullptr;
    QPointer<OptionsDlg> window;
    QString testName;
    QTemporaryDir config;

    // The warning puts the missing object name into the log, ahead of whatever the null result
    // leads to in the caller.
    template<typename T> T *child(const char *name)
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no %s", name);
        return found;
    }

    // Types the port as a user would, replacing what the field held. With an empty text no key
    // follows the Delete, so the field stays cleared.
    void setPort(const QString &text)
    {
        auto *port = child<QLineEdit>("le_dtPort");
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Delete);
        QTest::keyClicks(port, text);
    }

    void apply()
    {
        QPushButton *button = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    OptionsTree *options() { return KivOptions::instance(); }

private slots:
    // The test runs under the program's own name, as the program would; the old name is kept for
    // cleanupTestCase() to put back. The configuration folder must be redirected before init()
    // starts the first program.
    void initTestCase()
    {
        testDataDir();
        testName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(ProgramInfo::programName());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void cleanupTestCase()
    {
        qunsetenv("XDG_CONFIG_HOME");
        QCoreApplication::setApplicationName(testName);
    }

    void init()
    {
        controller = KivoraTest::startProgram(QStringLiteral("apppage"));
        QVERIFY(controller);
        controller->doOptions();
        // The window is looked up among the top-level widgets, because doOptions() is called here
        // without getting a pointer back.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<OptionsDlg *>(widget))
                window = found;
        }
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->currentPageId(), QByteArray("application"));
    }

    // The window is closed while its controller still exists. The autostart entry is a file and
    // outlives both the controller and the option reset, so it is removed by hand; where a case
    // wrote none, the removal fails without harm.
    void cleanup()
    {
        if (window)
            window->close();
        delete controller;
        controller = nullptr;
        KivOptions::reset();
        QFile::remove(AutoStart(ProgramInfo::programName(), ourProgramPath()).entryPath());
    }

    void pageFitsTheWindow()
    {
        QCOMPARE(window->size(), QSize(800, 600));
        QVERIFY(!child<QCheckBox>("ck_autoUpdate")->isVisible());
        QVERIFY(child<QCheckBox>("ck_useKeychain")->isVisible());
        QVERIFY(window->grab().save(applicationShot(QStringLiteral("options-application.png"))));
        // Opening the page is not a change.
        QVERIFY(!window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->isEnabled());
    }

    // The hint shows four UDP ports from the chosen one upwards, 5000 to 5003 for 5000. The
    // highest usable port is therefore 65532, whose range ends at 65535; 65533 would need 65536.
    // Zero switches TCP off and leaves UDP automatic, and an empty field has no hint at all.
    void portHintFollowsTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hint");
        QTest::addRow("5000") << "5000"
                              << "(TCP: 5000, UDP: 5000-5003)";
        QTest::addRow("0") << "0"
                           << "(TCP: Disabled, UDP: Auto)";
        QTest::addRow("highest") << "65532"
                                 << "(TCP: 65532, UDP: 65532-65535)";
        QTest::addRow("no room for UDP") << "65533"
                                         << "(not a usable port)";
        QTest::addRow("above the range") << "99999"
                                         << "(not a usable port)";
        QTest::addRow("empty") << ""
                               << "";
    }

    void portHintFollowsTheField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, hint);
        // Restoring replaces the form's text with the stored port's hint.
        QCOMPARE(child<QLabel>("label")->text(), QStringLiteral("(TCP: 8010, UDP: 8010-8013)"));
        setPort(typed);
        QCOMPARE(child<QLabel>("label")->text(), hint);
    }

    // A port that cannot be used leaves the stored 8010 in place, while a cleared field stores 0.
    // For 65535 the fourth UDP port would be 65538, so it is refused although it is a valid TCP
    // port by itself.
    void onlyUsablePortsAreStored_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addRow("5000") << "5000" << 5000;
        QTest::addRow("cleared") << "" << 0;
        QTest::addRow("highest") << "65532" << 65532;
        QTest::addRow("no room for UDP") << "65535" << 8010;
        QTest::addRow("above the range") << "70000" << 8010;
    }

    void onlyUsablePortsAreStored()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        setPort(typed);
        apply();
        QCOMPARE(options()->getOption(QStringLiteral("options.p2p.bytestreams.listen-port")).toInt(), stored);
    }

    void appliedPortIsWhatTheProgramListensOn()
    {
        // Listening on port 0 makes the system pick a free port. The probe lives in its own block,
        // so it lets go of the port before the program is told to listen there.
        quint16 free = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::Any, 0));
            free = probe.serverPort();
        }
        // The system could pick a port above the highest one the page accepts, and the case would
        // then fail for a reason that has nothing to do with the program.
        QVERIFY(free <= 65532);
        setPort(QString::number(free));
        auto *external = child<QLineEdit>("le_dtExternal");
        // The blanks around the address are typed on purpose: they must be gone from the stored
        // option and from the published host.
        QTest::keyClicks(external, QStringLiteral("  203.0.113.9 "));
        apply();
        QCOMPARE(options()->getOption(QStringLiteral("options.p2p.bytestreams.external-address")).toString(),
            QStringLiteral("203.0.113.9"));

        // From here on the running program is asked, not its options, which shows that Apply
        // reached the port reserver without a restart.
        XMPP::TcpPortScope *scope = controller->services()->portReserver()->scope(QStringLiteral("s5b"));
        QVERIFY(scope);
        // The discoverer belongs to the caller, and the unique_ptr deletes it at the end of the
        // case. Its types are restricted before the servers are taken, so that just the assisted
        // server is counted.
        std::unique_ptr<XMPP::TcpPortDiscoverer> discoverer(scope->disco());
        discoverer->restrictTypes(XMPP::TcpPortServer::Assisted);
        const auto servers = discoverer->takeServers();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first()->localPort(), free);
        QCOMPARE(servers.first()->publishHost(), QStringLiteral("203.0.113.9"));
    }

    void languageGoesToKivrc()
    {
        // The language is read from this file and not from the option tree. A new QSettings object
        // after an Apply sees what has been written by then.
        const QString kivrc = ProgramInfo::baseDir(ProgramInfo::ConfigDir) + QStringLiteral("/kivrc");
        auto *language = child<QComboBox>("cb_lang");
        QCOMPARE(language->itemText(0), QStringLiteral("Default"));
        QVERIFY(language->count() >= 2);
        // The language in use: its code is kept, nothing is loaded and no box is shown.
        QCOMPARE(language->currentIndex(), 0);
        QTest::keyClick(language, Qt::Key_Down);
        QCOMPARE(language->currentIndex(), 1);
        apply();
        QCOMPARE(
            QSettings(kivrc, QSettings::IniFormat).value(QStringLiteral("last_lang")).toString(), QStringLiteral("en"));
        QTest::keyClick(language, Qt::Key_Up);
        apply();
        const QSettings stored(kivrc, QSettings::IniFormat);
        // The key itself is checked, since a missing one would also read back as an empty string
        // and pass the comparison below. Going back to Default must write the key, not leave "en"
        // or drop it.
        QVERIFY(stored.contains(QStringLiteral("last_lang")));
        QCOMPARE(stored.value(QStringLiteral("last_lang")).toString(), QString());
    }

    void autostartBoxWritesTheEntryOnlyWhenToggled()
    {
        // Built from the same name and path as the running program, so isEnabled() here answers
        // for the entry that the box stands for.
        const AutoStart ours(ProgramInfo::programName(), ourProgramPath());
        auto *box = child<QCheckBox>("ck_auto_load");
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(box->isChecked());
        apply();
        QVERIFY(ours.isEnabled());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        apply();
        QVERIFY(!QFile::exists(ours.entryPath()));

        // Another copy's entry shows unticked and survives an Apply that leaves the box alone.
        AutoStart other(ProgramInfo::programName(), QStringLiteral("/opt/Kivora Other/kivora"));
        QVERIFY(other.enable());
        const QString written = readEntry(other.entryPath());
        window->openTab(QStringLiteral("accounts"));
        window->close();
        // Closing does not have to destroy the window at once. Without the wait, the search below
        // could find the old window again.
        QTRY_VERIFY(!window);
        controller->doOptions();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<OptionsDlg *>(widget))
                window = found;
        }
        QVERIFY(window);
        window->openTab(QStringLiteral("application"));
        box = child<QCheckBox>("ck_auto_load");
        QVERIFY(!box->isChecked());
        // An unrelated box is ticked so that Apply has something to save while the autostart box
        // stays untouched.
        QTest::mouseClick(child<QCheckBox>("ck_quitOnClose"), Qt::LeftButton, {}, QPoint(4, 8));
        apply();
        // The whole text is compared, so even rewriting the entry with this program's own path
        // would show.
        QCOMPARE(readEntry(other.entryPath()), written);
    }

    void dockletSubOptionsFollowTheDockletBox()
    {
        auto *docklet = child<QCheckBox>("ck_docklet");
        auto *hide = child<QCheckBox>("ck_dockHideMW");
        QVERIFY(docklet->isChecked() && hide->isEnabled());
        // The order matters: once the docklet box is cleared, this one is disabled and takes no
        // more clicks. Its tick is still expected in the options after Apply.
        QTest::mouseClick(hide, Qt::LeftButton, {}, QPoint(4, hide->height() / 2));
        QTest::mouseClick(docklet, Qt::LeftButton, {}, QPoint(4, docklet->height() / 2));
        QVERIFY(!hide->isEnabled() && !child<QCheckBox>("ck_dockToolMW")->isEnabled()
            && !child<QCheckBox>("ck_dockDCstyle")->isEnabled());
        apply();
        QCOMPARE(options()->getOption(QStringLiteral("options.ui.systemtray.enable")).toBool(), false);
        QCOMPARE(options()->getOption(QStringLiteral("options.contactlist.hide-on-start")).toBool(), true);
    }

    void untickingTheKeyringWarnsAndKeepsTheProfilePrivate()
    {
        auto *keychain = child<QCheckBox>("ck_useKeychain");
        auto *warning = child<QLabel>("lb_keychainWarning");
        QVERIFY(keychain->isChecked());
        QVERIFY(!warning->isVisible());
        QTest::mouseClick(keychain, Qt::LeftButton, {}, QPoint(4, keychain->height() / 2));
        // The warning follows the box at once, before anything is applied.
        QVERIFY(warning->isVisible());
        QVERIFY(warning->text().contains(QStringLiteral("profile")));
        QVERIFY(window->grab().save(applicationShot(QStringLiteral("options-application-keyring.png"))));
        apply();
        QCOMPARE(options()->getOption(QStringLiteral("options.keychain.enabled")).toBool(), false);
        // Saving is asked for directly, so that accounts.xml is written now, with the keyring
        // already switched off.
        controller->saveAccounts();
        const QString accounts
            = ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/accounts.xml");
        QVERIFY2(QFile::exists(accounts), qPrintable(accounts));
        // Mode 0600: nobody but the owner may read the passwords it now holds.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masking with the six group and other bits leaves zero only if none of them is set. The
        // owner's right to read is checked separately, because a file without any permissions
        // would pass this line.
        QCOMPARE(QFile::permissions(accounts) & others, QFileDevice::Permissions());
        QVERIFY(QFile::permissions(accounts) & QFileDevice::ReadOwner);
        // Ticking the box again hides the warning without another Apply.
        QTest::mouseClick(keychain, Qt::LeftButton, {}, QPoint(4, keychain->height() / 2));
        QVERIFY(!warning->isVisible());
    }
};

KIVORA_TEST(AutoStartTest)
KIVORA_TEST(ApplicationPageTest)

#include "tst_optionstabapplication.moc"
