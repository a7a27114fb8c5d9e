/*
 * Drives the proxy, account, photo and CAPTCHA classes much as a user would and checks what they
 * leave in the options, the keychain and the account list. The proxy tests and the account
 * settings tests each keep one ProxyManager for the whole class, while init() and cleanup() renew
 * the option tree or controller around it for every test. Saving can go on after the click, so the
 * tests wait for a signal, a result or the dialog's disappearance before they compare. A
 * BoxAnswerer has to exist before the click that raises a modal box, or nobody would answer it.
 */
#include "testregistry.h"

#include "accountadddlg.h"
#include "accountmanagedlg.h"
#include "accountmodifydlg.h"
#include "captchadlg.h"
#include "client.h"
#include "dialogfixture.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "passwordstore.h"
#include "privatekeychain.h"
#include "programinfo.h"
#include "proxychooser.h"
#include "proxydlg.h"
#include "proxyeditorwidgets.h"
#include "proxymanager.h"
#include "showphotodlg.h"
#include "testdatadir.h"

#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

namespace {

// Builds a profile on the local host without a login. An empty id marks it as new, and the manager
// then picks the id when the list is applied.
ProxyItem profile(const QString &id, const QString &name, const QString &type = QStringLiteral("socks"))
{
    ProxyItem item;
    item.id = id;
    item.name = name;
    item.type = type;
    item.settings.host = QStringLiteral("127.0.0.1");
    item.settings.port = 1080;
    return item;
}

// Keeps the order of the list, so comparing the result checks the order of the profiles as well as
// their ids.
QStringList ids(const ProxyItemList &list)
{
    QStringList result;
    for (const ProxyItem &item : list)
        result += item.id;
    return result;
}

// Returns at once when no password job is pending, since the signal would then not come and the
// wait would run into its timeout. Otherwise it gives the jobs ten seconds and returns false if
// they have not settled by then. No event loop runs between the check and the creation of the spy,
// so a signal delivered through the loop cannot slip past in between.
bool waitForKeychain(ProxyManager *manager)
{
    return manager->pendingPasswordJobs() == 0 || QSignalSpy(manager, &ProxyManager::passwordsSettled).wait(10000);
}

} // namespace

// Proxy profiles: ids, removal, passwords in the keychain, chooser and editor.
class ProxyProfilesTest : public QObject {
    Q_OBJECT

    OptionsTree *tree = nullptr;
    // The program's proxy profiles, as its owner makes them.
    ProxyManager proxyManager;
    // Set once in initTestCase(). A test that has to read passwords back skips itself when this is
    // false; the others run either way.
    bool keychain = false;

private slots:
    void initTestCase()
    {
        testDataDir();
        QString why;
        keychain = privateKeychain(&why) != nullptr;
        if (!keychain)
            qWarning("No private keychain: %s", qPrintable(why));
    }

    // The tree is new for each test but the manager is the same object throughout, so init() has
    // to point it at the new tree. That may start password reads, which must settle before a test
    // changes the profiles.
    void init()
    {
        tree = new OptionsTree(this);
        proxyManager.init(tree);
        ProxyEditorWidgets::install(&proxyManager);
        QVERIFY(waitForKeychain(&proxyManager));
    }

    // Pending password jobs are waited for first. The manager outlives the test, so a job still
    // running here would finish in the middle of the next one, after its tree is gone.
    void cleanup()
    {
        QVERIFY(waitForKeychain(&proxyManager));
        delete tree;
        tree = nullptr;
    }

