/*
 * Switches the OMEMO plug-in on through the preferences widgets and checks what its settings page
 * leaves behind in the account's SQLite file and in KivOptions. One program object is started in
 * initTestCase and shared by the test slots. Qt Test runs those in the order they are declared,
 * and the second slot needs the plug-in left switched on by the first. Trust rows go in and out
 * through a separate database connection, so the comparisons see what reached the file and not
 * what the page holds in memory.
 */
#include "testregistry.h"

#include "pluginpagesupport.h"

#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "optionsdlg.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginprograminfo.h"
#include "pluginsoptionsdlg.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testprofile.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Passed to the plug-in manager to find the plug-in and compared with the name its host reports,
// so it has to match the loaded library.
const QString tesselPlugin = QStringLiteral("omemo");
// Ends in a dot because the option names are appended to it directly, as in
// "plugins.options.omemo.always-enabled".
const QString tesselOptions = QStringLiteral("plugins.options.omemo.");

// Trust rows written straight into an account's store, through a connection of its own.
class TesselPageStore {
public:
    // The handle is a local, so no copy of it is left when the destructor removes the connection.
    // A failed open is not reported here: it shows later as false from addDevice or -1 from trust.
    explicit TesselPageStore(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(file);
        db.open();
    }
    // Qt wants no handle or query of a connection alive when it is removed; the methods below keep
    // theirs as locals for that reason.
    ~TesselPageStore() { QSqlDatabase::removeDatabase(connectionName); }

    // A device takes two rows under the same jid and id: its trust in devices and its key in
    // identity_key_store. The key is not written if the trust row fails. OR REPLACE overwrites a
    // row that conflicts with a unique key instead of failing.
    bool addDevice(const QString &jid, uint32_t id, int trust)
    {
        QByteArray key(1, char(0x05));
        // The 32 bytes after the lead byte depend on the device id, so the two devices used here
        // get different keys. Id 77 starts at 1001 & 0xff = 233 and goes on with 240; id 4242
        // starts at 106 and goes on with 113.
        for (int i = 0; i < 32; ++i)
            key.append(char((int(id) * 13 + i * 7) & 0xff));
        QSqlQuery q(QSqlDatabase::database(connectionName));
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO devices (jid, device_id, trust) VALUES (?, ?, ?)"));
        q.addBindValue(jid);
        q.addBindValue(id);
        q.addBindValue(trust);
        if (!q.exec())
            return false;
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO identity_key_store (jid, device_id, key) VALUES (?, ?, ?)"));
        q.addBindValue(jid);
        q.addBindValue(id);
        q.addBindValue(key);
        return q.exec();
    }

    // Returns -1 for a missing row as well as for a failed query, a value the test does not store
    // as trust (it uses 0, 1 and 2).
    int trust(const QString &jid, uint32_t id) const
    {
        QSqlQuery q(QSqlDatabase::database(connectionName));
        q.prepare(QStringLiteral("SELECT trust FROM devices WHERE jid = ? AND device_id = ?"));
        q.addBindValue(jid);
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

private:
    // The name is fixed, and adding a second connection under it would replace the first, so one
    // store may exist at a time.
    const QString connectionName = QStringLiteral("tesselpagestore");
};

} // namespace

// The delivered OMEMO plug-in switched on from the preferences window: it loads as
// itself, its settings window lists the profile's accounts on its three tabs, trust set
// by clicks reaches the account's store, and the policy applied there outlives a restart.
class TesselPluginPageTest : public QObject {
    Q_OBJECT

private:
    PluginPageTest::DeliveredPluginProgram program;
    QPointer<KivAccount> alice;
    QPointer<KivAccount> bob;

    // Clicks near the left edge, where the indicator sits. A radio button stretched by its layout
    // ignores clicks beyond its label, so the centre of the widget could miss.
    static void clickRadio(QRadioButton *radio)
    {
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    }

private slots:
    void initTestCase()
    {
        // start() hands back a text that is compared with an empty one, so a failed start prints
        // its reason in the test log.
        QCOMPARE(program.start(QStringLiteral("tesselpluginpage"), QStringLiteral("tessel"), tesselPlugin), QString());
        KivCon *controller = program.controller();

        UserAccount first;
        first.name = QStringLiteral("Alice at home");
        first.jid = QStringLiteral("alice@example.org");
        // The creation order matters: the account box is expected to list Alice at index 0 and Bob
        // at index 1, and the store opened later is Alice's.
        alice = controller->contactList()->createAccount(first);
        UserAccount second;
        second.name = QStringLiteral("Bob at work");
        second.jid = QStringLiteral("bob@example.org");
        bob = controller->contactList()->createAccount(second);
        QVERIFY(alice && bob);
        // A policy stored before the plug-in starts.
        KivOptions::instance()->setOption(tesselOptions + QStringLiteral("enabled-by-default"), true);
    }

