/*
 * Drives a KivAccount without a server. The tests build accounts from a record read out of an
 * OptionsTree, emit the signals of the account's XMPP client by hand as if the server had sent
 * something, and check the contacts, settings record, event queue and XML ring that result. Before
 * each test init() makes a new environment and contact list, and cleanup() deletes the environment
 * after it; the data folder and the warning filter hold for the whole class.
 */
#include "testregistry.h"

#include "accountroster.h"
#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "missingoptionwarnings.h"
#include "modaldriver.h"
#include "optionstree.h"
#include "rosteritem.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

class AccountTest : public QObject {
    Q_OBJECT

private:
    // Builds the record the way saved options are loaded: contacts 0 to items - 1, all in the
    // group Friends. The always-visible list is the same for any count; it names contact1, which
    // is in the roster only from two items on, and a stranger who is never in it.
    static UserAccount recordWithRoster(int items)
    {
        OptionsTree tree;
        const QString base = QStringLiteral("accounts.a0");
        tree.setOption(base + QStringLiteral(".name"), QStringLiteral("Home"));
        tree.setOption(base + QStringLiteral(".jid"), QStringLiteral("alice@example.org"));
        tree.setOption(base + QStringLiteral(".enabled"), true);
        tree.setOption(base + QStringLiteral(".always-visible-contacts"),
            QStringList { QStringLiteral("contact1@example.org"), QStringLiteral("stranger@example.org") });
        for (int i = 0; i < items; ++i) {
            const QString item = base + QStringLiteral(".roster-cache.a") + QString::number(i);
            tree.setOption(item + QStringLiteral(".jid"), QStringLiteral("contact%1@example.org").arg(i));
            tree.setOption(item + QStringLiteral(".name"), QStringLiteral("Contact %1").arg(i));
            tree.setOption(item + QStringLiteral(".subscription"), QStringLiteral("both"));
            tree.setOption(item + QStringLiteral(".groups"), QStringList { QStringLiteral("Friends") });
        }
        UserAccount account;
        account.fromOptions(&tree, base);
        return account;
    }

    TestEnvironment *environment = nullptr;
    // Set anew by init() before each test; cleanup() resets only the environment pointer, so this
    // one must not be used between tests.
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase()
    {
        // The path itself is not needed here. KIVDATADIR is set by a static initialiser beside
        // this function, and the call makes sure that initialiser is part of the program.
        testDataDir();
        MissingOptionWarnings::drop();
    }

    // The message handler belongs to the whole process, so without this the filter would stay on
    // for test classes that run later.
    void cleanupTestCase() { MissingOptionWarnings::restore(); }

    void init()
    {
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        delete environment;
        environment = nullptr;
    }

    void rosterCacheShowsBeforeConnecting()
    {
        // The contacts can come only from the record's roster-cache entries, as nothing here tells
        // the account to connect.
        auto *account = new KivAccount(recordWithRoster(3), contactList);
        QCOMPARE(account->contacts().size(), 3);
        QStringList names;
        for (const KivContact *contact : account->contacts())
            names.append(contact->name());
        // Sorted so that the comparison does not depend on the order in which contacts() lists
        // them.
        names.sort();
        QCOMPARE(names,
            QStringList({ QStringLiteral("Contact 0"), QStringLiteral("Contact 1"), QStringLiteral("Contact 2") }));
        QVERIFY(!account->isActive());
        QVERIFY(!account->isConnected());
        QCOMPARE(account->jid().bare(), QStringLiteral("alice@example.org"));
        // The record holds no nick; the one expected is the part of the JID before the @.
        QCOMPARE(account->nick(), QStringLiteral("alice"));
        QCOMPARE(contactList->accounts(), QList<KivAccount *>({ account }));
        QCOMPARE(contactList->enabledAccounts().size(), 1);

        // The record asks for contact1 and the stranger. Of the three contacts only contact1
        // matches, and the stored list comes back without the stranger, who has no roster entry.
        for (const KivContact *contact : account->contacts())
            QCOMPARE(contact->isAlwaysVisible(), contact->name() == QLatin1String("Contact 1"));
        QCOMPARE(
            account->storedSettings().alwaysVisibleContacts, QStringList({ QStringLiteral("contact1@example.org") }));

        const UserAccount &settings = account->userAccount();
        QCOMPARE(settings.roster.size(), 3);
        QCOMPARE(settings.roster.at(0).groups(), QStringList({ QStringLiteral("Friends") }));

        delete account;
        // The list hands out plain pointers, so an account has to be off it once it is deleted.
        QVERIFY(contactList->accounts().isEmpty());
    }