    // "stored" is imported first, then a list of the "kept" profiles plus "added" new ones is
    // applied. "expected" and "removed" are the ids that should be in the manager afterwards and
    // those that should be reported as gone.
    void newProfilesTakeFreeIds_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("one new after a0, a1") << QStringList { "a0", "a1" } << QStringList { "a0", "a1" } << 1
                                              << QStringList { "a0", "a1", "a2" } << QStringList();
        QTest::newRow("two new after a0, a1") << QStringList { "a0", "a1" } << QStringList { "a0", "a1" } << 2
                                              << QStringList { "a0", "a1", "a2", "a3" } << QStringList();
        // Nothing is kept, so a0 goes and the single new profile could have taken its id. It must
        // become a1 instead: anything that still refers to a0 would otherwise silently get a
        // different proxy.
        QTest::newRow("a removed id is not reused")
            << QStringList { "a0" } << QStringList() << 1 << QStringList { "a1" } << QStringList { "a0" };
        QTest::newRow("unchanged list") << QStringList { "a0", "a1" } << QStringList { "a0", "a1" } << 0
                                        << QStringList { "a0", "a1" } << QStringList();
    }

    void newProfilesTakeFreeIds()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, kept);
        QFETCH(int, added);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, removed);
        ProxyManager *manager = &proxyManager;
        ProxyItemList initial;
        for (const QString &id : stored)
            initial += profile(id, id);
        manager->importItems(initial);
        QCOMPARE(ids(manager->itemList()), stored);

        ProxyItemList list;
        for (const QString &id : kept)
            list += manager->itemById(id);
        // New profiles go in with an empty id and behind the kept ones, so their ids are expected
        // at the end of the list, in the order they were added.
        for (int i = 0; i < added; ++i)
            list += profile(QString(), QStringLiteral("new %1").arg(i));
        // Both signals write into one list, which lets the test check their order as well as their
        // number.
        QStringList events;
        connect(manager, &ProxyManager::proxyRemoved, this,
            [&events](const QString &id) { events += QStringLiteral("removed ") + id; });
        connect(manager, &ProxyManager::settingsChanged, this, [&events] { events += QStringLiteral("changed"); });
        // The second argument is the index of the current profile, here the last one. The manager
        // reports that profile's final id through lastEdited(), which is how a caller learns the
        // id given to a new profile.
        manager->pd_applyList(list, list.size() - 1);
        // The lambdas hold a reference to the local list of events, while the manager lives on
        // after this test. Left connected, a later signal would write to a list that no longer
        // exists.
        disconnect(manager, nullptr, this, nullptr);

        QCOMPARE(ids(manager->itemList()), expected);
        // Removals are reported before the one settingsChanged, so a listener to the latter
        // already knows which ids are gone. The signal also comes when nothing changed: the
        // "unchanged list" row expects just "changed".
        QStringList expectedEvents;
        for (const QString &id : removed)
            expectedEvents += QStringLiteral("removed ") + id;
        expectedEvents += QStringLiteral("changed");
        QCOMPARE(events, expectedEvents);
        // A removed profile must also leave the option tree, not just the manager's list;
        // otherwise it would come back when the tree is loaded again.
        for (const QString &id : removed)
            QVERIFY(!tree->isInternalNode(QStringLiteral("proxies.") + id));
        if (!list.isEmpty())
            QCOMPARE(manager->lastEdited(), expected.last());
    }

    void passwordsLiveInTheKeychainOnly()
    {
        if (!keychain)
            QSKIP("no private keychain here");
        ProxyManager *manager = &proxyManager;
        ProxyItem item = profile(QString(), QStringLiteral("office"), QStringLiteral("http"));
        item.settings.useAuth = true;
        item.settings.user = QStringLiteral("proxyuser");
        item.settings.pass = QStringLiteral("Pr0xy-secret");
        manager->pd_applyList({ item }, 0);
        QVERIFY(waitForKeychain(&proxyManager));
        const QString id = manager->lastEdited();
        // Looks through the values of all the listed options, not only those of the profile, so a
        // password written under some other name is found too. Searching for the first part of it
        // also catches a shortened copy.
        for (const QString &name : tree->childOptionNames(QString(), false, false))
            QVERIFY2(!tree->getOption(name).toString().contains(QStringLiteral("Pr0xy")), qPrintable(name));

        // A fresh start reads the password back from the keychain.
        manager->init(tree);
        // init() only starts reading the passwords. Until the jobs have settled the profile may
        // still be without one, and the comparison below would fail.
        QVERIFY(waitForKeychain(&proxyManager));
        QCOMPARE(manager->itemById(id).settings.pass, QStringLiteral("Pr0xy-secret"));
        QCOMPARE(manager->itemById(id).settings.user, QStringLiteral("proxyuser"));

        // A second store with the same service name reads the entry directly, so the check does
        // not depend on what the manager remembers. The spy records the key first and the password
        // second, hence at(1).
        PasswordStore store(QStringLiteral("xmpp"), QString());
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        store.read(ProxyManager::passwordKey(id));
        QVERIFY(read.wait(10000));
        QCOMPARE(read.first().at(1).toString(), QStringLiteral("Pr0xy-secret"));

        // Removing the profile takes its password out of the keychain too.
        manager->pd_applyList({}, -1);
        // Deleting the entry is a job of its own. Asking the store before it has finished could
        // still find the password.
        QVERIFY(waitForKeychain(&proxyManager));
        QSignalSpy gone(&store, &PasswordStore::notFound);
        store.read(ProxyManager::passwordKey(id));
        QVERIFY(gone.wait(10000));
    }

    void chooserFollowsTheEditorItOpened()
    {
        ProxyManager *manager = &proxyManager;
        manager->importItems({ profile(QStringLiteral("a0"), QStringLiteral("home")),
            profile(QStringLiteral("a1"), QStringLiteral("work")) });
        QWidget host;
        ProxyChooser *opener = manager->createProxyChooser(&host);
        ProxyChooser *other = manager->createProxyChooser(&host);
        // Two profiles make three entries, because the chooser also offers one that stands for no
        // profile. Choosing the unknown id "gone" below ends there, with an empty current item.
        QCOMPARE(opener->comboBox()->count(), 3);
        other->setCurrentItem(QStringLiteral("a1"));
        opener->setCurrentItem(QStringLiteral("gone"));
        QCOMPARE(opener->currentItem(), QString());

        QTest::mouseClick(opener->editButton(), Qt::LeftButton);
        // The dialog deletes itself after saving. The guarded pointer turns null at that moment,
        // and this is what the test waits for further down.
        QPointer<ProxyDlg> dialog = manager->dialog();
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("lbx_proxy"));
        // The opener has no profile selected, yet the editor starts on its first row. The click on
        // the remove button below therefore takes away "home", that is a0.
        QCOMPARE(list->currentRow(), 0);
        // Remove "home", add a new profile and save with it current.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_remove")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_new")), Qt::LeftButton);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
        QTRY_VERIFY(!dialog);

        const ProxyItemList stored = manager->itemList();
        // With a0 removed and a1 kept, the new profile becomes a2; the id freed in the same save
        // is not handed out again. The following lines pin down what an untouched new profile
        // contains.
        QCOMPARE(ids(stored), QStringList({ QStringLiteral("a1"), QStringLiteral("a2") }));
        QCOMPARE(stored.last().name, QStringLiteral("Unnamed"));
        QCOMPARE(stored.last().type, QStringLiteral("http"));
        QCOMPARE(stored.last().settings.port, 0);
        // Only the chooser whose button opened the editor moves to the profile that was current on
        // saving. The other one keeps its own choice, although both are filled from the same list.
        QCOMPARE(opener->currentItem(), QStringLiteral("a2"));
        QCOMPARE(other->currentItem(), QStringLiteral("a1"));
    }
};

