/*
 * Exercises contacts, the list that collects them from all accounts, and the event queue clean-up,
 * using accounts built from in-memory records that are not logged in. A new environment, contact
 * list and updates manager are made for each test, and accounts are created on that list. Signal
 * spies and a recorder check how often and in what order changes are reported. Some effects must
 * show at once and are compared directly; others come from a timer or a later event-loop pass, so
 * those tests wait.
 */
#include "testregistry.h"

#include "contactupdatesmanager.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "mucitem.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"
#include "useraccount.h"
#include "vcardfactory.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

UserAccount record(const QString &name, int rosterItems, bool enabled = true)
{
    UserAccount account;
    account.name = name;
    account.jid = name.toLower() + QStringLiteral("@example.org");
    account.enabled = enabled;
    for (int i = 0; i < rosterItems; ++i) {
        XMPP::RosterItem item(XMPP::Jid(QStringLiteral("contact%1@example.org").arg(i)));
        item.setName(QStringLiteral("Contact %1").arg(i));
        item.setSubscription(XMPP::Subscription::Both);
        account.roster.append(item);
    }
    return account;
}

// Works on its own copy, so the caller's item stays as it was. Existing resources are dropped; an
// unavailable status leaves none at all, which is how the tests express an offline contact.
UserListItem withResource(UserListItem item, const XMPP::Status &status)
{
    item.userResourceList().clear();
    if (status.isAvailable())
        item.userResourceList().append(ContactResource(XMPP::Resource(QStringLiteral("pc"), status)));
    return item;
}

// The contact-list signals in the order they came, as short texts.
class ListRecorder : public QObject {
public:
    // Contacts are logged as + or - with their bare JID. The recorder is the context object of the
    // connections, so they end with it, before cleanup() deletes the list.
    explicit ListRecorder(KivContactList *list)
    {
        connect(list, &KivContactList::beginBulkContactUpdate, this, [this] { log.append(QStringLiteral("begin")); });
        connect(list, &KivContactList::endBulkContactUpdate, this, [this] { log.append(QStringLiteral("end")); });
        connect(list, &KivContactList::addedContact, this,
            [this](KivContact *c) { log.append(QStringLiteral("+") + c->jid().bare()); });
        connect(list, &KivContactList::removedContact, this,
            [this](KivContact *c) { log.append(QStringLiteral("-") + c->jid().bare()); });
        connect(list, &KivContactList::accountAdded, this, [this] { log.append(QStringLiteral("accountAdded")); });
        connect(list, &KivContactList::loadedAccounts, this, [this] { log.append(QStringLiteral("loaded")); });
    }
    // Tests clear this between stages to compare one stage by itself.
    QStringList log;
};

} // namespace

