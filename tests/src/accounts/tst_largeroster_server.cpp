#include "testregistry.h"

#include "contactlistdragmodel.h"
#include "contactlistitem.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivrosterwidget.h"
#include "longestturn.h"
#include "optionstree.h"
#include "prosodyroster.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The contacts the roster's tree holds under its accounts and groups.
qsizetype treeContacts(KivRosterWidget &roster)
{
    qsizetype n = 0;
    for (AbstractTreeItem *accountItem : roster.contactListModel()->rootItem()->children()) {
        for (AbstractTreeItem *row : accountItem->children())
            n += static_cast<ContactListItem *>(row)->isGroup() ? row->childCount() : 1;
    }
    return n;
}

// The account's contacts the tree holds, with account rows or without.
qsizetype treeContactsOf(const AbstractTreeItem *parent, const KivAccount *account)
{
    qsizetype n = 0;
    for (AbstractTreeItem *child : parent->children()) {
        const auto *item = static_cast<ContactListItem *>(child);
        if (item->isContact())
            n += item->contact() && item->contact()->account() == account ? 1 : 0;
        else
            n += treeContactsOf(child, account);
    }
    return n;
}

qsizetype treeContactsOf(KivRosterWidget &roster, const KivAccount *account)
{
    return treeContactsOf(roster.contactListModel()->rootItem(), account);
}

} // namespace

// A roster of thousands of contacts from a private prosody, into the contact list and
// the roster's tree as the program shows them: the accounts file keeps no copy of it,
// and a second login comes in as the first did, on one session. How long its turns take
// is bench_rosterfill's and bench_login's to tell.
class LargeRosterServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // The second start takes the roster as the first one saved it.
    void thousandsOfContactsComeInTwice()
    {
        const int count = 8000;
        const QString user = fixture.freshUser(QStringLiteral("bigroster"));
        QVERIFY(ProsodyRoster::writeRoster(*fixture.server(), user, count));
        UserAccount record = fixture.record(user);
        for (int start = 1; start <= 2; ++start) {
            KivContactList *contacts = start == 1 ? fixture.contactList() : fixture.newContactList();
            contacts->setShowOffline(true);
            KivRosterWidget roster;
            roster.setContactList(contacts);
            roster.resize(300, 800);
            roster.show();
            auto *account = new KivAccount(record, contacts, nullptr);
            // Nothing of the roster before login: the server brings it.
            QCOMPARE(treeContacts(roster), 0);

            QSignalSpy gone(account, &KivAccount::disconnected);
            KivoraTest::LongestTurn turns;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(KivoraTest::goOnline(account));
            QVERIFY(KivoraTest::waitUntil(
                [&] { return account->contacts().size() >= count && treeContacts(roster) >= count; }, 120000));
            const qint64 longest = turns.ms();
            qInfo("start %d: %d contacts in the tree after %lld ms, longest turn %lld ms", start, count,
                static_cast<long long>(clock.elapsed()), static_cast<long long>(longest));
            QCOMPARE(gone.count(), 0);

            // What the accounts file gets holds none of it.
            const UserAccount saved = account->userAccount();
            QCOMPARE(int(saved.roster.size()), count);
            OptionsTree tree;
            UserAccount(saved).toOptions(&tree, QStringLiteral("accounts.a0"));
            QVERIFY(tree.childOptionNames(QStringLiteral("accounts.a0.roster-cache"), true, true).isEmpty());
            // The roster as the next start reads it (the password lives elsewhere).
            UserAccount read;
            read.fromOptions(&tree, QStringLiteral("accounts.a0"));
            QVERIFY(read.roster.isEmpty());
            record.roster = read.roster;

            account->logout(false, KivAccount::statusAfterLogout());
            QVERIFY(gone.wait(10000));
        }
    }

    // A large roster leaves the tree whole when its account is disabled and when it is
    // deleted, as at quit, and comes back whole; another account's rows stay as they
    // were, and the models' signals hold together throughout.
    void aLargeRosterLeavesAndComesBackWhole()
    {
        // Every contact that leaves was known to the tree.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("is not monitored")));
        const int count = 8000;
        const QString bigUser = fixture.freshUser(QStringLiteral("bigleaves"));
        const QString smallUser = fixture.freshUser(QStringLiteral("smallstays"));
        QVERIFY(ProsodyRoster::writeRoster(*fixture.server(), bigUser, count));
        QVERIFY(ProsodyRoster::writeRoster(*fixture.server(), smallUser, 3));
        KivContactList *contacts = fixture.contactList();
        contacts->setShowOffline(true);
        KivRosterWidget roster;
        roster.setContactList(contacts);
        roster.resize(300, 800);
        roster.show();
        QAbstractItemModelTester tester(
            roster.contactListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        auto *small = new KivAccount(fixture.record(smallUser), contacts, nullptr);
        QVERIFY(KivoraTest::goOnline(small));
        QVERIFY(KivoraTest::waitUntil([&] { return treeContactsOf(roster, small) >= 3; }, 10000));
        // Its contacts and, where the list shows it, its own row.
        const qsizetype smallRows = treeContactsOf(roster, small);
        auto *big = new KivAccount(fixture.record(bigUser), contacts, nullptr);
        QVERIFY(KivoraTest::goOnline(big));
        QVERIFY(KivoraTest::waitUntil([&] { return treeContactsOf(roster, big) >= count; }, 120000));
        const qsizetype bigRows = treeContactsOf(roster, big);

        // Offline first: an active account asks before it is disabled.
        QSignalSpy gone(big, &KivAccount::disconnected);
        big->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.wait(10000));
        QCOMPARE(treeContactsOf(roster, big), bigRows);
        big->setEnabled(false);
        QVERIFY(KivoraTest::waitUntil([&] { return treeContacts(roster) == smallRows; }, 10000));
        QCOMPARE(treeContactsOf(roster, small), smallRows);
        QCOMPARE(contacts->contacts().size(), small->contacts().size() + (small->selfContact() ? 1 : 0));

        big->setEnabled(true);
        QVERIFY(KivoraTest::goOnline(big));
        QVERIFY(KivoraTest::waitUntil([&] { return treeContactsOf(roster, big) == bigRows; }, 120000));
        QCOMPARE(treeContactsOf(roster, small), smallRows);

        delete big;
        QCOMPARE(treeContacts(roster), smallRows);
        QCOMPARE(treeContactsOf(roster, small), smallRows);
        QCOMPARE(contacts->contacts().size(), small->contacts().size() + (small->selfContact() ? 1 : 0));
    }
};

KIVORA_TEST(LargeRosterServerTest)
#include "tst_largeroster_server.moc"