// The account settings dialog on accounts of a controller without a server.
class AccountModifyDlgTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Made anew for each test, so accounts created by one test are not there in the next. The
    // proxy manager and its tree below stay for the whole class.
    TestController *fixture = nullptr;
    OptionsTree *proxies = nullptr;
    ProxyManager proxyManager;

    // Creates the account through the contact list, as the program does. It stays disabled, since
    // there is no server it could log in to.
    KivAccount *account(const QString &name, const QString &jid)
    {
        UserAccount settings;
        settings.name = name;
        settings.jid = jid;
        settings.enabled = false;
        return fixture->list->createAccount(settings);
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        // Settings dialogs keep passwords in the keychain: never the user's.
        privateKeychain(nullptr);
        // The tree belongs to the test object and stays alive for all its tests, because the
        // manager keeps working on it while controllers come and go.
        proxies = new OptionsTree(this);
        proxyManager.init(proxies);
    }

    void init() { fixture = new TestController(&proxyManager); }

    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    // The numbers are positions in the two combo boxes, the texts what the account's options must
    // hold afterwards. They are compared letter by letter, because stored settings are read back
    // by these words: changing one would break existing accounts, and reordering a box would break
    // the link between position and word.
    void saveStoresTheTextOfEveryChoice_data()
    {
        QTest::addColumn<int>("ssl");
        QTest::addColumn<int>("plain");
        QTest::addColumn<QString>("sslText");
        QTest::addColumn<QString>("plainText");
        QTest::newRow("always, always") << 0 << 0 << "yes"
                                        << "always";
        QTest::newRow("when available, over encrypted") << 1 << 1 << "auto"
                                                        << "over encryped";
        QTest::newRow("never, never") << 2 << 2 << "no"
                                      << "never";
        QTest::newRow("direct TLS") << 3 << 1 << "legacy"
                                    << "over encryped";
    }

    void saveStoresTheTextOfEveryChoice()
    {
        QFETCH(int, ssl);
        QFETCH(int, plain);
        QFETCH(QString, sslText);
        QFETCH(QString, plainText);
        // Positions 0 and 3 insist on encryption and cannot be chosen without TLS support. The
        // other two rows still run.
        if (!QCA::isSupported("tls") && (ssl == 0 || ssl == 3))
            QSKIP("no TLS plug-in");
        KivAccount *acc = account(QStringLiteral("work"), QStringLiteral("me@example.org"));
        // Created with new because the dialog deletes itself once it has saved. A dialog on the
        // stack would be destroyed twice.
        auto *dialog = new AccountModifyDlg(acc, nullptr);
        QPointer<AccountModifyDlg> guard(dialog);
        dialog->show();
        // The manual host is ticked before the encryption is chosen, since the "direct TLS" row is
        // only valid together with it.
        dialog->ck_host->setChecked(true);
        dialog->le_host->setText(QStringLiteral("xmpp.example.org"));
        dialog->cb_ssl->setCurrentIndex(ssl);
        dialog->cb_plain->setCurrentIndex(plain);
        dialog->le_pass->setText(QStringLiteral("Pw-1"));
        BoxAnswerer boxes;
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
        // Saving also stores the password and so ends some time after the click. The account is
        // looked at only when the dialog is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);

        // Writing the settings to an empty tree shows the words that would end up in the account
        // file. The node name is free to choose, as long as reading uses the same one.
        OptionsTree stored;
        UserAccount settings = acc->userAccount();
        settings.toOptions(&stored, QStringLiteral("accounts.a0"));
        QCOMPARE(stored.getOption(QStringLiteral("accounts.a0.ssl")).toString(), sslText);
        QCOMPARE(stored.getOption(QStringLiteral("accounts.a0.allow-plain")).toString(), plainText);
        QCOMPARE(settings.host, QStringLiteral("xmpp.example.org"));
        QVERIFY(settings.useHost);
        // The password typed above is enough to switch on keeping it; the test ticks nothing else
        // for that.
        QVERIFY(settings.keepPassword);
    }

    // The rooms this computer joins on its own change with the bookmarks while the dialog
    // is open; saving keeps the newer lists.
    void saveKeepsAutoJoinListsChangedMeanwhile()
    {
        KivAccount *acc = account(QStringLiteral("work"), QStringLiteral("me@example.org"));
        auto *dialog = new AccountModifyDlg(acc, nullptr);
        QPointer<AccountModifyDlg> guard(dialog);
        dialog->show();
        // The dialog has already taken its copy of the settings, so this change happens behind its
        // back. If saving wrote that copy back whole, both lists would return to what they were
        // when the dialog opened.
        UserAccount changed = acc->userAccount();
        changed.mucBookmarks = QStringList { QStringLiteral("lounge@conference.example.org/me") };
        changed.mucBookmarksIgnore = QStringList { QStringLiteral("attic@conference.example.org") };
        acc->setUserAccount(changed);
        dialog->le_pass->setText(QStringLiteral("Pw-1"));
        BoxAnswerer boxes;
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QCOMPARE(acc->mucBookmarks(), changed.mucBookmarks);
        QCOMPARE(acc->mucBookmarksIgnore(), changed.mucBookmarksIgnore);
    }

    // A server certificate trusted while the dialog is open stays; a new domain drops the
    // trust given to the old one.
    void saveKeepsCertificateTrustOfTheSameDomainOnly_data()
    {
        QTest::addColumn<QString>("newJid");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same domain") << "me@example.org" << true;
        QTest::newRow("other domain") << "me@example.net" << false;
    }

    // Like the previous test, this one changes the account after the dialog was opened, then saves
    // with the same or another address. The trusted domain, xmpp.example.org, differs from the
    // address's own example.org even in the row that keeps the trust. What decides is therefore
    // whether the domain of the address changed, not whether it equals the trusted one.
    void saveKeepsCertificateTrustOfTheSameDomainOnly()
    {
        QFETCH(QString, newJid);
        QFETCH(bool, kept);
        KivAccount *acc = account(QStringLiteral("work"), QStringLiteral("me@example.org"));
        auto *dialog = new AccountModifyDlg(acc, nullptr);
        QPointer<AccountModifyDlg> guard(dialog);
        dialog->show();
        UserAccount trusted = acc->userAccount();
        trusted.tlsOverrideCertificate = QByteArrayLiteral("der of the trusted certificate");
        trusted.tlsOverrideDomain = QStringLiteral("xmpp.example.org");
        acc->setUserAccount(trusted);
        dialog->le_jid->setText(newJid);
        dialog->le_pass->setText(QStringLiteral("Pw-1"));
        BoxAnswerer boxes;
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        // Certificate and domain are kept or dropped together, as one is of no use without the
        // other.
        QCOMPARE(acc->userAccount().tlsOverrideCertificate, kept ? trusted.tlsOverrideCertificate : QByteArray());
        QCOMPARE(acc->userAccount().tlsOverrideDomain, kept ? trusted.tlsOverrideDomain : QString());
    }

    void directTlsWithoutManualHostFallsBack()
    {
        if (!QCA::isSupported("tls"))
            QSKIP("no TLS plug-in");
        AccountModifyDlg dialog(fixture->list, nullptr);
        BoxAnswerer boxes;
        dialog.ck_host->setChecked(false);
        dialog.cb_ssl->setCurrentIndex(3);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user. The dialog reacts to that signal, so the test sends it by hand.
        emit dialog.cb_ssl->activated(3);
        QCOMPARE(boxes.texts, QStringList { "Direct TLS is only available in combination with manual host/port." });
        QCOMPARE(dialog.cb_ssl->currentData().toInt(), int(UserAccount::SslAuto));

        // Unticking the manual host while Direct TLS is chosen falls back without a word.
        dialog.ck_host->setChecked(true);
        dialog.cb_ssl->setCurrentIndex(3);
        emit dialog.cb_ssl->activated(3);
        dialog.ck_host->setChecked(false);
        QCOMPARE(dialog.cb_ssl->currentData().toInt(), int(UserAccount::SslAuto));
        // Still the one box from the first half: the second fallback happened without a message.
        QCOMPARE(boxes.texts.size(), 1);
    }

    void invalidAddressIsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("no user") << QStringLiteral("example.org");
        QTest::newRow("no domain") << QStringLiteral("@");
    }

    void invalidAddressIsRefused()
    {
        QFETCH(QString, address);
        AccountModifyDlg dialog(fixture->list, nullptr);
        dialog.le_jid->setText(address);
        BoxAnswerer boxes;
        // The address is checked before anything is stored, so the box has already been shown and
        // answered when click() returns, and no waiting is needed. The account list must still be
        // empty.
        dialog.buttonBox->button(QDialogButtonBox::Save)->click();
        QCOMPARE(boxes.texts, QStringList { "<i>XMPP Address</i> must be specified in the format <i>user@host</i>." });
        QVERIFY(fixture->list->accounts().isEmpty());
    }

    // A taken name gets the first free number from 2 upwards: with A and A_2 present, A becomes
    // A_3. An empty name is replaced by the domain of the address before that check, so
    // example.org, being taken, becomes example.org_2.
    void namesAreMadeUnique_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList { "A" } << "B"
                              << "B";
        QTest::newRow("one taken") << QStringList { "A" } << "A"
                                   << "A_2";
        QTest::newRow("A and A_2 taken") << QStringList { "A", "A_2" } << "A"
                                         << "A_3";
        QTest::newRow("empty takes the domain") << QStringList { "example.org" } << ""
                                                << "example.org_2";
    }

    void namesAreMadeUnique()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        for (const QString &name : existing)
            account(name, name.toLower() + QStringLiteral("x@example.org"));
        UserAccount preset;
        preset.name = typed;
        AccountModifyDlg dialog(fixture->list, nullptr, preset);
        dialog.le_name->setText(typed);
        dialog.le_jid->setText(QStringLiteral("new@example.org"));
        BoxAnswerer boxes;
        dialog.buttonBox->button(QDialogButtonBox::Save)->click();
        // The dialog accepts after its password work is done, not within the click.
        // createdAccount() is meaningful only from then on.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 10000);
        QVERIFY(dialog.createdAccount());
        QCOMPARE(dialog.createdAccount()->name(), expected);
    }

    void plainLoginWithoutEncryptionAsksFirst()
    {
        AccountModifyDlg dialog(fixture->list, nullptr);
        dialog.le_jid->setText(QStringLiteral("me@example.org"));
        // Both entries are looked up by their value, so this test does not depend on the order of
        // the combo boxes.
        dialog.cb_ssl->setCurrentIndex(dialog.cb_ssl->findData(int(UserAccount::SslNo)));
        dialog.cb_plain->setCurrentIndex(dialog.cb_plain->findData(int(UserAccount::AllowPlainAlways)));
        BoxAnswerer boxes;
        // "No" has to leave the dialog open and the account list empty. The same dialog is then
        // saved again with "Yes", which shows that the refusal did not spoil what was typed.
        boxes.answers = QStringList { QStringLiteral("No") };
        dialog.buttonBox->button(QDialogButtonBox::Save)->click();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(fixture->list->accounts().isEmpty());
        boxes.answers = QStringList { QStringLiteral("Yes") };
        dialog.buttonBox->button(QDialogButtonBox::Save)->click();
        // Unlike the refusal, which is complete when click() returns, creating the account may
        // take a while.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture->list->accounts().isEmpty(), 10000);
    }

    void changedAddressMovesTheKeychainEntry()
    {
        QString why;
        if (!privateKeychain(&why))
            QSKIP(qPrintable(why));
        KivAccount *acc = account(QStringLiteral("moving"), QStringLiteral("old@example.org"));
        PasswordStore store(QStringLiteral("xmpp"), QString());
        QSignalSpy stored(&store, &PasswordStore::stored);
        // The entry must exist before the dialog is created, because the dialog fetches the
        // password when it opens.
        store.store(QStringLiteral("old@example.org"), QStringLiteral("Keep-me-1"));
        QVERIFY(stored.wait(10000));

        auto *dialog = new AccountModifyDlg(acc, nullptr);
        QPointer<AccountModifyDlg> guard(dialog);
        // The password comes from the keychain, under the bare address.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->le_pass->text(), QStringLiteral("Keep-me-1"), 10000);
        dialog->le_jid->setText(QStringLiteral("new@example.org/desk"));
        dialog->buttonBox->button(QDialogButtonBox::Save)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);

        QSignalSpy read(&store, &PasswordStore::passwordRead);
        store.read(QStringLiteral("new@example.org"));
        QVERIFY(read.wait(10000));
        QCOMPARE(read.first().at(1).toString(), QStringLiteral("Keep-me-1"));
        // The old entry has to be gone, not just copied; otherwise the password would stay behind
        // under an address no account uses.
        QSignalSpy gone(&store, &PasswordStore::notFound);
        store.read(QStringLiteral("old@example.org"));
        QVERIFY(gone.wait(10000));
    }

    // Saves a picture of two pages of the dialog. The names are relative, so the files land in the
    // current directory, and the test fails if that cannot be written to.
    void dialogIsGrabbed()
    {
        KivAccount *acc = account(QStringLiteral("Work"), QStringLiteral("me@example.org"));
        AccountModifyDlg *dialog = new AccountModifyDlg(acc, nullptr);
        dialog->show();
        QVERIFY(dialog->grab().save(QStringLiteral("accountmodifydlg.png")));
        dialog->tab_main->setCurrentWidget(dialog->tab_connection);
        QVERIFY(dialog->grab().save(QStringLiteral("accountmodifydlg-connection.png")));
        dialog->close();
    }
};

