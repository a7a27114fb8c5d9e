#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivprivacymanager.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Contacts and events of accounts logged in to a private prosody: XEP-0070 requests and
// their answers, logging every account out, and the answers sent when the user
// authorizes or blocks a contact.
class ContactsServerTest : public QObject {
    Q_OBJECT

private:
    KivAccount *loggedIn(const QString &user) { return fixture.loggedIn(user); }
    KivAccount *loggedIn(const UserAccount &record) { return fixture.loggedIn(record); }

    // A user of its own for one case: a session of an earlier case that the server keeps
    // for resumption would hand its unacknowledged stanzas to a later login of the same
    // user and resource.
    KivAccount *freshAccount(const QString &prefix) { return loggedIn(fixture.freshUser(prefix)); }

    // The message bodies a queue file holds, read without changing it.
    static QStringList bodiesInFile(const QString &fileName)
    {
        EventQueue reader(nullptr);
        QStringList bodies;
        QObject::connect(&reader, &EventQueue::eventFromXml, &reader, [&bodies](const KivEvent::Ptr &event) {
            if (const auto *message = qobject_cast<const MessageEvent *>(event.data()))
                bodies.append(message->message().body());
        });
        reader.fromFile(fileName);
        return bodies;
    }

    static int outgoingContaining(KivAccount *account, const QString &needle)
    {
        int n = 0;
        for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
            if (entry.kind == XmlRing::Outgoing && entry.text.contains(needle))
                ++n;
        }
        return n;
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase()
    {
        // Blocking stores a privacy list on the server.
        server->enableModule(QStringLiteral("privacy_lists"));
        QCOMPARE(fixture.start(), QString());
    }
    void init() { contactList = fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void httpAuthRequestsAnsweredAsTheUserSays_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QStringList>("notInAnswer");
        const QString confirm = QStringLiteral("<confirm xmlns='http://jabber.org/protocol/http-auth' id='a7374' "
                                               "method='GET' url='https://files.example/'/>");
        const QString iq = QStringLiteral("<iq type='get' to='%to' id='h1'>") + confirm + QStringLiteral("</iq>");
        const QString message = QStringLiteral("<message to='%to' id='m1'><thread>t-42</thread><body>Confirm?</body>")
            + confirm + QStringLiteral("</message>");
        QTest::newRow("iq, confirmed") << iq << true << QStringList { "<iq", "type=\"result\"", "id=\"h1\"", "a7374" }
                                       << QStringList { "not-authorized" };
        QTest::newRow("iq, denied") << iq << false
                                    << QStringList { "<iq", "type=\"error\"", "id=\"h1\"", "a7374", "type=\"auth\"",
                                           "not-authorized" }
                                    << QStringList();
        QTest::newRow("message, confirmed") << message << true << QStringList { "<message", "a7374", "t-42" }
                                            << QStringList { "not-authorized", "type=\"error\"" };
        QTest::newRow("message, denied") << message << false
                                         << QStringList { "<message", "type=\"error\"", "a7374", "t-42",
                                                "not-authorized" }
                                         << QStringList();
    }

    void httpAuthRequestsAnsweredAsTheUserSays()
    {
        QFETCH(QString, request);
        QFETCH(bool, confirm);
        QFETCH(QStringList, answer);
        QFETCH(QStringList, notInAnswer);
        KivAccount *alice = freshAccount(QStringLiteral("asker"));
        QVERIFY(alice);
        KivAccount *bob = freshAccount(QStringLiteral("site"));
        QVERIFY(bob);
        QStringList bobReceived;
        connect(bob->client(), &XMPP::Client::xmlIncoming, this,
            [&bobReceived](const QString &text) { bobReceived.append(text); });

        bob->client()->send(
            QString(request).replace(QLatin1String("%to"), alice->jid().bare() + QStringLiteral("/desk")));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peekNext();
        QCOMPARE(event->type(), int(KivEvent::HttpAuth));
        QCOMPARE(event->from().bare(), bob->jid().bare());
        QCOMPARE(event->jid().bare(), bob->jid().bare());
        // Nothing is answered before the user says so.
        KivoraTest::expectNothingFor(200);
        QVERIFY(bobReceived.filter(QStringLiteral("a7374")).isEmpty());

        const KivHttpAuthRequest req = static_cast<HttpAuthEvent *>(event.data())->request();
        QCOMPARE(req.url(), QStringLiteral("https://files.example/"));
        if (confirm)
            alice->dj_confirmHttpAuth(req);
        else
            alice->dj_denyHttpAuth(req);
        QTRY_VERIFY_WITH_TIMEOUT(!bobReceived.filter(QStringLiteral("a7374")).isEmpty(), 10000);
        const QString reply = bobReceived.filter(QStringLiteral("a7374")).first();
        for (const QString &part : answer)
            QVERIFY2(reply.contains(part), qPrintable(part + QStringLiteral(" in ") + reply));
        for (const QString &part : notInAnswer)
            QVERIFY2(!reply.contains(part), qPrintable(part + QStringLiteral(" in ") + reply));
    }

    void httpAuthOnlyFromQuestionsAndMessages()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivAccount *bob = loggedIn(QStringLiteral("bob"));
        QVERIFY(bob);
        QStringList bobReceived;
        connect(bob->client(), &XMPP::Client::xmlIncoming, this,
            [&bobReceived](const QString &text) { bobReceived.append(text); });
        const QString to = alice->jid().bare() + QStringLiteral("/desk");
        bob->client()->send(QStringLiteral("<iq type='set' to='%1' id='s1'><confirm "
                                           "xmlns='http://jabber.org/protocol/http-auth' id='x' method='GET' "
                                           "url='https://a.example/'/></iq>")
                                .arg(to));
        bob->client()->send(QStringLiteral("<iq type='get' to='%1' id='s2'><confirm xmlns='urn:other' id='y' "
                                           "method='GET' url='https://b.example/'/></iq>")
                                .arg(to));
        // Both go on to the other handlers, which refuse them.
        QTRY_VERIFY_WITH_TIMEOUT(!bobReceived.filter(QStringLiteral("id=\"s2\"")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!bobReceived.filter(QStringLiteral("id=\"s1\"")).isEmpty(), 10000);
        QCOMPARE(alice->eventQueue()->count(), 0);
    }

