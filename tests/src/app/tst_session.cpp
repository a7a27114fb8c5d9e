/*
 * Runs the controller inside the test process on profiles on disk, and checks which accounts it
 * loads, in what order, and when it writes them back. The first tests use AccountsFile with a tree
 * in memory; the later ones prepare an accounts file, start a KivCon on it and look at the result.
 * KivOptions and ActiveProfiles are shared by the whole process, so tests that start a session
 * after another reset the one and release the other. Qt Test runs the slots in the order they are
 * declared, and the last one needs the "work" profile that an earlier one leaves behind.
 */
#include "testprofile.h"
#include "testregistry.h"
#include "testwait.h"

#include "accountsfile.h"
#include "activeprofiles.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "optionstree.h"
#include "profiles.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>

namespace {

// The id serves as the name as well. Auto login is off in each record, also where the account is
// enabled, and the addresses used here end in .example, a domain that is reserved for such uses.
UserAccount record(const QString &id, const QString &jid, bool enabled)
{
    UserAccount account;
    account.id = id;
    account.name = id;
    account.jid = jid;
    account.enabled = enabled;
    account.autoLogin = false;
    return account;
}

// Keeps the order of the list, so comparing the result checks the order as well as the accounts.
QStringList ids(const QList<UserAccount> &accounts)
{
    QStringList list;
    for (const UserAccount &account : accounts)
        list.append(account.id);
    return list;
}

QStringList ids(const QList<KivAccount *> &accounts)
{
    QStringList list;
    for (const KivAccount *account : accounts)
        list.append(account->userAccount().id);
    return list;
}

// Records written to the given nodes, in that order, with "order" as given.
void writeTree(OptionsTree *tree, const QList<QPair<QString, UserAccount>> &records, const QStringList &order)
{
    for (const auto &entry : records) {
        // The entry is const here, so the record is written from a copy.
        UserAccount copy = entry.second;
        copy.toOptions(tree, entry.first);
    }
    // An empty list leaves the option unset, so the rows without an order test a missing option
    // and not an empty one.
    if (!order.isEmpty())
        tree->setOption(QStringLiteral("order"), order);
}

} // namespace