    // The settings record carries the roster as it is now; asked again without a change in
    // between, the account hands out the same shared lists instead of copying the roster.
    void settingsRecordFollowsTheRosterWithoutCopies()
    {
        UserAccount record = recordWithRoster(2);
        record.pgpKeyBindings.set(QStringLiteral("contact0@example.org"), QStringLiteral("0123ABCD"));
        record.pgpKeyBindings.set(QStringLiteral("contact1@example.org"), QStringLiteral("4567CDEF"));
        auto *account = new KivAccount(record, contactList);
        const UserAccount before = account->userAccount();
        QCOMPARE(before.roster.size(), 2);
        QCOMPARE(before.pgpKeyBindings.get(QStringLiteral("contact0@example.org")), QStringLiteral("0123ABCD"));
        // Addresses are compared here, not contents: lists that share their data give the same
        // constData(), while a copied roster would be equal but lie elsewhere. The earlier record
        // keeps its data alive, so a rebuilt list cannot happen to get the same address.
        QCOMPARE(account->userAccount().roster.constData(), before.roster.constData());
        QCOMPARE(account->userAccount().pgpKeyBindings.constData(), before.pgpKeyBindings.constData());

        // Presence is nothing the record keeps.
        XMPP::Client *client = account->client();
        emit client->resourceAvailable(XMPP::Jid(QStringLiteral("contact1@example.org/desk")),
            XMPP::Resource(QStringLiteral("desk"), XMPP::Status(XMPP::Status::Online)));
        QCOMPARE(account->userAccount().roster.constData(), before.roster.constData());

        // Roster pushes: a new contact, a renamed one and a removed one.
        XMPP::RosterItem added(XMPP::Jid(QStringLiteral("contact7@example.org")));
        added.setName(QStringLiteral("Seven"));
        added.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
        emit client->rosterItemAdded(added);
        XMPP::RosterItem renamed(XMPP::Jid(QStringLiteral("contact1@example.org")));
        renamed.setName(QStringLiteral("Renamed"));
        renamed.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
        emit client->rosterItemUpdated(renamed);
        // The item carries nothing but its JID, which has to be enough to find the contact to
        // remove.
        emit client->rosterItemRemoved(XMPP::RosterItem(XMPP::Jid(QStringLiteral("contact0@example.org"))));

        const UserAccount after = account->userAccount();
        QStringList entries;
        for (const XMPP::RosterItem &item : after.roster)
            entries.append(item.jid().full() + QLatin1Char('=') + item.name());
        // From contacts 0 and 1, adding 7, renaming 1 and removing 0 leaves 1 and 7. The expected
        // order is part of the check, as the entries are not sorted.
        QCOMPARE(entries,
            QStringList(
                { QStringLiteral("contact1@example.org=Renamed"), QStringLiteral("contact7@example.org=Seven") }));
        // Nobody cleared the key of contact0; it went together with the roster entry.
        QCOMPARE(after.pgpKeyBindings.keys(), QStringList { QStringLiteral("contact1@example.org") });
        QCOMPARE(account->userAccount().roster.constData(), after.roster.constData());
        // A record taken earlier keeps the roster of its time.
        QCOMPARE(before.roster.size(), 2);
        QCOMPARE(before.roster.first().name(), QStringLiteral("Contact 0"));

        // So does a contact's key.
        account->clearContactKey(QStringLiteral("contact1@example.org"));
        // The key of contact1 was the last one left. Clearing it must empty the bindings but leave
        // both roster entries alone.
        QVERIFY(account->userAccount().pgpKeyBindings.isEmpty());
        QCOMPARE(account->userAccount().roster.size(), 2);
        delete account;
    }