    void logoutAllWaitsForEveryAvailableAccount()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivAccount *bob = loggedIn(QStringLiteral("bob"));
        QVERIFY(bob);
        QSignalSpy finished(contactList, &KivContactList::gracefulDeinitFinished);
        QSignalSpy aliceGone(alice, &KivAccount::disconnected);
        QSignalSpy bobGone(bob, &KivAccount::disconnected);
        // Finishing must follow the last account's disconnection, not an earlier one.
        connect(contactList, &KivContactList::gracefulDeinitFinished, this,
            [&] { QCOMPARE(aliceGone.count() + bobGone.count(), 2); });
        contactList->logoutAll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(!alice->isActive());
        QVERIFY(!bob->isActive());
    }

    void logoutAllGivesUpOnASilentAccount()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        contactList->setLogoutTimeout(300);
        QSignalSpy finished(contactList, &KivContactList::gracefulDeinitFinished);
        // An account whose end is never reported.
        alice->blockSignals(true);
        contactList->logoutAll();
        alice->blockSignals(false);
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
    }

    // A contact that another client of the user takes out of the roster keeps what it sent
    // and the user has not read yet: its entry stays, outside the roster, and the event
    // stays in the queue and its file until the user opens it. Without one, it goes.
    void aContactRemovedElsewhereKeepsItsUnreadEvents_data()
    {
        QTest::addColumn<bool>("unread");
        QTest::newRow("with an unread message") << true;
        QTest::newRow("with nothing unread") << false;
    }

    void aContactRemovedElsewhereKeepsItsUnreadEvents()
    {
        QFETCH(bool, unread);
        const QString user = fixture.freshUser(QStringLiteral("keeper"));
        KivAccount *desk = loggedIn(fixture.record(user));
        KivAccount *pal = freshAccount(QStringLiteral("pal"));
        QVERIFY(desk && pal);
        const XMPP::Jid palJid(pal->jid().bare());
        desk->dj_add(palJid, QStringLiteral("Pal"), {}, false);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = desk->find(palJid);
                return item && item->inList();
            },
            10000));
        EventQueue *queue = desk->eventQueue();
        const QString body = QStringLiteral("read me later");
        if (unread) {
            pal->client()->send(
                QStringLiteral("<message type='chat' to='%1'><body>%2</body></message>").arg(desk->jid().bare(), body));
            QVERIFY(
                KivoraTest::waitUntil([&] { return queue->count(palJid, true) == 1 && !queue->savePending(); }, 10000));
            QCOMPARE(bodiesInFile(queue->fileName()), QStringList { body });
        }

        KivAccount *phone = loggedIn(fixture.record(user, QStringLiteral("phone")));
        QVERIFY(phone);
        QVERIFY(KivoraTest::waitUntil([&] { return phone->find(palJid); }, 10000));
        phone->dj_remove(palJid);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = desk->find(palJid);
                return !item || !item->inList();
            },
            10000));
        if (!unread) {
            QVERIFY(!desk->findContact(palJid));
            return;
        }
        QVERIFY(desk->find(palJid));
        KivContact *contact = desk->findContact(palJid);
        QVERIFY(contact);
        QVERIFY(!contact->inList());
        QCOMPARE(queue->count(palJid, true), 1);
        // The file, written again since, still holds it.
        queue->compact();
        QCOMPARE(bodiesInFile(queue->fileName()), QStringList { body });

        QStringList opened;
        fixture.environment()->eventOpener = [&opened](const KivEvent::Ptr &event, KivAccount::ActivationType) {
            if (const auto *message = qobject_cast<const MessageEvent *>(event.data()))
                opened.append(message->message().body());
        };
        desk->actionRecvEvent(palJid);
        QCOMPARE(opened, QStringList { body });
    }

    void authorizingAndBlockingAnswerOnce()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        EventQueue *queue = alice->eventQueue();
        const XMPP::Jid carol(QStringLiteral("carol@") + server->domain());
        queue->enqueue(KivEvent::Ptr(new AuthEvent(carol, QStringLiteral("subscribe"), alice)));
        alice->dj_auth(carol);
        QTRY_COMPARE_WITH_TIMEOUT(queue->count(), 0, 5000);
        QCOMPARE(outgoingContaining(alice, QStringLiteral("unsubscribed")), 0);
        QCOMPARE(outgoingContaining(alice, QStringLiteral("subscribed")), 1);

        const XMPP::Jid dave(QStringLiteral("dave@") + server->domain());
        queue->enqueue(KivEvent::Ptr(new AuthEvent(dave, QStringLiteral("subscribe"), alice)));
        queue->enqueue(
            KivEvent::Ptr(new AuthEvent(dave.withResource(QStringLiteral("pc")), QStringLiteral("subscribe"), alice)));
        alice->privacyManager()->setBlocked(dave, true);
        QTRY_COMPARE_WITH_TIMEOUT(queue->count(), 0, 5000);
        KivoraTest::expectNothingFor(100);
        QCOMPARE(outgoingContaining(alice, QStringLiteral("unsubscribed")), 1);
    }
};

KIVORA_TEST(ContactsServerTest)
#include "tst_contacts_server.moc"