    void cleanupTestCase()
    {
        program.stop({ QStringLiteral("always-enabled"), QStringLiteral("enabled-by-default"),
            QStringLiteral("trust-new-own-devices"), QStringLiteral("group-chat-history") });
    }

    void tickingThePluginOpensItsKeyTabs()
    {
        // Has to come before the page is opened, since it turns matching warnings into failures
        // from this call until the test function ends.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not a valid plugin")));
        QVERIFY(program.openPluginsPage());
        QTreeWidgetItem *row = program.row();
        QVERIFY(row);
        QCOMPARE(row->text(0), QStringLiteral("OMEMO"));
        // The plug-in must start out disabled, otherwise the switch below would not be what loads
        // it.
        QVERIFY(!program.controller()->pluginManager()->isPluginEnabled(tesselPlugin));

        QVERIFY(program.switchPlugin(true));
        PluginHost *host = PluginTest::hostOf(program.controller()->pluginManager(), tesselPlugin);
        QVERIFY(host && host->instance());
        QCOMPARE(host->shortName(), tesselPlugin);
        QCOMPARE(host->version(), QStringLiteral(KIVORA_PROGRAM_VERSION));
        // Reads the metadata embedded in the very file the host reports; this does not load the
        // library a second time.
        QCOMPARE(QPluginLoader(host->file()).metaData().value(QStringLiteral("IID")).toString(),
            QStringLiteral("com.kiv.Tessel"));

        QPointer<PluginsOptionsDlg> dialog = program.openSettings();
        QVERIFY(dialog);
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("omemoTabs"));
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles,
            QStringList({ QStringLiteral("Known Keys"), QStringLiteral("Own Keys"), QStringLiteral("Configuration") }));
        auto *accounts = dialog->findChild<QComboBox *>(QStringLiteral("accountBox"));
        QVERIFY(accounts);
        QStringList names;
        for (int i = 0; i < accounts->count(); ++i)
            names << accounts->itemText(i);
        QCOMPARE(names, QStringList({ QStringLiteral("Alice at home"), QStringLiteral("Bob at work") }));

        // The page made the first account's store; contacts' keys come into it.
        const QString data = host->programInfo()->profileDirectory(1);
        // The file name carries the account id without braces: "{ab-12}" would give
        // "omemo-ab-12.sqlite".
        QString id = alice->userAccount().id;
        id.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        const QString file = QDir(data).filePath(QStringLiteral("omemo-") + id + QStringLiteral(".sqlite"));
        // SQLite creates a missing file when it is opened, so the path is checked first. A wrong
        // path would otherwise surface as failed inserts into an empty database.
        QVERIFY2(QFile::exists(file), qPrintable(file));
        TesselPageStore store(file);
        // Trust 0 is shown as "not decided" and 1 as "trusted"; the revoke button below writes 2.
        QVERIFY(store.addDevice(QStringLiteral("carol@example.org"), 4242, 0));
        QVERIFY(store.addDevice(QStringLiteral("dave@example.org"), 77, 1));
        // The rows were inserted behind the page's back, so the account is changed and changed
        // back to make the table read them. Bob's empty table also shows that the keys are kept
        // per account.
        accounts->setCurrentIndex(1);
        auto *keys = dialog->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        QCOMPARE(keys->model()->rowCount(), 0);
        accounts->setCurrentIndex(0);
        QCOMPARE(keys->model()->rowCount(), 2);
        QCOMPARE(keys->model()->index(0, 0).data().toString(), QStringLiteral("carol@example.org"));
        QCOMPARE(keys->model()->index(0, 2).data().toString(), QStringLiteral("not decided"));

        // The trust and revoke buttons act on the selected row, so a cell is clicked first, in
        // viewport coordinates as visualRect gives them.
        QTest::mouseClick(keys->viewport(), Qt::LeftButton, {}, keys->visualRect(keys->model()->index(0, 1)).center());
        auto *trust = dialog->findChild<QPushButton *>(QStringLiteral("trustButton"));
        QTest::mouseClick(trust, Qt::LeftButton);
        QCOMPARE(store.trust(QStringLiteral("carol@example.org"), 4242), 1);
        QCOMPARE(keys->model()->index(0, 2).data().toString(), QStringLiteral("trusted"));
        QTest::mouseClick(keys->viewport(), Qt::LeftButton, {}, keys->visualRect(keys->model()->index(1, 1)).center());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("revokeButton")), Qt::LeftButton);
        QCOMPARE(store.trust(QStringLiteral("dave@example.org"), 77), 2);
        // Revoking Dave's key must leave Carol's at 1, which shows that the button worked on the
        // selected row and not on the whole table.
        QCOMPARE(store.trust(QStringLiteral("carol@example.org"), 4242), 1);
        // Wide enough for the whole fingerprint column.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(1060, 520)));
        // KIVORA_BUILD_DIR has to name a writable directory, because a picture that cannot be
        // saved fails the test here.
        QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-settings.png")));
        QVERIFY(program.closeSettings(dialog));
    }

    void appliedPolicyIsStoredAndHoldsAfterARestart()
    {
        QVERIFY(program.window());
        QPointer<PluginsOptionsDlg> dialog = program.openSettings();
        QVERIFY(dialog);
        // Index 2 is the Configuration tab, as the titles compared in the previous slot show. It
        // is brought to the front so that the widgets clicked below are visible.
        dialog->findChild<QTabWidget *>(QStringLiteral("omemoTabs"))->setCurrentIndex(2);
        // The policy stored before the plug-in started is the one shown.
        auto *byDefault = dialog->findChild<QRadioButton *>(QStringLiteral("enabledByDefault"));
        auto *always = dialog->findChild<QRadioButton *>(QStringLiteral("alwaysEnabled"));
        QVERIFY(byDefault && always);
        QVERIFY(byDefault->isChecked());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-settings-policy.png"));

        clickRadio(always);
        QVERIFY(always->isChecked());
        auto *history = dialog->findChild<QCheckBox *>(QStringLiteral("keepGroupChatHistory"));
        QVERIFY(history && !history->isChecked());
        // Clicked at the left edge for the same reason as in clickRadio.
        QTest::mouseClick(history, Qt::LeftButton, {}, QPoint(8, history->height() / 2));
        QVERIFY(history->isChecked());
        QPushButton *apply
            = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
        // A click on a disabled button is dropped, so events are processed until Apply is enabled.
        // Otherwise the option checks below would fail without showing why.
        QTRY_VERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        KivOptions *options = KivOptions::instance();
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("always-enabled")).toBool(), true);
        // The two policies exclude each other: choosing one has to clear the value stored before
        // the plug-in started.
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("enabled-by-default")).toBool(), false);
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("group-chat-history")).toBool(), true);
        QVERIFY(program.closeSettings(dialog));

        // Off and on again: a new engine, which takes the stored policy as it starts.
        QVERIFY(program.switchPlugin(false));
        QVERIFY(program.switchPlugin(true));
        dialog = program.openSettings();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("alwaysEnabled"))->isChecked());
        QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("keepGroupChatHistory"))->isChecked());
        // Accepting the page unchanged keeps the stored policy.
        auto *own = dialog->findChild<QCheckBox *>(QStringLiteral("trustNewOwnDevices"));
        QVERIFY(own && !own->isChecked());
        // One box is ticked before OK. The policy options must come through untouched while
        // trust-new-own-devices is written.
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(8, own->height() / 2));
        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
        // The pointer turns null once the dialog is destroyed, which may take some turns of the
        // event loop after OK.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("always-enabled")).toBool(), true);
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("enabled-by-default")).toBool(), false);
        QCOMPARE(options->getOption(tesselOptions + QStringLiteral("trust-new-own-devices")).toBool(), true);

        // Switched off with its settings window open, the page goes with the engine under it.
        dialog = program.openSettings();
        QVERIFY(dialog);
        // The page is held by a guarded pointer of its own, because it has to vanish when the
        // plug-in is switched off, while the dialog around it is still closed separately
        // afterwards.
        QPointer<QWidget> page = dialog->findChild<QTabWidget *>(QStringLiteral("omemoTabs"))->parentWidget();
        QVERIFY(page);
        QVERIFY(program.switchPlugin(false));
        QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
        QVERIFY(program.closeSettings(dialog));
    }
};

KIVORA_TEST(TesselPluginPageTest)

#include "tst_tesselpluginpage.moc"