// Contact objects, the contact list of all accounts and the clean-up after authorizing,
// blocking and removing contacts.
class ContactsTest : public QObject {
    Q_OBJECT

private:
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    ContactUpdatesManager *updates = nullptr;

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, nullptr);
        updates = new ContactUpdatesManager(environment);
    }

    // The list goes before the environment it was built with. The lockdown option is set back
    // because KivOptions is one shared instance and whoCanBeAdded() changes it, which would
    // otherwise reach into later tests.
    void cleanup()
    {
        delete contactList;
        contactList = nullptr;
        delete environment;
        environment = nullptr;
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), false);
    }

    void offlineStatusLagsOnceNotificationsAreAllowed_data()
    {
        QTest::addColumn<bool>("notifyAllowed");
        // The row does not wait 15 seconds; the test calls enableNotifyOnline() to get into that
        // state.
        QTest::newRow("more than 15 s after login") << true;
        QTest::newRow("within 15 s of login") << false;
    }

    // Separates two views of one contact: status() follows an update at once, while isOnline() may
    // keep the earlier state until the status delay has passed.
    void offlineStatusLagsOnceNotificationsAreAllowed()
    {
        QFETCH(bool, notifyAllowed);
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        if (notifyAllowed)
            account->enableNotifyOnline();
        KivContact *contact = account->contacts().first();
        contact->setStatusDelay(200);
        const UserListItem online = withResource(contact->userListItem(), XMPP::Status(XMPP::Status::Online));
        contact->update(online);
        // Takes the online status over without waiting for the delay, so the test starts from a
        // settled state.
        contact->updateStatus();
        QVERIFY(contact->isOnline());

        // Created after the contact went online, so it counts only what the offline update causes.
        QSignalSpy updated(contact, &KivContact::updated);
        QElapsedTimer clock;
        clock.start();
        contact->update(withResource(online, XMPP::Status(XMPP::Status::Offline)));
        QCOMPARE(contact->status().type(), int(XMPP::Status::Offline));
        QCOMPARE(updated.count(), 1);
        // With notifications allowed the contact still counts as online here; otherwise the change
        // has already been taken over.
        QCOMPARE(contact->isOnline(), notifyAllowed);
        if (notifyAllowed) {
            // This second signal comes from the delayed take-over. The lower bound of 150 ms
            // leaves room for an inexact 200 ms timer, and 5 seconds are just the limit for a slow
            // machine.
            QVERIFY(updated.wait(5000));
            QVERIFY(clock.elapsed() >= 150);
            QVERIFY(!contact->isOnline());
        } else {
            // Longer than the delay of 200 ms, so a late second signal would be caught.
            KivoraTest::expectNothingFor(300);
            QCOMPARE(updated.count(), 1);
        }
    }

    void aBurstOfUpdatesTakesTheStatusOverOnce()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        account->enableNotifyOnline();
        KivContact *contact = account->contacts().first();
        contact->setStatusDelay(100);
        const UserListItem online = withResource(contact->userListItem(), XMPP::Status(XMPP::Status::Online));
        contact->update(online);
        contact->updateStatus();

        QSignalSpy updated(contact, &KivContact::updated);
        contact->update(withResource(online, XMPP::Status(XMPP::Status::Away)));
        contact->update(withResource(online, XMPP::Status(XMPP::Status::Offline)));
        // The second update already says offline, but neither update has been taken over yet.
        QVERIFY(contact->isOnline());
        QTRY_VERIFY_WITH_TIMEOUT(!contact->isOnline(), 5000);
        // Three times the delay. With a separate delay for each update a fourth signal would come
        // in this time: two updates and two take-overs.
        KivoraTest::expectNothingFor(300);
        // Two updates and one delayed take-over: the second update restarted the delay.
        QCOMPARE(updated.count(), 3);
    }

    void groupsAndTheirSignals()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        KivContact *contact = account->contacts().first();
        // A roster contact without groups reports one group with an empty name, not an empty list.
        QCOMPARE(contact->groups(), QStringList { QString() });
        QVERIFY(contact->noGroups());

        QSignalSpy updated(contact, &KivContact::updated);
        QSignalSpy groups(contact, &KivContact::groupsChanged);
        UserListItem item = contact->userListItem();
        // The repeated name is dropped: three names go in and two come out, in their first order.
        item.setGroups({ QStringLiteral("Work::Team"), QStringLiteral("Friends"), QStringLiteral("Friends") });
        contact->update(item);
        QCOMPARE(groups.count(), 1);
        QCOMPARE(contact->groups(), QStringList({ "Work::Team", "Friends" }));

        // The groups are the same as before, so only updated() is raised and groupsChanged() stays
        // at 1.
        contact->update(withResource(item, XMPP::Status(XMPP::Status::Away)));
        QCOMPARE(updated.count(), 2);
        QCOMPARE(groups.count(), 1);

        // The same two names in another order count as a change of groups.
        item.setGroups({ QStringLiteral("Friends"), QStringLiteral("Work::Team") });
        contact->update(item);
        QCOMPARE(groups.count(), 2);

        // This contact is not in the roster. With an account its own group is ignored in favour of
        // the empty name; without an account the list has no entries.
        UserListItem stranger(XMPP::Jid(QStringLiteral("stranger@example.org")));
        stranger.setGroups({ QStringLiteral("Friends") });
        QCOMPARE(KivContact(stranger, account).groups(), QStringList { QString() });
        QVERIFY(KivContact(stranger, nullptr).groups().isEmpty());
    }

    // A stored card updates the contacts of its JID: roster contacts whatever the
    // resource, a room occupant's contact only for its own nick.
    void aStoredCardUpdatesItsContact_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("occupant");
        QTest::addColumn<bool>("updated");
        const QString room = QStringLiteral("lounge@conference.example.org");
        QTest::newRow("roster contact, any resource")
            << QStringLiteral("ann@example.org") << QStringLiteral("ann@example.org/phone") << false << true;
        QTest::newRow("another contact") << QStringLiteral("ann@example.org") << QStringLiteral("bob@example.org")
                                         << false << false;
        QTest::newRow("occupant") << room + QStringLiteral("/Ann") << room + QStringLiteral("/Ann") << true << true;
        QTest::newRow("another occupant")
            << room + QStringLiteral("/Ann") << room + QStringLiteral("/Bob") << true << false;
        // The address alone would match, as in the first row, but a card stored for an occupant
        // does not reach a contact outside a room.
        QTest::newRow("occupant of the same address")
            << QStringLiteral("ann@example.org") << QStringLiteral("ann@example.org/phone") << true << false;
    }

    void aStoredCardUpdatesItsContact()
    {
        QFETCH(QString, contact);
        QFETCH(QString, stored);
        QFETCH(bool, occupant);
        QFETCH(bool, updated);
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 0), contactList);
        // A contact made here directly, since the account's roster is empty. It belongs to the
        // account but is not one of its listed contacts.
        KivContact entry(UserListItem(XMPP::Jid(contact)), account);
        QSignalSpy spy(&entry, &KivContact::updated);
        XMPP::VCard4 card;
        card.setFullName({ { {}, QStringLiteral("Ann") } });
        account->vcardFactory()->storeVCard(
            XMPP::Jid(stored), card, occupant ? VCardFactory::Occupant : VCardFactory::Flags());
        // Compared without waiting: the update has to be raised while storeVCard() runs.
        QCOMPARE(spy.count(), updated ? 1 : 0);
    }

    // anim() is raised at each start and once at the end. Two starts and one end make 3, because
    // the second start restarts the running time instead of adding another end.
    void animationRestartsAndStopsOnce()
    {
        KivContact contact(UserListItem(XMPP::Jid(QStringLiteral("bob@example.org"))), nullptr);
        contact.setAnimationTime(200);
        QSignalSpy anim(&contact, &KivContact::anim);
        contact.startAnim();
        contact.startAnim();
        QVERIFY(contact.isAnimated());
        QCOMPARE(anim.count(), 2);
        QVERIFY(anim.wait(5000));
        QVERIFY(!contact.isAnimated());
        // Long enough for a second 200 ms timer to run out; its signal would make the count 4.
        KivoraTest::expectNothingFor(300);
        QCOMPARE(anim.count(), 3);
    }

    void whoCanBeAdded_data()
    {
        QTest::addColumn<bool>("occupant");
        QTest::addColumn<QString>("realJid");
        QTest::addColumn<bool>("lockdown");
        QTest::addColumn<bool>("addable");
        QTest::newRow("stranger") << false << "" << false << true;
        // The same contact as in the row above; locking the roster is what changes the answer.
        QTest::newRow("stranger, roster locked") << false << "" << true << false;
        // Without a real JID there is no address that could be added to the roster.
        QTest::newRow("occupant, hidden real JID") << true << "" << false << false;
        QTest::newRow("occupant, unknown real JID") << true << "dave@example.org/x" << false << true;
        QTest::newRow("occupant, real JID in roster") << true << "contact0@example.org/x" << false << false;
    }

    void whoCanBeAdded()
    {
        QFETCH(bool, occupant);
        QFETCH(QString, realJid);
        QFETCH(bool, lockdown);
        QFETCH(bool, addable);
        // Set before the contact is made, and put back by cleanup().
        KivOptions::instance()->setOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), lockdown);
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        UserListItem item(XMPP::Jid(
            occupant ? QStringLiteral("room@conf.example.org/nick") : QStringLiteral("stranger@example.org")));
        item.setPrivate(occupant);
        if (occupant) {
            // An occupant's real JID travels in the MUC item of its status, so the item needs a
            // resource with that status for the contact to know it.
            XMPP::Status status(QString(), QString(), 0);
            XMPP::MUCItem muc(XMPP::MUCItem::Participant, XMPP::MUCItem::NoAffiliation);
            muc.setJid(XMPP::Jid(realJid));
            status.setMUCItem(muc);
            item = withResource(item, status);
        }
        KivContact contact(item, account);
        QCOMPARE(contact.addAvailable(), addable);
        // The account's own contact and a contact already in the roster cannot be added, whatever
        // the row says.
        QVERIFY(!account->selfContact()->addAvailable());
        QVERIFY(!account->contacts().first()->addAvailable());
    }

    void declinedBlockingDoesNothing()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        KivContact *contact = account->contacts().first();
        // The second argument is the user's answer; false leaves the contact as it is.
        contact->blockContactConfirmation(QStringLiteral("id"), false);
        QVERIFY(!contact->isBlocked());
        // Offline the block list cannot be stored, so the contact is not taken for blocked.
        contact->blockContactConfirmation(QStringLiteral("id"), true);
        QVERIFY(!contact->isBlocked());
    }

    // An account's contacts are reported between one begin and one end, the account's own contact
    // first and then the roster in its order. Disabling reports the removals in the same order.
    void enablingBracketsTheContactsSelfFirst()
    {
        ListRecorder recorder(contactList);
        // Created disabled, so the account adds nothing to the list and no signal is logged.
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 2, false), contactList);
        QVERIFY(contactList->contacts().isEmpty());
        QVERIFY(recorder.log.isEmpty());

        account->setEnabled(true);
        QCOMPARE(recorder.log,
            QStringList({ "begin", "+alice@example.org", "+contact0@example.org", "+contact1@example.org", "end" }));
        // Two roster contacts and the account's own.
        QCOMPARE(contactList->contacts().size(), 3);
        QCOMPARE(contactList->defaultAccount(), account);

        recorder.log.clear();
        account->setEnabled(false);
        QCOMPARE(recorder.log,
            QStringList({ "begin", "-alice@example.org", "-contact0@example.org", "-contact1@example.org", "end" }));
        QVERIFY(contactList->contacts().isEmpty());
        QVERIFY(!contactList->haveEnabledAccounts());
    }

    // Deleting an enabled account must take its contacts out of the list and leave the bulk update
    // closed. Only the two ends of the log are compared, so the order of the removals is left
    // open.
    void deletedAccountsTakeTheirContactsAlong()
    {
        ListRecorder recorder(contactList);
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 2), contactList);
        QCOMPARE(contactList->contacts().size(), 3);
        recorder.log.clear();
        delete account;
        QVERIFY(contactList->contacts().isEmpty());
        QCOMPARE(recorder.log.first(), QStringLiteral("begin"));
        QCOMPARE(recorder.log.last(), QStringLiteral("end"));
        QVERIFY(contactList->accounts().isEmpty());
    }

    void loadAccountsThroughTheCreator()
    {
        ListRecorder recorder(contactList);
        QStringList created;
        // Called once for each record in the given order, for disabled accounts too. The returned
        // account is the one the list then holds.
        contactList->setAccountCreator([this, &created](const UserAccount &settings) {
            created.append(settings.name);
            return new KivAccount(settings, contactList);
        });
        QSignalSpy counted(contactList, &KivContactList::accountCountChanged);
        contactList->loadAccounts({ record(QStringLiteral("A"), 0), record(QStringLiteral("B"), 0, false) });
        QCOMPARE(created, QStringList({ "A", "B" }));
        // The brackets nest. The outer pair spans the whole loading and each account has a pair
        // ending after its accountAdded. A, being enabled, has a third pair around its own
        // contact; B is disabled and reports no contact. That makes four begins and four ends, and
        // "loaded" comes after the last end.
        QCOMPARE(recorder.log,
            QStringList({ "begin", "begin", "begin", "+a@example.org", "end", "accountAdded", "end", "begin",
                "accountAdded", "end", "end", "loaded" }));
        QVERIFY(counted.count() > 0);
        QCOMPARE(contactList->accountSettingsList().size(), 2);
        // The id from the account's settings leads back to the same object, while an unknown id
        // gives null.
        QCOMPARE(
            contactList->getAccount(contactList->accounts().at(1)->userAccount().id), contactList->accounts().at(1));
        QVERIFY(!contactList->getAccount(QStringLiteral("no such id")));
    }

    void accountOrderSavesOnlyOnChange()
    {
        auto *a = new KivAccount(record(QStringLiteral("A"), 0), contactList);
        auto *b = new KivAccount(record(QStringLiteral("B"), 0), contactList);
        auto *c = new KivAccount(record(QStringLiteral("C"), 0), contactList);
        QSignalSpy save(contactList, &KivContactList::saveAccounts);
        // Accounts stand in the order of their creation, so this call changes nothing and must not
        // ask for saving.
        contactList->setAccountsOrder({ a, b, c });
        QCOMPARE(save.count(), 0);
        contactList->setAccountsOrder({ c, a, b });
        QCOMPARE(save.count(), 1);
        QCOMPARE(contactList->accounts(), QList<KivAccount *>({ c, a, b }));
    }

    // Setting the value it already has raises no signal, so two calls give one; its argument is
    // the new value.
    void displayFlagsSignalOnChangeOnly()
    {
        QSignalSpy offline(contactList, &KivContactList::showOfflineChanged);
        contactList->setShowOffline(true);
        contactList->setShowOffline(true);
        QCOMPARE(offline.count(), 1);
        QCOMPARE(offline.at(0).at(0).toBool(), true);
    }

    void createdAccountKeepsAPasswordOnlyWhenGiven()
    {
        QSignalSpy created(contactList, &KivContactList::accountCreated);
        QSignalSpy save(contactList, &KivContactList::saveAccounts);
        // Of the text arguments only the name, the JID and the host are filled in, so no password
        // is given. The call itself raises both accountCreated() and saveAccounts(), once each.
        KivAccount *account = contactList->createAccount(QStringLiteral("New"),
            XMPP::Jid(QStringLiteral("new@example.org")), QString(), true, QStringLiteral("host.example.org"), 5223,
            UserAccount::SslYes, QString(), QString(), QByteArray());
        QVERIFY(!account->userAccount().keepPassword);
        QCOMPARE(account->userAccount().port, quint16(5223));
        QCOMPARE(created.count(), 1);
        QCOMPARE(save.count(), 1);
    }

    // The account is enabled but not logged in, so there is nothing to wait for: the signal must
    // come during logoutAll(), before the event loop runs again.
    void logoutWithoutAvailableAccountsFinishesAtOnce()
    {
        new KivAccount(record(QStringLiteral("Alice"), 0), contactList);
        QSignalSpy finished(contactList, &KivContactList::gracefulDeinitFinished);
        contactList->logoutAll();
        QCOMPARE(finished.count(), 1);
    }

    void nextEventAccountByPriorityThenAge()
    {
        auto *a = new KivAccount(record(QStringLiteral("A"), 0), contactList);
        auto *b = new KivAccount(record(QStringLiteral("B"), 0), contactList);
        // No account is returned while the queues are empty.
        QVERIFY(!contactList->nextEventAccount());
        XMPP::Message message(XMPP::Jid(QStringLiteral("a@example.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("x@example.org")));
        a->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(message, a)));
        b->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(message, b)));
        // Both messages have the same priority, so the older one decides, and that was queued for
        // the first account.
        QCOMPARE(contactList->nextEventAccount(), a);
        b->eventQueue()->enqueue(
            KivEvent::Ptr(new AuthEvent(XMPP::Jid(QStringLiteral("y@example.org")), QStringLiteral("subscribe"), b)));
        // The subscription request is the newest of the three events but ranks above messages, so
        // its account now comes first.
        QCOMPARE(contactList->nextEventAccount(), b);
        QCOMPARE(contactList->queueCount(), 3);
        a->eventQueue()->clear();
        b->eventQueue()->clear();
    }

    void authorizingClearsTheRequestOnTheNextPass()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 0), contactList);
        EventQueue *queue = account->eventQueue();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const KivEvent::Ptr request(
            new AuthEvent(bob.withResource(QStringLiteral("pc")), QStringLiteral("subscribe"), account));
        const KivEvent::Ptr answer(new AuthEvent(bob, QStringLiteral("subscribed"), account));
        queue->enqueue(request);
        queue->enqueue(answer);

        account->dj_auth(bob);
        // Still 2 right after the call; the wait below then lets the pass run.
        QCOMPARE(queue->count(), 2);
        QTRY_COMPARE(queue->count(), 1);
        // Only the "subscribe" request goes. The "subscribed" answer from the same contact stays
        // in the queue.
        QCOMPARE(queue->peekNext(), answer);
        queue->clear();
    }

    // In contrast to authorizing, the queue is cleaned before contactRemoved() returns, so the
    // count is compared without waiting. Of four events from the contact, the request and both
    // messages go and the file event stays.
    void removingDropsRequestsAndMessagesAtOnce()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 0), contactList);
        EventQueue *queue = account->eventQueue();
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        XMPP::Message message(XMPP::Jid(QStringLiteral("alice@example.org")));
        message.setFrom(bob);
        // Kept in a variable so that the survivor can be compared by identity.
        const KivEvent::Ptr file(new FileEvent(bob, nullptr, account));
        queue->enqueue(KivEvent::Ptr(new AuthEvent(bob, QStringLiteral("subscribe"), account)));
        queue->enqueue(KivEvent::Ptr(new MessageEvent(message, account)));
        queue->enqueue(file);
        queue->enqueue(KivEvent::Ptr(new MessageEvent(message, account)));

        updates->contactRemoved(account, bob);
        QCOMPARE(queue->count(), 1);
        QCOMPARE(queue->peekNext(), file);
        queue->clear();
    }

    void reportsOfADeletedAccountAreDropped()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 0), contactList);
        // The clean-up is only scheduled here, so the account is deleted while the report is still
        // pending.
        updates->contactBlocked(account, XMPP::Jid(QStringLiteral("bob@example.org")));
        delete account;
        // The pass runs without an account to work on.
        KivoraTest::expectNothingFor(50);
        QVERIFY(contactList->accounts().isEmpty());
    }

    void blockingRemovesEntriesOutsideTheRoster()
    {
        auto *account = new KivAccount(record(QStringLiteral("Alice"), 1), contactList);
        const XMPP::Jid rosterContact(QStringLiteral("contact0@example.org"));
        const KivEvent::Ptr request(new AuthEvent(rosterContact, QStringLiteral("subscribe"), account));
        account->eventQueue()->enqueue(request);
        // Blocking drops the contact's subscription request too, again on a later pass, which is
        // why the count is polled.
        updates->contactBlocked(account, rosterContact);
        QTRY_COMPARE(account->eventQueue()->count(), 0);
        // A roster contact stays in the roster.
        QVERIFY(account->findContact(rosterContact));
    }
};

KIVORA_TEST(ContactsTest)
#include "tst_contacts.moc"
