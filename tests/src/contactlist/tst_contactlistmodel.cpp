/*
 * Drives the roster model, its sorting proxy and the drag view through a live contact list and
 * checks what they show. A typical test builds an account from a record, which fills the shared
 * contact list, and a model on that list then builds its tree. Contact updates are collected and
 * committed later, so tests either wait for a model signal or poll. Environment and contact list
 * are made afresh for each test function, while models made with the test object as parent can
 * outlive the list. Group state passes between list and model through the options singleton, which
 * is cleared before each test.
 */
#include "testdatadir.h"
#include "testregistry.h"

#include "rosterfixture.h"

#include "activity.h"
#include "contactlistdragmodel.h"
#include "contactlistdragview.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "contactlistproxymodel.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "mood.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace {

// Both options hold lists of qualified names such as "a1::Friends", or a bare account id such as
// "a1" for a collapsed account.
const QString collapsedOption = QStringLiteral("options.contactlist.group-state.collapsed");
const QString hiddenOption = QStringLiteral("options.contactlist.group-state.hidden");

// Changes a copy of the item. The contact itself changes when the result is handed to its
// update(), which is what starts a model commit.
UserListItem withGroups(UserListItem item, const QStringList &groups)
{
    item.setGroups(groups);
    return item;
}

// A clock that tests move by hand.
struct ManualClock {
    // A fixed start keeps batch ages exact: a test adds milliseconds and no real time leaks in.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    ContactListModel::Clock function()
    {
        // The closure captures the clock by pointer and reads the time at each call, so moving now
        // affects a model that already holds the function.
        return [this] {
            return now;
        };
    }
};

// Records the keyboard context-menu requests instead of showing a menu.
class MenuRecordingView : public ContactListDragView {
public:
    // One entry per request, in order, in the coordinates of the event, so a test can check both
    // the place and that there was just one.
    QList<QPoint> menuPositions;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The base class handler is not called, so no menu opens to block the test.
        menuPositions.append(event->pos());
        event->accept();
    }
};

} // namespace

// The roster model: its tree, roles, batching of contact changes and stored group state.
class ContactListModelTest : public QObject {
    Q_OBJECT

private:
    // Both are created in init() and deleted in cleanup(). The contact list is built on the
    // environment and must go before it.
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;

    // Adds the same domain that record() gives to its roster entries, so tests can name contacts
    // by node alone.
    KivContact *contactOf(KivAccount *account, const QString &node)
    {
        return account->findContact(XMPP::Jid(node + QStringLiteral("@example.org")));
    }

    // Builds a model on the current contact list. When accounts already exist, tests read its tree
    // straight away; accounts added later arrive through the event loop.
    ContactListModel *newModel(bool accounts = true, bool groups = true)
    {
        // The test object is the parent, so a model that a test does not delete outlives that test
        // and its contact list.
        auto *model = new ContactListModel(contactList, this);
        model->setAccountsEnabled(accounts);
        model->setGroupsEnabled(groups);
        return model;
    }

    // Looks a group up by account id and group name joined with "::", for example "a1::Work". The
    // index should be fetched again after the tree changes, since a plain index is not kept up to
    // date.
    static QModelIndex groupIndex(ContactListModel *model, const QString &qualifiedName)
    {
        return model->indexForItem(model->rootItem()->findGroup(qualifiedName));
    }

private slots:
    void initTestCase() { QVERIFY(!testDataDir().isEmpty()); }

    void cleanupTestCase() { QDir(testDataDir()).removeRecursively(); }