    // Entries are looked up by JID after any number of roster changes: a removed contact
    // is gone for good, one added back is found anew and hears its presence, and a
    // correspondent outside the roster keeps an entry of its own.
    void entriesAreFoundThroughRosterChanges()
    {
        KivAccount account(recordWithRoster(3), contactList);
        XMPP::Client *client = account.client();
        const XMPP::Jid one(QStringLiteral("contact1@example.org"));
        // From here on both lookups must miss: find(), which goes by roster entry, and
        // findContact(), which gives the contact.
        emit client->rosterItemRemoved(XMPP::RosterItem(one));
        QVERIFY(!account.find(one));
        QVERIFY(!account.findContact(one));
        QCOMPARE(account.contacts().size(), 2);

        XMPP::RosterItem back(one);
        back.setName(QStringLiteral("Back"));
        back.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
        emit client->rosterItemAdded(back);
        QCOMPARE(account.contacts().size(), 3);
        QVERIFY(account.find(one));
        QCOMPARE(account.find(one)->name(), QStringLiteral("Back"));
        QVERIFY(account.findContact(one));
        QCOMPARE(account.findContact(one)->name(), QStringLiteral("Back"));
        // Looked up with a resource, the contact is still found by its bare entry. A leftover of
        // the removed entry would make the count two.
        QCOMPARE(account.roster()->findRelevant(one.withResource(QStringLiteral("desk"))).size(), 1);
        emit client->resourceAvailable(
            one.withResource(QStringLiteral("desk")), XMPP::Resource(QStringLiteral("desk"), XMPP::Status()));
        // Shows that the presence reached the contact that was added back and not the removed one,
        // while contact2, which sent none, stays offline.
        QVERIFY(account.findContact(one)->isOnline());
        QVERIFY(!account.findContact(XMPP::Jid(QStringLiteral("contact2@example.org")))->isOnline());

        emit client->rosterItemRemoved(XMPP::RosterItem(XMPP::Jid(QStringLiteral("contact0@example.org"))));
        emit client->rosterItemRemoved(back);
        QVERIFY(!account.find(one));
        QVERIFY(!account.findContact(XMPP::Jid(QStringLiteral("contact0@example.org"))));
        QCOMPARE(account.contacts().size(), 1);
        // Both other entries have gone, one of them after being removed and added back, and the
        // lookup must still lead to the one that remains.
        QVERIFY(account.findContact(XMPP::Jid(QStringLiteral("contact2@example.org"))));
    }