// Adding accounts (unique names, nothing left behind by a cancelled settings dialog) and
// the account manager (rows and order).
class AccountListDlgsTest : public QObject {
    Q_OBJECT

    TestController *fixture = nullptr;

private slots:
    void initTestCase() { testDataDir(); }
    // No manager is passed, so each controller uses the proxy manager it owns.
    void init() { fixture = new TestController; }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    // Here the numbers start at 1, unlike in the settings dialog, and the lowest free one wins:
    // with Default and Default_2 present the proposal is Default_1.
    void proposesAFreeName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << "Default";
        QTest::newRow("Default") << QStringList { "Default" } << "Default_1";
        QTest::newRow("Default, Default_1") << QStringList { "Default", "Default_1" } << "Default_2";
        QTest::newRow("Default, Default_2") << QStringList { "Default", "Default_2" } << "Default_1";
    }

    void proposesAFreeName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString &name : existing) {
            UserAccount settings;
            settings.name = name;
            settings.enabled = false;
            fixture->list->createAccount(settings);
        }
        AccountAddDlg dialog(fixture->list);
        QCOMPARE(dialog.le_name->text(), expected);
        // clear() emits textChanged but not textEdited, so a button that followed only the latter
        // would stay enabled with an empty name.
        dialog.le_name->clear();
        QVERIFY(!dialog.pb_add->isEnabled());
        QTest::keyClick(dialog.le_name, Qt::Key_X);
        QVERIFY(dialog.pb_add->isEnabled());
    }

    // Clicking the add button opens the settings dialog modally, and click() returns only when
    // that is closed again. Everything about it therefore has to happen in the handler, which runs
    // while the click is still in progress.
    void cancelledSettingsLeaveNoAccount()
    {
        AccountAddDlg dialog(fixture->list);
        BoxAnswerer boxes;
        bool sawSettings = false;
        boxes.otherModal = [&sawSettings](QWidget *modal) {
            auto *settings = qobject_cast<AccountModifyDlg *>(modal);
            // False tells the driver that this window was not dealt with here.
            if (!settings)
                return false;
            // Also checks that the proposed name was handed on to the settings dialog; merely
            // seeing the dialog is not enough.
            sawSettings = settings->le_name->text() == QLatin1String("Default");
            settings->grab().save(QStringLiteral("accountmodifydlg-new.png"));
            // The rejection waits for the next turn of the event loop, so the dialog is not closed
            // while the handler is still using it. With the dialog as context, the timer does
            // nothing if it has gone by then.
            QTimer::singleShot(0, settings, &QDialog::reject);
            return true;
        };
        dialog.show();
        QVERIFY(dialog.grab().save(QStringLiteral("accountadddlg.png")));
        dialog.pb_add->click();
        QVERIFY(sawSettings);
        QVERIFY(fixture->list->accounts().isEmpty());
    }

    void droppedOrderIsSaved()
    {
        QStringList names { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
        for (const QString &name : names) {
            UserAccount settings;
            settings.name = name;
            settings.jid = name + QStringLiteral("@example.org");
            settings.enabled = false;
            fixture->list->createAccount(settings);
        }
        AccountManageDlg manager(fixture->list);
        manager.show();
        QVERIFY(manager.grab().save(QStringLiteral("accountmanagedlg.png")));
        QCOMPARE(manager.lv_accs->topLevelItemCount(), 3);
        QCOMPARE(manager.lv_accs->topLevelItem(1)->text(1), QStringLiteral("example.org"));

        // What a drop of "three" onto the top leaves in the list.
        manager.lv_accs->insertTopLevelItem(0, manager.lv_accs->takeTopLevelItem(2));
        // Set up only now, so that saves caused by creating the three accounts are not counted.
        QSignalSpy saved(fixture->list, &KivContactList::saveAccounts);
        QList<KivAccount *> order;
        for (int i = 0; i < 3; ++i)
            order += static_cast<AccountManageItem *>(manager.lv_accs->topLevelItem(i))->account();
        // Moving items by code does not amount to a drop, so the signal is sent by hand with the
        // accounts in the order the rows now show: three, one, two. The contact list must take
        // over that order and ask to be saved once.
        emit manager.lv_accs->orderChanged(order);
        QCOMPARE(saved.count(), 1);
        QStringList after;
        for (KivAccount *account : fixture->list->accounts())
            after += account->name();
        QCOMPARE(after, QStringList({ QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two") }));
    }

    void newAndRemovedAccountsFollow()
    {
        AccountManageDlg manager(fixture->list);
        manager.enableControls(true);
        // The manager is never shown, so isVisible() would be false for any child. isVisibleTo()
        // tells whether the label would appear along with its window.
        QVERIFY(manager.noAccountLabel->isVisibleTo(&manager));
        UserAccount settings;
        settings.name = QStringLiteral("late");
        settings.enabled = false;
        KivAccount *account = fixture->list->createAccount(settings);
        // The rows follow the contact list at once, in both directions, without the dialog being
        // opened again.
        QCOMPARE(manager.lv_accs->topLevelItemCount(), 1);
        fixture->list->removeAccount(account);
        QCOMPARE(manager.lv_accs->topLevelItemCount(), 0);
    }
};

// The photo viewer's sizes, zoom and saving.
class ShowPhotoDlgTest : public QObject {
    Q_OBJECT

    QPixmap picture()
    {
        // Twice as wide as high; the sizes expected in the zoom test follow from this ratio.
        QPixmap pixmap(200, 100);
        pixmap.fill(Qt::darkCyan);
        return pixmap;
    }

private slots:
    void initTestCase() { testDataDir(); }

    void sizesAndZooms()
    {
        QWidget owner;
        owner.setWindowTitle(QStringLiteral("Alice"));
        auto *dialog = new ShowPhotoDlg(&owner, picture());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The toolbar takes its height from the style, so it is measured and added to every
        // expected height instead of being written as a number.
        const int bar = dialog->toolBar()->height();
        QTRY_COMPARE(dialog->size(), QSize(200, 100 + bar));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Photo Preview: Alice"));

        // One notch away from the user, inside the area: 215 by 115 asked, 215 by 107 kept.
        QWheelEvent inside(QPointF(10, bar + 10), dialog->mapToGlobal(QPointF(10, bar + 10)), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dialog, &inside);
        QTRY_COMPARE(dialog->size(), QSize(215, 107 + bar));
        // The picture keeps its ratio inside 215 by 107: a height of 107 allows a width of 214,
        // one pixel less than the window.
        QTRY_COMPARE(dialog->label()->pixmap().size(), QSize(214, 107));

        // Outside the area the zoomed picture would take, nothing changes.
        QWheelEvent outside(QPointF(214, bar + 106), QPointF(), QPoint(), QPoint(0, -1200), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dialog, &outside);
        QCOMPARE(dialog->size(), QSize(215, 107 + bar));

        dialog->restoreAction()->trigger();
        QTRY_COMPARE(dialog->size(), QSize(200, 100 + bar));
        QVERIFY(dialog->grab().save(QStringLiteral("showphotodlg.png")));
        // close() must also delete the dialog, as nothing else here does.
        QPointer<ShowPhotoDlg> guard(dialog);
        dialog->close();
        QTRY_VERIFY(!guard);
    }

    void savesInTheFormatOfTheSuffix()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpeg"));
        auto *dialog = new ShowPhotoDlg(nullptr, picture());
        QVERIFY(dialog->saveTo(path));
        // The reader checks the data and not just the name, so a file in another format under this
        // suffix would not be reported as jpeg.
        QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
        dialog->close();
    }
};

// Which CAPTCHA challenges reach the user.
class CaptchaWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testDataDir(); }

    // Accepted are the domain of the account's own address and the room it is joining. Sharing a
    // domain with either is not enough: a contact on the same server and another room on the same
    // service are both refused.
    void acceptsOnlyExpectedSenders_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own server") << "example.org" << true;
        QTest::newRow("room being joined") << "lounge@muc.example.org" << true;
        QTest::newRow("a contact") << "mallory@example.org" << false;
        QTest::newRow("another server") << "example.net" << false;
        QTest::newRow("another room") << "other@muc.example.org" << false;
    }

    void acceptsOnlyExpectedSenders()
    {
        QFETCH(QString, from);
        QFETCH(bool, accepted);
        TestController fixture;
        UserAccount settings;
        settings.jid = QStringLiteral("me@example.org");
        settings.enabled = false;
        KivAccount *account = fixture.list->createAccount(settings);
        // The join is requested but not answered, as there is no server. A room may send its
        // challenge at exactly this stage, before it lets the user in.
        account->client()->groupChatJoin(
            QStringLiteral("muc.example.org"), QStringLiteral("lounge"), QStringLiteral("me"));
        // Declared after the controller, so it is destroyed first, while its account still exists.
        CaptchaWatcher watcher(account);
        QCOMPARE(watcher.acceptsChallengeFrom(XMPP::Jid(from)), accepted);
    }
};

// Every class needs its own line here. The moc file is included at the end because the Q_OBJECT
// classes are defined in this source file and not in a header.
KIVORA_TEST(ProxyProfilesTest)
KIVORA_TEST(AccountModifyDlgTest)
KIVORA_TEST(AccountListDlgsTest)
KIVORA_TEST(ShowPhotoDlgTest)
KIVORA_TEST(CaptchaWatcherTest)
#include "tst_accountdlgs.moc"