// The controller's start-up of a profile and its accounts file.
class SessionTest : public QObject {
    Q_OBJECT

private slots:
    // The rule behind the rows: accounts named in the order come first, in that order, and the
    // others follow as they are stored. With a, b, c stored and the order b, a, the result is b,
    // a, c. Ids that are unknown or come twice add nothing.
    void ordersStoredAccounts_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("order names two of three")
            << QStringList { "a", "b", "c" } << QStringList { "b", "a" } << QStringList { "b", "a", "c" };
        QTest::newRow("unknown and repeated ids")
            << QStringList { "a", "b" } << QStringList { "x", "a", "a" } << QStringList { "a", "b" };
        QTest::newRow("no order") << QStringList { "a", "b" } << QStringList() << QStringList { "a", "b" };
        // Six records at every second number reach node a10. Sorted as text it would come before
        // a2, and f would be loaded second instead of last.
        QTest::newRow("no order, numbered nodes") << QStringList { "a", "b", "c", "d", "e", "f" } << QStringList()
                                                  << QStringList { "a", "b", "c", "d", "e", "f" };
        QTest::newRow("reversed") << QStringList { "a", "b", "c" } << QStringList { "c", "b", "a" }
                                  << QStringList { "c", "b", "a" };
    }

    void ordersStoredAccounts()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, order);
        QFETCH(QStringList, loaded);
        OptionsTree tree;
        QList<QPair<QString, UserAccount>> records;
        // Node numbers go up by two: the first three records are at a0, a2 and a4.
        for (int i = 0; i < stored.size(); ++i)
            records.append({ QStringLiteral("accounts.a%1").arg(i * 2), record(stored.at(i), "u@x.example", false) });
        writeTree(&tree, records, order);
        QCOMPARE(ids(AccountsFile::readAccounts(&tree)), loaded);
    }

    void appliesSingleAccountAndDomain_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QStringList>("jids");
        const QList<bool> before { false, true, true };
        // The first account is disabled from the start. Single account mode keeps the first
        // enabled one, e1, and disables e2 after it; it does not enable d1.
        QTest::newRow("single") << true << QString() << QList<bool> { false, true, false }
                                << QStringList { "d1@a.example", "e1@b.example", "e2@c.example" };
        // In single account mode the domain goes to the account that stays enabled, e1. In the row
        // with the domain alone, all three get it, the disabled d1 included.
        QTest::newRow("single with domain") << true << "home.example" << QList<bool> { false, true, false }
                                            << QStringList { "d1@a.example", "e1@home.example", "e2@c.example" };
        QTest::newRow("domain") << false << "home.example" << before
                                << QStringList { "d1@home.example", "e1@home.example", "e2@home.example" };
        QTest::newRow("neither") << false << QString() << before
                                 << QStringList { "d1@a.example", "e1@b.example", "e2@c.example" };
    }

    void appliesSingleAccountAndDomain()
    {
        QFETCH(bool, single);
        QFETCH(QString, domain);
        QFETCH(QList<bool>, enabled);
        QFETCH(QStringList, jids);
        QList<UserAccount> accounts { record("d1", "d1@a.example", false), record("e1", "e1@b.example", true),
            record("e2", "e2@c.example", true) };
        // The default domain is the option's, as the program reads it.
        const QString domainOption = QStringLiteral("options.account.domain");
        KivOptions::instance()->setOption(domainOption, domain);
        AccountsFile::applySingleAccountAndDomain(accounts, single, domain);
        // Set back before the comparisons, since a failed one returns from the test and would
        // leave the domain to the tests that follow.
        KivOptions::instance()->setOption(domainOption, QString());
        for (int i = 0; i < accounts.size(); ++i) {
            QCOMPARE(accounts.at(i).enabled, enabled.at(i));
            QCOMPARE(accounts.at(i).jid, jids.at(i));
        }
    }

    void startsTheProfileAndKeepsItsAccountsFile()
    {
        // Starts without settings from an earlier run, so that the options file found below was
        // written by this session.
        QDir(ProgramInfo::baseDir(ProgramInfo::ConfigDir)).removeRecursively();
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("work")));
        const QString file = KivoraTest::accountsFile(QStringLiteral("work"));
        {
            // Nodes 0, 2 and 7 leave gaps for the accounts added later, and c is missing from the
            // order. Both are picked up again below.
            OptionsTree tree;
            writeTree(&tree,
                { { "accounts.a0", record("a", "a@x.example", false) },
                    { "accounts.a2", record("b", "b@x.example", false) },
                    { "accounts.a7", record("c", "c@x.example", false) } },
                { "b", "a" });
            QVERIFY(AccountsFile::save(&tree, file));
        }

        KivCon controller;
        QVERIFY(controller.init());
        QCOMPARE(ids(controller.contactList()->accounts()), QStringList({ "b", "a", "c" }));
        // Every account disabled: this session keeps no history.
        QVERIFY(!controller.wantsHistory());
        QVERIFY(
            QFile::exists(profilePath(QStringLiteral("work"), ProgramInfo::ConfigDir) + QStringLiteral("/options.xml"))
            || KivoraTest::waitUntil([] {
                   return QFile::exists(
                       profilePath(QStringLiteral("work"), ProgramInfo::ConfigDir) + QStringLiteral("/options.xml"));
               }));

        QMainWindow *window = controller.mainWin();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("MainWin"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kivora"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Leaves a picture of the window in the build folder to look at; whether it could be saved
        // is not tested.
        window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/startup-mainwin.png"));

        // New accounts go to the free nodes beside the stored ones; the file is written at once.
        QSignalSpy written(&controller, &KivCon::accountsWritten);
        KivAccount *first = controller.contactList()->createAccount(record("n1", "n1@x.example", false));
        KivAccount *second = controller.contactList()->createAccount(record("n2", "n2@x.example", false));
        QVERIFY(first && second);
        // One write for each new account, done before createAccount() returns: no event loop has
        // run in between.
        QCOMPARE(written.size(), 2);
        OptionsTree saved;
        QVERIFY(AccountsFile::load(&saved, file));
        QCOMPARE(saved.getOption("order").toStringList(), QStringList({ "b", "a", "c", "n1", "n2" }));
        // The lowest free numbers are used: n1 goes to a1 and n2 to a3, while a, b and c keep
        // their nodes a0, a2 and a7. The order option, not the node number, puts the new ones
        // last.
        const QStringList nodes { "a0", "a1", "a2", "a3", "a7" };
        const QStringList expected { "a", "n1", "b", "n2", "c" };
        for (int i = 0; i < nodes.size(); ++i)
            QCOMPARE(saved.getOption(QStringLiteral("accounts.%1.id").arg(nodes.at(i))).toString(), expected.at(i));

        // Two changes within the delay make one write, a delay after the second.
        written.clear();
        controller.setSaveDelay(150);
        emit first->updatedAccount();
        QElapsedTimer sinceSecond;
        emit second->updatedAccount();
        // The clock starts after the signal has been handled, so it can show slightly less than
        // the real delay.
        sinceSecond.start();
        QVERIFY(written.wait(5000));
        // Ten milliseconds of slack: Qt's coarse timers may fire up to 5 percent early, which is
        // 7.5 of 150 ms.
        QVERIFY(sinceSecond.elapsed() >= 140);
        // Longer than the delay of 150 ms, so a second write, had one been planned, would show up
        // in the count.
        KivoraTest::expectNothingFor(250);
        QCOMPARE(written.size(), 1);

        // Reordering is written too.
        written.clear();
        // Names two of the five accounts. They move to the front in the given order and the rest
        // follow as before, so b, a, c, n1, n2 becomes n2, n1, b, a, c. The write does not wait
        // for the save delay.
        controller.setAccountsOrder({ second, first });
        QCOMPARE(written.size(), 1);
        QVERIFY(AccountsFile::load(&saved, file));
        QCOMPARE(saved.getOption("order").toStringList(), QStringList({ "n2", "n1", "b", "a", "c" }));
    }

    void accountsSurviveAKillDuringTheirSave_data()
    {
        QTest::addColumn<int>("renamesBeforeKill");
        QTest::addColumn<QStringList>("kept");
        // Until the first rename the old list counts. From then on the new account c must be
        // found, even if the program dies before the second rename.
        QTest::newRow("before the first rename") << 0 << QStringList { "a", "b" };
        QTest::newRow("between the renames") << 1 << QStringList { "a", "b", "c" };
        QTest::newRow("after the save") << 2 << QStringList { "a", "b", "c" };
    }

    void accountsSurviveAKillDuringTheirSave()
    {
        QFETCH(int, renamesBeforeKill);
        QFETCH(QStringList, kept);
        const QString profile = QStringLiteral("crash");
        QVERIFY(KivoraTest::freshProfile(profile));
        const QString file = KivoraTest::accountsFile(profile);
        {
            OptionsTree tree;
            writeTree(&tree,
                { { "accounts.a0", record("a", "a@x.example", false) },
                    { "accounts.a1", record("b", "b@x.example", false) } },
                { "a", "b" });
            QVERIFY(AccountsFile::save(&tree, file));
        }

        // Another run of the program adds an account and is killed while that is saved.
        QProcess program;
        // The save runs in a process of its own, because the kill has to take a whole program
        // down. The arguments are the profile, the number of renames to let through, and the id of
        // the account to add.
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_src_app_accountsavehelper"),
            { profile, QString::number(renamesBeforeKill), QStringLiteral("c") });
        QVERIFY(program.waitForFinished(30000));
        // Together with the next check this shows that the helper died as planned: it was killed
        // and did not end by itself, and it had reached its save.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QVERIFY2(program.readAllStandardOutput().contains("saving"), "the program died before its save");

        // Every account is there at the next start, and still after that one's own save.
        for (int start = 0; start < 2; ++start) {
            // Drops the options the previous session left in memory, so that the controller starts
            // from what is on disk. The second round reads what the first one left there.
            KivOptions::reset();
            {
                // The inner scope ends the session, with whatever it still writes, before the
                // claim on the profile is released.
                KivCon controller;
                QVERIFY(controller.init());
                QCOMPARE(ids(controller.contactList()->accounts()), kept);
            }
            // The next program on this profile may claim it.
            ActiveProfiles::instance()->releaseProfile();
        }
    }

    void anAccountListThatCannotBeOpenedIsNeverWrittenOver()
    {
        const QString profile = QStringLiteral("locked");
        QVERIFY(KivoraTest::freshProfile(profile));
        // A folder where the file should be opens as badly as a file of another owner.
        const QString file = KivoraTest::accountsFile(profile);
        // Removing the read permission would not stop a test that runs as root, but opening a
        // folder as a file fails for root too.
        QVERIFY(QDir().mkpath(file));
        KivOptions::reset();
        {
            KivCon controller;
            // Connected before init(), so a write during the start would be counted as well.
            QSignalSpy written(&controller, &KivCon::accountsWritten);
            QVERIFY(controller.init());
            QVERIFY(controller.contactList()->accounts().isEmpty());
            // The empty list in memory does not stand for what is on disk. Writing n now would
            // replace accounts that could not be read, so the change must stay unwritten, although
            // a new account is normally saved at once.
            controller.contactList()->createAccount(record("n", "n@x.example", false));
            QCOMPARE(written.size(), 0);
        }
        ActiveProfiles::instance()->releaseProfile();
        QVERIFY(QFileInfo(file).isDir());
        // A save must not even have begun: no new file beside the list and no copy of the old one.
        QVERIFY(!QFile::exists(file + QStringLiteral(".temp")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));
    }

    void pendingAccountsWriteIsNotLostWhenTheSessionEnds()
    {
        // The profile that the earlier start-up test filled; the check for a list that is not
        // empty guards this dependence.
        ProgramInfo::setActiveProfileName(QStringLiteral("work"));
        // Created with new so that the test decides when the session ends, while the spy lives on
        // to count.
        auto *controller = new KivCon;
        QVERIFY(controller->init());
        QVERIFY(!controller->contactList()->accounts().isEmpty());
        // A minute is far longer than the test runs, so a write seen below cannot come from the
        // timer.
        controller->setSaveDelay(60000);
        QSignalSpy written(controller, &KivCon::accountsWritten);
        emit controller->contactList()->accounts().first()->updatedAccount();
        QCOMPARE(written.size(), 0);
        delete controller;
        // The write has to be made while the controller is being destroyed, and its signal sent
        // before the QObject part drops its connections; otherwise the spy would see nothing.
        QCOMPARE(written.size(), 1);
    }
};

KIVORA_TEST(SessionTest)
#include "tst_session.moc"