    // One waiting event is enough for the refusal, which must leave the account enabled and send
    // no enabledChanged. Once the queue is empty the same call goes through.
    void disablingWithQueuedEventsIsRefused()
    {
        auto *account = new KivAccount(recordWithRoster(1), contactList);
        QSignalSpy enabledChanged(account, &KivAccount::enabledChanged);
        XMPP::Message message(XMPP::Jid(QStringLiteral("contact0@example.org")));
        account->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(message)));

        QString text;
        QString title;
        KivoraTest::ModalDriver modals;
        // Has to be set up before setEnabled(false): the box comes up inside that call, and the
        // texts are compared as soon as it returns. They are copied out while the box still
        // exists.
        modals.then<QMessageBox>([&text, &title](QMessageBox *box) {
            text = box->text();
            title = box->windowTitle();
            // Keeps a picture of the box in KIVORA_BUILD_DIR, or in the current folder when that
            // is not set. The result of save() is not looked at, so a picture that cannot be
            // written does not fail the test.
            box->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/account-refusal.png"));
            // Answers the box; without a key press the call that opened it would go on waiting.
            QTest::keyClick(box, Qt::Key_Return);
        });
        account->setEnabled(false);
        QCOMPARE(text, QStringLiteral("Unable to disable the account, as it has pending events."));
        QCOMPARE(title, QStringLiteral("Error"));
        QVERIFY(account->enabled());
        QCOMPARE(enabledChanged.count(), 0);

        account->eventQueue()->clear();
        account->setEnabled(false);
        QVERIFY(!account->enabled());
        QCOMPARE(enabledChanged.count(), 1);
        // The event queue has to follow the account's own state, and the contact list and the
        // stored settings do so as well.
        QVERIFY(!account->eventQueue()->enabled());
        QVERIFY(contactList->enabledAccounts().isEmpty());
        QVERIFY(!account->storedSettings().enabled);
    }

    void xmlRingKeepsTheLastThousandLines()
    {
        KivAccount account(recordWithRoster(0), contactList);
        // Three lines first, to see that a ring that is not yet full reports just what it holds.
        // Their different tag would also show up if one of them outlived the limit.
        for (int i = 0; i < 3; ++i)
            emit account.client()->xmlIncomingKept(XMPP::ParsedElement(), QStringLiteral("<early n='%1'/>").arg(i));
        QCOMPARE(account.xmlRingBuffer().size(), 3);

        // Odd numbers go out and even ones come in, so both directions have to share one limit and
        // keep their common order.
        for (int i = 3; i < 1005; ++i) {
            if (i % 2)
                emit account.client()->xmlOutgoing(QStringLiteral("<line n='%1'/>").arg(i));
            else
                emit account.client()->xmlIncomingKept(XMPP::ParsedElement(), QStringLiteral("<line n='%1'/>").arg(i));
        }
        const QList<XmlRing::Entry> entries = account.xmlRingBuffer();
        QCOMPARE(entries.size(), 1000);
        QCOMPARE(entries.first().text, QStringLiteral("<line n='5'/>"));
        QCOMPARE(entries.first().kind, int(XmlRing::Outgoing));
        QCOMPARE(entries.last().text, QStringLiteral("<line n='1004'/>"));
        QCOMPARE(entries.last().kind, int(XmlRing::Incoming));
        // Entries may bear the same time, as the loop can finish within one tick of the clock.
        QVERIFY(entries.first().time <= entries.last().time);
    }

    // Each row gives a line of XML, a text that must be gone from the ring and a text that must
    // still be there. An empty secret marks a line with nothing to hide.
    void secretsNeverEnterTheRing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("kept");
        QTest::newRow("sasl auth")
            << "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AGFsaWNlAHNlY3JldA==</auth>"
            << "AGFsaWNlAHNlY3JldA=="
            << "mechanism='PLAIN'";
        // The namespace stands in double quotes and the content runs over a line break, so neither
        // the quoting nor a newline may let the text through.
        QTest::newRow("sasl response")
            << "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">Yz1iaXdz\nLHI9</response>"
            << "Yz1iaXdz"
            << "<response";
        // The secret sits deep inside the stanza; only the password element loses its content,
        // while the user name beside it stays readable.
        QTest::newRow("legacy password")
            << "<iq type='set' id='a1'><query xmlns='jabber:iq:auth'><username>alice</username>"
               "<password>s3cret</password><resource>pc</resource></query></iq>"
            << "s3cret"
            << "<username>alice</username>";
        QTest::newRow("legacy digest")
            << "<iq type='set'><query "
               "xmlns='jabber:iq:auth'><digest>48fc78be9ec8f86d8ce1c39c320c97c21d62334d</digest></query></iq>"
            << "48fc78be9ec8"
            << "jabber:iq:auth";
        // The element is written with a namespace prefix, so looking for a bare auth tag would
        // miss it.
        QTest::newRow("prefixed") << "<sasl:auth xmlns:sasl='urn:ietf:params:xml:ns:xmpp-sasl'>cGFzcw==</sasl:auth>"
                                  << "cGFzcw=="
                                  << "sasl:auth";
        // The line ends before the closing tag. The content has to be hidden up to the end of the
        // text, without waiting for a tag that does not come.
        QTest::newRow("line cut inside") << "<iq><query xmlns='jabber:iq:register'><password>half-a-sec"
                                         << "half-a-sec"
                                         << "jabber:iq:register";
        // The tag is matched in any case but keeps its own spelling, and the marker takes the
        // place of the content right after it.
        QTest::newRow("any case")
            << "<iq><query xmlns='jabber:iq:register'><PassWord>Upper-s3cret</PassWord></query></iq>"
            << "Upper-s3cret"
            << "<PassWord>[hidden]";
        // Only elements count: the same words in the text of a message must come through
        // unchanged.
        QTest::newRow("the words in a body are kept")
            << "<message><body>no password, digest or auth response here</body></message>"
            << ""
            << "no password, digest or auth response here";
        // A self-closing element has no content to hide, so it has to keep its end as it was.
        QTest::newRow("empty auth is kept") << "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='EXTERNAL'/>"
                                            << ""
                                            << "mechanism='EXTERNAL'/>";
    }

    void secretsNeverEnterTheRing()
    {
        QFETCH(QString, xml);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        KivAccount account(recordWithRoster(0), contactList);
        emit account.client()->xmlOutgoing(xml);
        const QList<XmlRing::Entry> entries = account.xmlRingBuffer();
        QCOMPARE(entries.size(), 1);
        // Every string contains the empty one, so the check would fail on the rows that have no
        // secret.
        if (!secret.isEmpty())
            QVERIFY2(!entries.first().text.contains(secret), qPrintable(entries.first().text));
        QVERIFY2(entries.first().text.contains(kept), qPrintable(entries.first().text));
    }

    // The account has never been active, so new settings can take hold at once: the JID, the name
    // and the nick drawn from the JID must all have changed when setUserAccount() returns.
    void settingsChangeWhileInactiveMovesTheSessionJid()
    {
        KivAccount account(recordWithRoster(0), contactList);
        QSignalSpy updated(&account, &KivAccount::updatedAccount);
        // A copy of the stored settings is edited, so that everything but the JID and the name
        // stays as the account has it.
        UserAccount settings = account.storedSettings();
        settings.jid = QStringLiteral("bob@example.net");
        settings.name = QStringLiteral("Renamed");
        account.setUserAccount(settings);
        QCOMPARE(account.jid().bare(), QStringLiteral("bob@example.net"));
        QCOMPARE(account.name(), QStringLiteral("Renamed"));
        QCOMPARE(account.nick(), QStringLiteral("bob"));
        // At least one signal is asked for; how many a single change may send is left open.
        QVERIFY(updated.count() >= 1);
        QCOMPARE(KivAccount::statusAfterLogout().type(), XMPP::Status::Offline);
        QCOMPARE(KivAccount::statusAfterLogout().status(), QStringLiteral("Logged out"));
    }
};

KIVORA_TEST(AccountTest)
#include "tst_account.moc"