    void init()
    {
        // The options object is a singleton that outlives each test, so collapsed or hidden groups
        // left by one test would otherwise show up in the next.
        KivOptions::instance()->setOption(collapsedOption, QStringList());
        KivOptions::instance()->setOption(hiddenOption, QStringList());
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, nullptr);
    }

    void cleanup()
    {
        delete contactList;
        // A test may delete the list itself and null the pointer, as
        // groupStateIsStoredAndRestored() does; the delete here then does nothing.
        contactList = nullptr;
        delete environment;
        environment = nullptr;
    }

    // Checks the bare tree items first, then the index arithmetic of a model whose single row is
    // put in by hand.
    void treeLookupsStayInsideTheTree()
    {
        auto *root = new AbstractTreeItem;
        auto *a = new AbstractTreeItem(root);
        auto *b = new AbstractTreeItem(root);
        auto *c = new AbstractTreeItem(root);
        auto *aChild = new AbstractTreeItem(a);
        QCOMPARE(aChild->row(), 0);
        // An item without a parent has no position among siblings and reports row 0.
        QCOMPARE(root->row(), 0);

        // Deleting an item takes it out of its parent's list, leaving { a, c } with no gap.
        delete b;
        QCOMPARE(root->children(), (QList<AbstractTreeItem *> { a, c }));
        // Appending an item that is already a child moves it to the end and does not list it
        // twice: { a, c } becomes { c, a }, so a is now row 1.
        root->appendChild(a);
        QCOMPARE(root->children(), (QList<AbstractTreeItem *> { c, a }));
        QCOMPARE(a->row(), 1);
        // With two children the valid rows are 0 and 1. One past the end and -1 both give null.
        QCOMPARE(root->child(2), nullptr);
        QCOMPARE(root->child(-1), nullptr);

        // A model without a contact list must still work as an empty tree.
        ContactListModel model(nullptr);
        model.rootItem()->appendChild(new ContactListItem(&model, ContactListItem::GroupType));
        const QModelIndex top = model.index(0, 0);
        QVERIFY(top.isValid());
        // A top-level row has an invalid parent: the root item is not exposed as an index.
        QVERIFY(!model.parent(top).isValid());
        QVERIFY(!model.index(1, 0).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        QCOMPARE(model.rowCount(top.siblingAtColumn(0)), 0);
        delete root;
    }

    // Takes one model through additions, moves, a rename, an account switched off and layout
    // switches, with the model tester attached to check the signals and indexes at each step.
    void modelStaysConsistentThroughChanges()
    {
        ContactListModel *model = newModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy is connected before the account exists, so the commit that brings in the first
        // contacts cannot be missed.
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        auto *home
            = new KivAccount(record(QStringLiteral("a1"),
                                 { { QStringLiteral("ann"), { QStringLiteral("Friends") } },
                                     { QStringLiteral("bob"), { QStringLiteral("Friends"), QStringLiteral("Work") } },
                                     { QStringLiteral("cid"), {} } }),
                contactList);
        // The additions are batched, so the groups exist only after the event loop has run and the
        // batch is committed.
        QVERIFY(layouts.wait());
        QVERIFY(groupIndex(model, QStringLiteral("a1::Friends")).isValid());
        // A contact has one row per group, and bob is in Friends and Work.
        QCOMPARE(model->indexesForContact(contactOf(home, QStringLiteral("bob"))).size(), 2);

        // Moves between groups, a new group, the last contact leaving a group.
        KivContact *ann = contactOf(home, QStringLiteral("ann"));
        // Both updates fall into the same batch, so one wait covers them. Friends remains because
        // bob is still in it.
        ann->update(withGroups(ann->userListItem(), { QStringLiteral("Family") }));
        KivContact *cid = contactOf(home, QStringLiteral("cid"));
        // cid had no group and was listed under General. This move empties General, which must
        // then vanish from the tree.
        cid->update(withGroups(cid->userListItem(), { QStringLiteral("Work") }));
        QVERIFY(layouts.wait());
        QVERIFY(groupIndex(model, QStringLiteral("a1::Family")).isValid());
        QVERIFY(!model->rootItem()->findGroup(QStringLiteral("a1::General")));
        // bob was in Work from the start and cid has just joined, which makes 2.
        QCOMPARE(model->rowCount(groupIndex(model, QStringLiteral("a1::Work"))), 2);

        // Presence and renames of a group keep the tree as it is.
        {
            KivContact *bob = contactOf(home, QStringLiteral("bob"));
            bob->update(withStatus(bob->userListItem(), XMPP::Status::Online));
            // The spy can be made after update() because the change is only queued there;
            // dataChanged follows when the batch is committed.
            QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
            QVERIFY(changed.wait());
            QVERIFY(model->setData(groupIndex(model, QStringLiteral("a1::Work")), QStringLiteral("Job")));
        }

        // A second account, then removal of contacts and of an account.
        auto *second = new KivAccount(
            record(QStringLiteral("a2"), { { QStringLiteral("dee"), { QStringLiteral("Friends") } } }), contactList);
        QVERIFY(layouts.wait());
        QVERIFY(groupIndex(model, QStringLiteral("a2::Friends")).isValid());
        // Disabling takes the account out at once, without waiting for a batch, as the next check
        // shows.
        second->setEnabled(false);
        QVERIFY(!model->rootItem()->findAccount(second));
        // Switching the layout rebuilds the tree under a reset.
        model->setGroupsEnabled(false);
        QVERIFY(!model->rootItem()->findGroup(QStringLiteral("a1::Friends")));
        model->setGroupsEnabled(true);
        QVERIFY(groupIndex(model, QStringLiteral("a1::Friends")).isValid());
        // The other account is disabled and already out of the tree, so deleting this one leaves
        // no top-level row.
        delete home;
        QCOMPARE(model->rowCount(), 0);
    }

    // The last column is the tooltip before the counters have been read for the first time, the
    // one before it the tooltip afterwards.
    void groupRoles_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("online");
        QTest::addColumn<QString>("withCounters");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("neverCounted");
        QTest::newRow("plain") << "Friends" << 2 << "Friends (2/5)"
                               << "Friends (2/5)"
                               << "Friends (0/0)";
        // The tooltip is rich text, so "&" is escaped there, while the plain text with counters
        // keeps the name as it is.
        QTest::newRow("markup in the name") << "a&b" << 0 << "a&b (0/5)"
                                            << "a&amp;b (0/5)"
                                            << "a&amp;b (0/0)";
    }

    // Reads the roles of a group, its account and a contact. The group has five contacts, c0 to
    // c4, of which the first few are put online before the model is built.
    void groupRoles()
    {
        QFETCH(QString, group);
        QFETCH(int, online);
        QFETCH(QString, withCounters);
        QFETCH(QString, tooltip);
        QFETCH(QString, neverCounted);
        QList<RosterEntry> entries;
        for (int i = 0; i < 5; ++i)
            entries.append({ QStringLiteral("c%1").arg(i), { group } });
        auto *account = new KivAccount(record(QStringLiteral("a1"), entries), contactList);
        for (int i = 0; i < online; ++i) {
            KivContact *contact = contactOf(account, QStringLiteral("c%1").arg(i));
            contact->update(withStatus(contact->userListItem(), XMPP::Status::Online));
        }
        ContactListModel *model = newModel();
        const QModelIndex index = groupIndex(model, QStringLiteral("a1::") + group);
        // The order of these three reads matters. The tooltip shows (0/0) until the counters role
        // has been read, and from then on the real numbers, such as (2/5).
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), neverCounted);
        QCOMPARE(index.data(ContactListModel::NameWithCountersRole).toString(), withCounters);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), tooltip);
        // The type is part of the check: a group gives its total as an int, an account as a 64-bit
        // integer. QVariant comparisons and casts in callers can depend on it.
        QCOMPARE(index.data(ContactListModel::TotalCountRole).userType(), QMetaType::Int);
        QVERIFY(!index.data(ContactListModel::AddressRole).isValid());

        const QModelIndex accountIndex = model->indexForItem(model->rootItem()->findAccount(account));
        QCOMPARE(accountIndex.data(ContactListModel::TotalCountRole).userType(), QMetaType::LongLong);
        QCOMPARE(accountIndex.data(ContactListModel::TotalCountRole).toLongLong(), 5);
        // The account counts its contacts online, again once a change is committed.
        QCOMPARE(accountIndex.data(ContactListModel::OnlineCountRole).toInt(), online);
        // At most c0 and c1 are online at this point, so c4 is still offline and raises the count
        // by exactly one: 2 becomes 3, or 0 becomes 1.
        KivContact *last = contactOf(account, QStringLiteral("c4"));
        QSignalSpy committed(model, &QAbstractItemModel::dataChanged);
        last->update(withStatus(last->userListItem(), XMPP::Status::Online));
        // The count is checked only after the commit, since the update itself just queues the
        // change.
        QVERIFY(committed.wait());
        QCOMPARE(accountIndex.data(ContactListModel::OnlineCountRole).toInt(), online + 1);
        QVERIFY(!accountIndex.data(ContactListModel::TransportRole).isValid());
        // The own mood, activity, avatar and stream security, refreshed when they change.
        QVERIFY(accountIndex.data(ContactListModel::MoodValueRole).canConvert<Mood>());
        QVERIFY(accountIndex.data(ContactListModel::ActivityValueRole).canConvert<Activity>());
        QCOMPARE(accountIndex.data(ContactListModel::AvatarRole).userType(), QMetaType::QPixmap);
        QCOMPARE(accountIndex.data(ContactListModel::SecureStreamRole), QVariant(false));
        // A fresh spy leaves out the commit above. Changes to the account's own data are not
        // batched: both signals have arrived before the next line, one for each.
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        emit account->avatarChanged();
        emit account->securityLayerChanged(true);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toModelIndex(), accountIndex);
        QVERIFY(model->flags(accountIndex) & Qt::ItemIsEditable);
        const QModelIndex contact = model->index(0, 0, index);
        // Contacts are leaves, and the flag lets views skip asking them for children.
        QVERIFY(model->flags(contact) & Qt::ItemNeverHasChildren);
        QCOMPARE(contact.data(ContactListModel::ItemRole).value<ContactListItem *>()->contact()->groups(),
            QStringList { group });
        // An invalid index must yield an empty variant and not the root item.
        QVERIFY(!model->data(QModelIndex(), ContactListModel::ItemRole).isValid());
    }

    // A small burst of additions must end in a single commit that announces one layout change and
    // no row insertions.
    void fiftyQuickAdditionsGiveOneLayoutChange()
    {
        ContactListModel *model = newModel();
        QCOMPARE(model->commitDelay(), 100);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QList<RosterEntry> entries;
        // The remainder spreads the contacts over five groups, G0 to G4, with ten in each.
        for (int i = 0; i < 50; ++i)
            entries.append({ QStringLiteral("c%1").arg(i), { QStringLiteral("G%1").arg(i % 5) } });
        // Timed from the last addition itself: the account goes on working after it.
        QElapsedTimer sinceLast;
        sinceLast.start();
        // The timer restarts with each added contact, so at the end it measures from the last one.
        connect(contactList, &KivContactList::addedContact, this, [&sinceLast] { sinceLast.restart(); });
        new KivAccount(record(QStringLiteral("a1"), entries), contactList);
        // Creating the account has queued the contacts but committed nothing yet.
        QCOMPARE(layouts.count(), 0);
        QVERIFY(layouts.wait());
        // The delay of 100 ms runs from the last addition, not the first. The 5 ms of slack allow
        // for a timer that fires slightly early.
        QVERIFY(sinceLast.elapsed() >= 95);
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(inserts.count(), 0);
        // One more than the 50 roster entries, because the account brings a contact of its own
        // into the list.
        QCOMPARE(model->rootItem()->allContacts().size(), 51);
    }

    // The same roster is loaded as a tree and as a flat list, where a contact has one row whatever
    // its groups.
    void aLargeRosterComesInAsInsertsOverSeveralTurns_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::newRow("accounts and groups") << true;
        QTest::newRow("flat") << false;
    }

    // A roster of thousands is placed in slices as row insertions, with the event loop running in
    // between, and not in one layout change. The test also alters contacts halfway through, to
    // check that those already placed and those still waiting both end in the right group.
    void aLargeRosterComesInAsInsertsOverSeveralTurns()
    {
        QFETCH(bool, grouped);
        ContactListModel *model = newModel(grouped, grouped);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        const int count = 3000;
        QList<RosterEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.append({ QStringLiteral("c%1").arg(i), { QStringLiteral("G%1").arg(i % 7) } });
        // Two groups give this contact two rows in the tree but one in the flat list.
        entries.append({ QStringLiteral("twice"), { QStringLiteral("G1"), QStringLiteral("Both") } });

        // The turns of the event loop in which rows came in.
        int turn = 0;
        QTimer turns;
        connect(&turns, &QTimer::timeout, &turns, [&turn] { ++turn; });
        // An interval of 0 fires each time the event loop comes round, so the counter tells the
        // slices of different turns apart.
        turns.start(0);
        QSet<int> insertTurns;
        int inserts = 0;
        KivAccount *account = nullptr;
        bool changedOnTheWay = false;
        // Gone with this function, while the model stays.
        QObject scope;
        connect(model, &QAbstractItemModel::rowsInserted, &scope, [&] {
            ++inserts;
            insertTurns.insert(turn);
            // Changes while the roster is still coming in: one contact in the tree moves,
            // one still waiting moves before it is placed.
            if (!changedOnTheWay && grouped) {
                // Set before the updates, so that an insertion they might cause does not run this
                // block again.
                changedOnTheWay = true;
                // c0 is at the start of the roster and c2999 at its end, so the first slice is
                // expected to hold the one and not the other.
                for (const QString &node : { QStringLiteral("c0"), QStringLiteral("c2999") }) {
                    // The pointer is assigned when the constructor below returns, so this relies
                    // on rows arriving from the event loop and not during construction.
                    KivContact *contact = contactOf(account, node);
                    contact->update(withGroups(contact->userListItem(), { QStringLiteral("Moved") }));
                }
            }
        });
        account = new KivAccount(record(QStringLiteral("a1"), entries), contactList);
        // The contact list itself is complete once the account is constructed; only the model lags
        // behind.
        const qsizetype total = contactList->contacts().size();
        // Grouped, the contact in two groups adds one row. The moved contacts still count once
        // each, wherever they are at that moment.
        QTRY_COMPARE(model->rootItem()->allContacts().size(), grouped ? total + 1 : total);

        QCOMPARE(layouts.count(), 0);
        QCOMPARE(resets.count(), 0);
        // All rows in one turn would mean that a large roster still blocks the event loop for the
        // whole load.
        QVERIFY(insertTurns.size() >= 2);
        // Many rows per insert, not one insert per contact.
        QVERIFY(inserts * 2 < count);
        // Fewer than 1500 insertions for 3000 contacts, so a slice must put neighbouring rows in
        // together.
        if (!grouped) {
            QCOMPARE(model->rowCount(), int(total));
            return;
        }
        QCOMPARE(model->indexesForContact(contactOf(account, QStringLiteral("twice"))).size(), 2);
        // Of c0 to c2999, 429 have the remainder 3, the last being c2999 itself. It moved away
        // while waiting, which leaves 428, the same as 3000 / 7 rounded down.
        QCOMPARE(model->rowCount(groupIndex(model, QStringLiteral("a1::G3"))), count / 7);
        // This polls because c0 was already in the tree, so its move goes through a later batch.
        QTRY_COMPARE(model->rowCount(groupIndex(model, QStringLiteral("a1::Moved"))), 2);
        // Rounded up, 3000 / 7 is 429 contacts with the remainder 0. Without c0, which moved, 428
        // remain.
        QCOMPARE(model->rowCount(groupIndex(model, QStringLiteral("a1::G0"))), (count + 6) / 7 - 1);
        QCOMPARE(model->rowCount(groupIndex(model, QStringLiteral("a1::Both"))), 1);
        const QModelIndex moved = model->indexesForContact(contactOf(account, QStringLiteral("c2999"))).value(0);
        QCOMPARE(moved.parent(), groupIndex(model, QStringLiteral("a1::Moved")));
    }

    // With two models on one contact list, the one set to commit after the other must wait until
    // that one has placed its whole roster, or until it is gone.
    void theSecondModelFillsAfterTheFirst()
    {
        ContactListModel *tree = newModel(true, true);
        ContactListModel *flat = newModel(false, false);
        flat->setCommitsAfter(tree);
        QList<ContactListModel *> order;
        QObject scope;
        // Both models append to the same list, so it shows the order of their insertions across
        // the two.
        for (ContactListModel *model : { tree, flat })
            connect(model, &QAbstractItemModel::rowsInserted, &scope, [&order, model] { order.append(model); });
        QList<RosterEntry> entries;
        for (int i = 0; i < 3000; ++i)
            entries.append({ QStringLiteral("c%1").arg(i), { QStringLiteral("G%1").arg(i % 7) } });
        new KivAccount(record(QStringLiteral("a1"), entries), contactList);
        const int total = int(contactList->contacts().size());
        QTRY_COMPARE(flat->rowCount(), total);
        // Each contact is in one group here, so the tree has as many contact rows as the list has
        // contacts.
        QCOMPARE(tree->rootItem()->allContacts().size(), total);
        // Never a slice of each in the same stretch: all of the tree's before any of the list's.
        QVERIFY(order.count(tree) >= 2);
        // The first insertion of the list directly follows the last one of the tree. In tree,
        // tree, flat the positions are 2 and 1 + 1.
        QCOMPARE(order.indexOf(flat), order.lastIndexOf(tree) + 1);

        // Gone before its turn came, the first one holds nothing up.
        auto *third = new ContactListModel(contactList, this);
        third->configure(false, false);
        auto *leader = new ContactListModel(contactList, this);
        leader->configure(true, true);
        third->setCommitsAfter(leader);
        QList<RosterEntry> more;
        for (int i = 0; i < 3000; ++i)
            more.append({ QStringLiteral("d%1").arg(i), { QStringLiteral("G") } });
        QSignalSpy leaderSlices(leader, &QAbstractItemModel::rowsInserted);
        new KivAccount(record(QStringLiteral("a2"), more), contactList);
        // Stops after the first slice of the leader, while the third model is still waiting for
        // it.
        QVERIFY(leaderSlices.wait());
        // Makes sure the leader is deleted in the middle of its load; after a finished load the
        // test would prove nothing.
        QVERIFY(leader->rootItem()->allContacts().size() < contactList->contacts().size());
        delete leader;
        // Would time out if the waiting model still held on to the deleted one for its turn.
        QTRY_COMPARE(third->rowCount(), int(contactList->contacts().size()));
        // These would otherwise stay on as children of the test object, each following the roster.
        qDeleteAll(QList<ContactListModel *> { tree, flat, third });
    }

    // The delayed commit starts over with each change, so a steady stream could put it off without
    // end. The age limit of a batch stops that, and the manual clock tests the limit to the
    // millisecond.
    void oldBatchCommitsAtOnce()
    {
        auto *account = new KivAccount(
            record(QStringLiteral("a1"), { { QStringLiteral("ann"), { QStringLiteral("Friends") } } }), contactList);
        ManualClock clock;
        ContactListModel *model = newModel();
        model->setClock(clock.function());
        KivContact *ann = contactOf(account, QStringLiteral("ann"));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // The first change opens the batch, and its age counts from here.
        ann->update(withStatus(ann->userListItem(), XMPP::Status::Away));
        // Exactly at the limit the batch is still held back, so the second update commits nothing.
        clock.now = clock.now.addMSecs(ContactListModel::maxBatchAgeMs);
        ann->update(withStatus(ann->userListItem(), XMPP::Status::Online));
        QCOMPARE(changed.count(), 0);
        // One millisecond past the limit, the next update commits from inside the call. No event
        // loop runs in between, so the signal cannot come from the timer.
        clock.now = clock.now.addMSecs(1);
        ann->update(withStatus(ann->userListItem(), XMPP::Status::Away));
        QVERIFY(changed.count() > 0);
    }

    // With groups off, a change of presence must update the row in place. Removing and inserting
    // it again would lose the selection and the current row of a view.
    void presenceWithoutGroupsKeepsTheRow()
    {
        auto *account = new KivAccount(
            record(QStringLiteral("a1"), { { QStringLiteral("ann"), { QStringLiteral("Friends") } } }), contactList);
        ContactListModel *model = newModel(true, false);
        KivContact *ann = contactOf(account, QStringLiteral("ann"));
        // A persistent index turns invalid when its row is removed, so it shows whether the same
        // row survived.
        const QPersistentModelIndex row = model->indexesForContact(ann).value(0);
        QVERIFY(row.isValid());
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        ann->update(withStatus(ann->userListItem(), XMPP::Status::Online));
        QVERIFY(changed.wait());
        QCOMPARE(removed.count(), 0);
        QVERIFY(row.isValid());
        QCOMPARE(row.data(ContactListModel::StatusKindRole).toInt(), int(XMPP::Status::Online));
    }

    // Follows the state of groups from the options into the tree and back. It is applied when the
    // model builds its tree and is in the options again once the contact list is gone.
    void groupStateIsStoredAndRestored()
    {
        KivOptions::instance()->setOption(collapsedOption, QStringList { QStringLiteral("a1::Friends") });
        // "a2::Old" belongs to an account that is not in the tree, so the model has no item to
        // take its state from and has to carry the entry over.
        KivOptions::instance()->setOption(
            hiddenOption, QStringList { QStringLiteral("a1::Work"), QStringLiteral("a2::Old") });
        auto *account = new KivAccount(
            record(QStringLiteral("a1"),
                { { QStringLiteral("ann"), { QStringLiteral("Friends") } },
                    { QStringLiteral("bob"), { QStringLiteral("Work") } },
                    { QStringLiteral("cid"), { QStringLiteral("Play") } }, { QStringLiteral("eve"), {} } }),
            contactList);
        // The second account is disabled: its stored state must survive.
        new KivAccount(
            record(QStringLiteral("a2"), { { QStringLiteral("dee"), { QStringLiteral("Old") } } }, false), contactList);
        ContactListModel *model = newModel();
        ContactListItem *friends = model->rootItem()->findGroup(QStringLiteral("a1::Friends"));
        ContactListItem *work = model->rootItem()->findGroup(QStringLiteral("a1::Work"));
        QVERIFY(!friends->isExpanded());
        QVERIFY(work->isHidden());

        // These slots are what a view calls when the user folds a group, so the state changes
        // without a view here.
        model->collapsed(groupIndex(model, QStringLiteral("a1::Play")));
        // Special groups are keyed by their untranslated names.
        ContactListItem *general = model->rootItem()->findAccount(account)->findSpecialGroup(ContactListItem::General);
        QVERIFY(general);
        model->collapsed(model->indexForItem(general));
        work->setHidden(false);
        model->expanded(model->indexForItem(friends));
        // Accounts are collapsed through the same option, with the bare id "a1" as the key.
        model->rootItem()->findAccount(account)->setExpanded(false);
        // Deleting the list is what the checks below depend on: by then the state has to be in the
        // options. The model stays, as the test object owns it.
        delete contactList;
        contactList = nullptr;
        // Friends was expanded again and has dropped out; the account, Play and General were
        // collapsed during the test.
        QCOMPARE(KivOptions::instance()->getOption(collapsedOption).toStringList(),
            (QStringList { QStringLiteral("a1"), QStringLiteral("a1::Play"), QStringLiteral("a1::General") }));
        // Work was shown again and is gone from the list, while the entry of the disabled account
        // is kept.
        QCOMPARE(
            KivOptions::instance()->getOption(hiddenOption).toStringList(), QStringList { QStringLiteral("a2::Old") });
        // The model outlives its contact list, so it has to empty itself and still answer
        // questions such as the sort style.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->contactSortStyle(), QStringLiteral("alpha"));
    }
    // Writes an account, two groups and a contact as drag data and reads them back. One group has
    // "<" in its name, which would break the document if it were written as it is.
    void selectionFormatRoundTrips()
    {
        auto *account = new KivAccount(record(QStringLiteral("a1"),
                                           { { QStringLiteral("ann"), { QStringLiteral("Friends") } },
                                               { QStringLiteral("bob"), { QStringLiteral("a<b") } } }),
            contactList);
        ContactListDragModel model(contactList);
        model.setAccountsEnabled(true);
        model.setGroupsEnabled(true);
        ContactListItem *root = model.rootItem();
        ContactListItem *friends = root->findGroup(QStringLiteral("a1::Friends"));
        ContactListItem *odd = root->findGroup(QStringLiteral("a1::a<b"));
        QVERIFY(friends && odd);
        const QModelIndex ann = model.indexesForContact(contactOf(account, QStringLiteral("ann"))).value(0);
        // The caller owns the object that mimeData() returns, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model.mimeData({ model.indexForItem(root->findAccount(account)),
            model.indexForItem(friends), ann, model.indexForItem(odd) }));
        // The plain text uses display names for accounts and groups, so the id a1 appears as "A1",
        // and full addresses for contacts.
        QCOMPARE(data->text(), QStringLiteral("A1, Friends, ann@example.org, a<b"));
        // The name is escaped and then also wrapped in CDATA, where a parser leaves "&lt;" alone.
        // The reader has to undo that escaping itself to get "a1::a<b" back.
        QVERIFY(data->data(ContactListModelSelection::mimeType()).contains("<![CDATA[a1::a&lt;b]]>"));

        ContactListModelSelection read(data.get());
        QCOMPARE(read.accounts(), QStringList { QStringLiteral("a1") });
        QCOMPARE(read.groups(), (QStringList { QStringLiteral("a1::Friends"), QStringLiteral("a1::a<b") }));
        QCOMPARE(read.contacts().size(), 1);
        QCOMPARE(read.contacts().first().jid, QStringLiteral("ann@example.org"));
        QCOMPARE(read.contacts().first().account, QStringLiteral("a1"));
        // The contact remembers the group it was dragged from, which a move needs to know which
        // group to replace.
        QCOMPARE(read.contacts().first().group, QStringLiteral("a1::Friends"));
        QCOMPARE(
            model.mimeTypes(), (QStringList { ContactListModelSelection::mimeType(), QStringLiteral("text/plain") }));
        QVERIFY(model.contactsFromMimeData(data.get()).contains(ann));
    }

    // Each row breaks one thing: the version, the case of the root element's name, or the XML
    // itself.
    void foreignDocumentsAreNoSelection_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("old version") << QByteArray("<items version=\"1.0\"><account id=\"a1\"/></items>");
        QTest::newRow("other root") << QByteArray("<Items version=\"2.0\"><account id=\"a1\"/></Items>");
        QTest::newRow("not xml") << QByteArray("<items");
    }

    void foreignDocumentsAreNoSelection()
    {
        QFETCH(QByteArray, document);
        // The account named in the documents does exist, so a refusal comes from the document and
        // not from an unknown id.
        new KivAccount(
            record(QStringLiteral("a1"), { { QStringLiteral("ann"), { QStringLiteral("A") } } }), contactList);
        ContactListDragModel model(contactList);
        model.setAccountsEnabled(true);
        model.setGroupsEnabled(true);
        QMimeData data;
        data.setData(ContactListModelSelection::mimeType(), document);
        ContactListModelSelection read(&data);
        QVERIFY(!read.haveRosterSelection());
        QVERIFY(read.accounts().isEmpty());
        // The model must report the drop as not done, so that the source of a move does not take
        // it as finished.
        QVERIFY(!model.dropMimeData(&data, Qt::MoveAction, -1, -1, QModelIndex()));
    }

    // An empty "from" or "target" stands for no group.
    void droppedGroups_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("copy adds") << QStringList { "A" } << int(Qt::CopyAction) << "A"
                                   << "B" << QStringList { "A", "B" };
        QTest::newRow("move replaces") << QStringList { "A" } << int(Qt::MoveAction) << "A"
                                       << "B" << QStringList { "B" };
        QTest::newRow("move keeps other groups") << QStringList { "A", "C" } << int(Qt::MoveAction) << "A"
                                                 << "B" << QStringList { "B", "C" };
        // The target must not appear twice when the contact is in it already; only the group it
        // came from goes.
        QTest::newRow("move into a group it is in already") << QStringList { "A", "B" } << int(Qt::MoveAction) << "A"
                                                            << "B" << QStringList { "B" };
        QTest::newRow("from no group") << QStringList() << int(Qt::MoveAction) << ""
                                       << "B" << QStringList { "B" };
        // Without a target even a move leaves A in place, so the contact does not lose a group for
        // nothing.
        QTest::newRow("no target group changes nothing") << QStringList { "A", "C" } << int(Qt::MoveAction) << "A"
                                                         << "" << QStringList { "A", "C" };
    }

    void droppedGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(int, action);
        QFETCH(QString, from);
        QFETCH(QString, target);
        QFETCH(QStringList, expected);
        // Calls the static function directly, without a model. The action travels through the
        // table as an int and is turned back here, and the second argument says that the contact
        // has no group.
        QCOMPARE(ContactListDragModel::droppedGroups(groups, groups.isEmpty(), Qt::DropAction(action), from, target),
            expected);
    }

    // A contact may be dropped only on another group of its own account. Other accounts, account
    // rows and contacts refuse it.
    void dropsStayInsideTheAccount()
    {
        auto *home = new KivAccount(record(QStringLiteral("a1"),
                                        { { QStringLiteral("ann"), { QStringLiteral("A") } },
                                            { QStringLiteral("bob"), { QStringLiteral("B") } } }),
            contactList);
        auto *work = new KivAccount(
            record(QStringLiteral("a2"), { { QStringLiteral("cid"), { QStringLiteral("C") } } }), contactList);
        ContactListDragModel model(contactList);
        model.setAccountsEnabled(true);
        model.setGroupsEnabled(true);
        const QModelIndex ann = model.indexesForContact(contactOf(home, QStringLiteral("ann"))).value(0);
        std::unique_ptr<QMimeData> data(model.mimeData({ ann }));
        ContactListItem *root = model.rootItem();
        QVERIFY(model.acceptsDropAt(data.get(), model.indexForItem(root->findGroup(QStringLiteral("a1::B")))));
        QVERIFY(!model.acceptsDropAt(data.get(), model.indexForItem(root->findGroup(QStringLiteral("a2::C")))));
        // Even the contact's own account refuses, since an account row names no group to move to.
        QVERIFY(!model.acceptsDropAt(data.get(), model.indexForItem(root->findAccount(home))));
        QVERIFY(!model.acceptsDropAt(data.get(), model.indexForItem(root->findAccount(work))));
        QVERIFY(!model.acceptsDropAt(data.get(), ann));
        // Dropping back on its own group changes nothing and is not reported as done.
        QVERIFY(!model.dropMimeData(
            data.get(), Qt::MoveAction, -1, -1, model.indexForItem(root->findGroup(QStringLiteral("a1::A")))));
        // Groups cannot be dragged in this model, whereas contacts can.
        QVERIFY(!(model.flags(model.indexForItem(root->findGroup(QStringLiteral("a1::A")))) & Qt::ItemIsDragEnabled));
        QVERIFY(model.flags(ann) & Qt::ItemIsDragEnabled);
    }

    // The proxy hides a group whose contacts are all offline. An alert on one of them must bring
    // back the group with just that contact, and showing offline contacts must bring back the
    // rest.
    void offlineGroupsReturnWhenAContactAlerts()
    {
        auto *account = new KivAccount(record(QStringLiteral("a1"),
                                           { { QStringLiteral("ann"), { QStringLiteral("Quiet") } },
                                               { QStringLiteral("bob"), { QStringLiteral("Quiet") } },
                                               { QStringLiteral("cid"), { QStringLiteral("Quiet") } } }),
            contactList);
        ContactListModel *model = newModel();
        ContactListProxyModel proxy;
        proxy.setSourceModel(model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Fetches the index anew on each call, because one taken before the filter changes may no
        // longer be valid.
        auto accountRow = [&proxy] {
            return proxy.index(0, 0);
        };
        QVERIFY(accountRow().isValid());
        QCOMPARE(proxy.rowCount(accountRow()), 0);

        KivIcon icon;
        KivContact *bob = contactOf(account, QStringLiteral("bob"));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        bob->setAlert(&icon);
        // The proxy filters again once the model has committed the alert, so the row count is read
        // after this signal.
        QVERIFY(changed.wait());
        QCOMPARE(proxy.rowCount(accountRow()), 1);
        const QModelIndex group = proxy.index(0, 0, accountRow());
        QCOMPARE(proxy.rowCount(group), 1);
        QCOMPARE(proxy.index(0, 0, group).data().toString(), QStringLiteral("bob"));

        QSignalSpy resized(&proxy, &ContactListProxyModel::recalculateSize);
        contactList->setShowOffline(true);
        // Many rows appear at once, yet the view is asked to recalculate its size a single time,
        // and before setShowOffline() returns.
        QCOMPARE(resized.count(), 1);
        QCOMPARE(proxy.rowCount(proxy.index(0, 0, accountRow())), 3);
    }

    // The text is "[messages/highlights]". The second number is left out at zero, and with nothing
    // unread the text is empty.
    void roomCountersShowUnreadMessagesAndHighlights_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("highlights");
        QTest::addColumn<QString>("text");
        QTest::newRow("messages only") << 3 << 0 << "[3]";
        QTest::newRow("with highlights") << 3 << 1 << "[3/1]";
        QTest::newRow("nothing unread") << 0 << 0 << "";
    }

    void roomCountersShowUnreadMessagesAndHighlights()
    {
        QFETCH(int, messages);
        QFETCH(int, highlights);
        QFETCH(QString, text);
        auto *account = new KivAccount(
            record(QStringLiteral("a1"), { { QStringLiteral("room"), { QStringLiteral("G") } } }), contactList);
        // The contact is offline, so offline contacts are switched on for the list.
        contactList->setShowOffline(true);
        ContactListModel *model = newModel(true, false);
        KivContact *room = contactOf(account, QStringLiteral("room"));
        UserListItem item = room->userListItem();
        // A contact counts as a room through this flag on its item, so an ordinary roster entry is
        // enough here.
        item.setConference(true);
        item.setUnreadCounts(messages, highlights);
        room->update(item);
        const QModelIndex index = model->indexesForContact(room).value(0);
        QVERIFY(index.data(ContactListModel::ConferenceRole).toBool());
        // Read right after the update with no wait, so the role has to take the counts from the
        // contact and not from committed state.
        QCOMPARE(index.data(ContactListModel::RoomCountersRole).toString(), text);
    }

    // The two styles must give opposite orders: alice comes first by name, while bob, being
    // online, comes before alice, who is away.
    void sortingFollowsTheStyle_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("by name") << "alpha" << QStringList { "alice", "bob" };
        QTest::newRow("by status") << "status" << QStringList { "bob", "alice" };
    }

    void sortingFollowsTheStyle()
    {
        QFETCH(QString, style);
        QFETCH(QStringList, order);
        // bob is first in the roster, so the order by name cannot come out right by insertion
        // order alone.
        auto *account = new KivAccount(record(QStringLiteral("a1"),
                                           { { QStringLiteral("bob"), { QStringLiteral("G") } },
                                               { QStringLiteral("alice"), { QStringLiteral("G") } } }),
            contactList);
        KivContact *alice = contactOf(account, QStringLiteral("alice"));
        alice->update(withStatus(alice->userListItem(), XMPP::Status::Away));
        KivContact *bob = contactOf(account, QStringLiteral("bob"));
        bob->update(withStatus(bob->userListItem(), XMPP::Status::Online));
        alice->updateStatus();
        bob->updateStatus();
        contactList->setShowOffline(true);
        contactList->setContactSortStyle(style);
        ContactListModel *model = newModel();
        ContactListProxyModel proxy;
        proxy.setSourceModel(model);
        // Row 0 at the top is the account, and row 0 below it is the group G.
        const QModelIndex group = proxy.index(0, 0, proxy.index(0, 0));
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(group); ++row)
            shown.append(proxy.index(row, 0, group).data().toString());
        QCOMPARE(shown, order);
    }
    // Space opens the menu on a contact but folds or unfolds a group, F2 is left to others, and
    // renaming needs a single selected row.
    void viewKeyboardRules()
    {
        new KivAccount(record(QStringLiteral("a1"),
                           { { QStringLiteral("ann"), { QStringLiteral("G") } },
                               { QStringLiteral("bob"), { QStringLiteral("G") } } }),
            contactList);
        contactList->setShowOffline(true);
        auto *model = new ContactListDragModel(contactList, this);
        model->setAccountsEnabled(true);
        model->setGroupsEnabled(true);
        ContactListProxyModel proxy;
        proxy.setSourceModel(model);
        MenuRecordingView view;
        view.setModel(&proxy);
        view.updateGroupExpandedState();
        view.resize(300, 400);
        view.show();
        // Key events need a shown window with focus, so the test waits for both before it types.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());

        const QModelIndex group = proxy.index(0, 0, proxy.index(0, 0));
        const QModelIndex ann = proxy.index(0, 0, group);
        QVERIFY(view.isExpanded(group));
        view.setCurrentIndex(ann);
        QTest::keyClick(&view, Qt::Key_Space);
        // A menu asked for by keyboard has no mouse position, so it is placed at the centre of the
        // current row. Comparing the whole list also shows that there was only one request.
        QCOMPARE(view.menuPositions, QList<QPoint> { view.visualRect(ann).center() });

        view.setCurrentIndex(group);
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(!view.isExpanded(group));
        // Folding in the view has to pass through the proxy and reach the item in the source
        // model, from where the state is stored.
        QVERIFY(!model->rootItem()->findGroup(QStringLiteral("a1::G"))->isExpanded());
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(view.isExpanded(group));

        // The event is made by hand to read its flag afterwards. A new key event starts out
        // accepted, so the view must ignore it explicitly for a parent to get the key.
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(&view, &f2);
        QVERIFY(!f2.isAccepted());

        // The Select flag adds to the selection and does not replace it, so at least two rows are
        // selected when rename() is called.
        view.selectionModel()->select(ann, QItemSelectionModel::Select);
        view.selectionModel()->select(proxy.index(1, 0, group), QItemSelectionModel::Select);
        // The expected message has to be announced before the call. The test also fails if the
        // warning does not come, which proves that rename() took its early way out.
        QTest::ignoreMessage(QtWarningMsg, "ContactListView::rename(): selectedIndexes().count() > 1");
        view.rename();
        // No line edit among the children means that no editor was opened.
        QVERIFY(!view.findChild<QLineEdit *>());
        view.grab().save(QStringLiteral("contactlist-view.png"));
    }

    // A contact can be reached through its group and through several rows of its own. The question
    // must still name it once.
    void removingASelectionNamesEachContactOnce()
    {
        auto *account = new KivAccount(record(QStringLiteral("a1"),
                                           { { QStringLiteral("ann"), { QStringLiteral("G"), QStringLiteral("H") } },
                                               { QStringLiteral("bob"), { QStringLiteral("G") } } }),
            contactList);
        contactList->setShowOffline(true);
        auto *model = new ContactListDragModel(contactList, this);
        model->setAccountsEnabled(true);
        model->setGroupsEnabled(true);
        ContactListDragView view;
        view.setModel(model);
        QStringList asked;
        // Takes the place of the message box, keeps the lines it would show, and answers no, so
        // nothing is removed.
        view.setRemovalConfirmation([&asked](const QStringList &lines) {
            asked = lines;
            return false;
        });
        // bob is never selected himself and gets into the question only through his group.
        view.selectionModel()->select(
            model->indexForItem(model->rootItem()->findGroup(QStringLiteral("a1::G"))), QItemSelectionModel::Select);
        for (const QModelIndex &index : model->indexesForContact(contactOf(account, QStringLiteral("ann"))))
            view.selectionModel()->select(index, QItemSelectionModel::Select);
        view.removeSelection();
        // ann is covered three times, by G and by her rows in G and H, but has one line.
        QCOMPARE(asked,
            (QStringList {
                QStringLiteral("<b>ann (ann@example.org)</b>"), QStringLiteral("<b>bob (bob@example.org)</b>") }));
    }

    // While the removal question is open the account (and its contacts) or the list itself
    // may go; the answer then touches only what is left.
    void removalOutlivesWhatGoesWhileAsking_data()
    {
        QTest::addColumn<bool>("accountGoes");
        QTest::newRow("the account is removed") << true;
        QTest::newRow("the list is closed") << false;
    }

    void removalOutlivesWhatGoesWhileAsking()
    {
        QFETCH(bool, accountGoes);
        // Each QPointer becomes null when its object is deleted, which is how the test sees what
        // is left at the end.
        QPointer<KivAccount> account = new KivAccount(
            record(QStringLiteral("a1"), { { QStringLiteral("ann"), { QStringLiteral("G") } } }), contactList);
        auto *other = new KivAccount(
            record(QStringLiteral("a2"), { { QStringLiteral("cid"), { QStringLiteral("G") } } }), contactList);
        contactList->setShowOffline(true);
        auto *model = new ContactListDragModel(contactList, this);
        model->setAccountsEnabled(true);
        model->setGroupsEnabled(true);
        QPointer<ContactListDragView> view = new ContactListDragView;
        view->setModel(model);
        QPointer<KivContact> ann = contactOf(account, QStringLiteral("ann"));
        QPointer<KivContact> cid = contactOf(other, QStringLiteral("cid"));
        QVERIFY(ann && cid);
        // Contacts of both accounts are selected, so after the first account is gone the answer
        // still has one contact to deal with.
        for (KivContact *contact : { ann.data(), cid.data() }) {
            for (const QModelIndex &index : model->indexesForContact(contact))
                view->selectionModel()->select(index, QItemSelectionModel::Select);
        }
        bool asked = false;
        if (accountGoes) {
            view->setRemovalConfirmation([&](const QStringList &) {
                asked = true;
                // The account goes while removeSelection() is still running, and the answer is
                // yes. Any contact pointer the view kept across the question would now be
                // dangling.
                delete account.data();
                return true;
            });
        } else {
            // The program's own question, as the user sees it; the list goes meanwhile.
            QTimer::singleShot(0, this, [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                        asked = true;
                }
                // The view is deleted below its own running method, which must notice this and
                // touch no members after the question.
                delete view.data();
            });
        }
        view->removeSelection();
        QVERIFY(asked);
        QCOMPARE(account.isNull(), accountGoes);
        // ann belongs to the deleted account and goes with it; in the other case she stays, since
        // the question was not answered with yes.
        QCOMPARE(ann.isNull(), accountGoes);
        QCOMPARE(view.isNull(), !accountGoes);
        QVERIFY(cid);
        // Deleting a null pointer does nothing, so these lines serve both cases. The view goes
        // before the model it displays.
        delete view.data();
        delete model;
        delete other;
        delete account.data();
    }
};

KIVORA_TEST(ContactListModelTest)
#include "tst_contactlistmodel.moc"
