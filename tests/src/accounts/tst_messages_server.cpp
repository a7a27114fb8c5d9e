#include "testregistry.h"

#include "accountpluginhooks.h"
#include "client.h"
#include "contactupdatesmanager.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "testdatadir.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// A plug-in host that records what it is offered and can drop outgoing messages.
class RecordingHooks : public AccountPluginHooks {
public:
    void accountCreated(KivAccount *, XMPP::Client *) override { }
    void beforeLogin(KivAccount *) override { }
    void loggingOut(KivAccount *) override { }
    bool decryptElement(KivAccount *, QDomElement &) override { return false; }
    bool encryptElement(KivAccount *, QDomElement &) override { return false; }
    bool filterIncomingMessage(KivAccount *, const QString &, const QString &body, const QString &) override
    {
        incoming.append(body);
        return false;
    }
    bool filterOutgoingMessage(KivAccount *, const XMPP::Jid &, QString &body, const QString &, QString &) override
    {
        return dropOutgoing && body.contains(QLatin1String("secret"));
    }

    QStringList incoming;
    bool dropOutgoing = false;
};

struct HistoryEntry {
    XMPP::Jid jid;
    QString body;
    bool local;
};

} // namespace

// Messages between two accounts on a private prosody: acceptance, routing into the event
// queue, receipts, the queue file across a restart, outgoing messages and subscriptions.
class MessagesServerTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &user) const
    {
        UserAccount account = KivoraTest::serverAccount(*server, user);
        account.id = QStringLiteral("id-") + user;
        return account;
    }

    KivAccount *loggedIn(const QString &user)
    {
        auto *account = new KivAccount(record(user), contactList, nullptr);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        if (!KivoraTest::waitUntil([account] { return account->isAvailable(); }, 20000))
            return nullptr;
        return account;
    }

    // Two fresh users, so that roster state of one case never leaks into the next.
    QPair<KivAccount *, KivAccount *> freshPair()
    {
        ++pairCounter;
        const QString a = QStringLiteral("a%1").arg(pairCounter);
        const QString b = QStringLiteral("b%1").arg(pairCounter);
        server->addUser(a, QStringLiteral("pw-a-%1").arg(pairCounter));
        server->addUser(b, QStringLiteral("pw-b-%1").arg(pairCounter));
        return { loggedIn(a), loggedIn(b) };
    }

    // Makes "to" see "from"'s presence: the subscription of "to" towards "from" gains "to".
    static bool subscribe(KivAccount *to, KivAccount *from)
    {
        const XMPP::Jid target(from->jid().bare());
        to->dj_add(target, QString(), {}, true);
        if (!KivoraTest::waitUntil(
                [to, target] {
                    const UserListItem *item = to->find(target);
                    return item && item->ask() == QLatin1String("subscribe");
                },
                10000))
            return false;
        from->dj_auth(XMPP::Jid(to->jid().bare()));
        return KivoraTest::waitUntil(
            [to, target] {
                const UserListItem *item = to->find(target);
                if (!item)
                    return false;
                const int sub = item->subscription().type();
                return sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both;
            },
            10000);
    }

    static QStringList incomingOf(KivAccount *account)
    {
        QStringList texts;
        for (const XmlRing::Entry &entry : account->xmlRingEntries()) {
            if (entry.kind == XmlRing::Incoming)
                texts.append(entry.text);
        }
        return texts;
    }

    static QStringList outgoingOf(KivAccount *account)
    {
        QStringList texts;
        for (const XmlRing::Entry &entry : account->xmlRingEntries()) {
            if (entry.kind == XmlRing::Outgoing)
                texts.append(entry.text);
        }
        return texts;
    }

    // Sends a plain chat message and waits until it is queued, so that everything sent
    // before it has been handled.
    static bool sendMarker(KivAccount *from, KivAccount *to, const QString &text)
    {
        from->client()->send(QStringLiteral("<message type='normal' to='%1/desk'><body>%2</body></message>")
                                 .arg(to->jid().bare(), text));
        const XMPP::Jid sender(from->jid().bare());
        return KivoraTest::waitUntil(
            [to, sender, text] {
                const auto events = to->eventQueue()->eventsFor(sender, false);
                for (const auto &pair : events) {
                    if (pair.second->description().contains(text))
                        return true;
                }
                return false;
            },
            10000);
    }

    KivoraTest::ProsodyServer *server = nullptr;
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;
    RecordingHooks hooks;
    QList<HistoryEntry> history;
    int pairCounter = 0;

private slots:
    void initTestCase()
    {
        testDataDir();
        server = new KivoraTest::ProsodyServer({ QStringLiteral("alice"), QStringLiteral("bob") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        const QString dir = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/test-ca.pem"));
        QVERIFY(QFile::copy(server->caCertificateFile(), dir + QStringLiteral("/test-ca.pem")));
        KivAccount::setPluginHooks(&hooks);
        KivAccount::setHistoryWriter([this](KivAccount *, const XMPP::Jid &jid, const KivEvent::Ptr &event, int) {
            const auto *message = qobject_cast<MessageEvent *>(event.data());
            history.append({ jid, message ? message->message().body() : QString(), event->originLocal() });
        });
    }

    void cleanupTestCase()
    {
        KivAccount::setPluginHooks(nullptr);
        KivAccount::setHistoryWriter({});
        delete server;
        server = nullptr;
    }

    void init()
    {
        controller = new KivCon;
        new ContactUpdatesManager(controller);
        contactList = new KivContactList(controller, controller);
        hooks.incoming.clear();
        hooks.dropOutgoing = false;
        history.clear();
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        // Each case starts with empty queues.
        QDir data(ProgramInfo::activeProfilePath(ProgramInfo::DataDir));
        for (const QString &name : data.entryList({ QStringLiteral("events-*") }, QDir::Files))
            data.remove(name);
    }

    void incomingMessagesAreAcceptedOrDropped_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("popup");
        QTest::addColumn<QString>("bodyPart");
        const QString states = QStringLiteral("http://jabber.org/protocol/chatstates");
        QTest::newRow("chat state only")
            << QStringLiteral("<message type='chat' to='%to'><composing xmlns='%1'/></message>").arg(states) << false
            << int(KivAccount::PopupComposing) << QString();
        QTest::newRow("empty") << QStringLiteral("<message type='chat' to='%to'><thread>t</thread></message>") << false
                               << -1 << QString();
        QTest::newRow("empty subject") << QStringLiteral("<message to='%to'><subject/></message>") << true
                                       << int(KivAccount::PopupMessage) << QString();
        QTest::newRow("error") << QStringLiteral(
            "<message type='error' to='%to'><body>sent text</body><error type='cancel'>"
            "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
            "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>no such box</text></error></message>")
                               << true << -1
                               << QStringLiteral("Item not found.\nThe addressed JID or item requested cannot be "
                                                 "found.\nno such box\n------\nsent text");
    }

    void incomingMessagesAreAcceptedOrDropped()
    {
        QFETCH(QString, stanza);
        QFETCH(bool, queued);
        QFETCH(int, popup);
        QFETCH(QString, bodyPart);
        const auto [alice, bob] = freshPair();
        QVERIFY(alice && bob);
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        bob->client()->send(
            QString(stanza).replace(QLatin1String("%to"), alice->jid().bare() + QStringLiteral("/desk")));
        QVERIFY(sendMarker(bob, alice, QStringLiteral("marker")));

        const int expected = queued ? 2 : 1;
        QCOMPARE(alice->eventQueue()->count(), expected);
        if (popup >= 0) {
            QVERIFY(popups.count() >= 1);
            QCOMPARE(popups.first().at(0).toInt(), popup);
        }
        if (!bodyPart.isEmpty()) {
            // The first queued event is the message under test, the marker comes after it.
            const auto *event = qobject_cast<MessageEvent *>(alice->eventQueue()->peekNext().data());
            QVERIFY(event);
            const QString body = event->message().body();
            QCOMPARE(body, bodyPart);
        }
    }

    void chatWithoutWindowPlaysNewChatThenChatMessage()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivAccount *bob = loggedIn(QStringLiteral("bob"));
        QVERIFY(bob);
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        const QString to = alice->jid().bare() + QStringLiteral("/desk");
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>one</body></message>").arg(to));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>two</body></message>").arg(to));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 2, 10000);

        QCOMPARE(sounds.count(), 2);
        QCOMPARE(sounds.at(0).at(0).toInt(), int(KivAccount::SoundNewChat));
        QCOMPARE(sounds.at(1).at(0).toInt(), int(KivAccount::SoundChatMessage));
        QCOMPARE(popups.count(), 2);
        QCOMPARE(popups.at(0).at(0).toInt(), int(KivAccount::PopupChat));
        // Both went to history as incoming messages of bob.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).jid.bare(), bob->jid().bare());
        QCOMPARE(history.at(0).body, QStringLiteral("one"));
        QVERIFY(!history.at(0).local);
        QCOMPARE(hooks.incoming, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
    }

    void receiptsFollowTheSubscription_data()
    {
        QTest::addColumn<bool>("aliceSeesBob");
        QTest::addColumn<bool>("bobSeesAlice");
        QTest::addColumn<bool>("invisible");
        QTest::addColumn<bool>("answered");
        QTest::newRow("both") << true << true << false << true;
        QTest::newRow("to") << true << false << false << true;
        QTest::newRow("from") << false << true << false << false;
        QTest::newRow("none") << false << false << false << false;
        QTest::newRow("both, invisible") << true << true << true << false;
    }

    void receiptsFollowTheSubscription()
    {
        QFETCH(bool, aliceSeesBob);
        QFETCH(bool, bobSeesAlice);
        QFETCH(bool, invisible);
        QFETCH(bool, answered);
        const auto [alice, bob] = freshPair();
        QVERIFY(alice && bob);
        if (aliceSeesBob)
            QVERIFY(subscribe(alice, bob));
        if (bobSeesAlice)
            QVERIFY(subscribe(bob, alice));
        if (invisible) {
            XMPP::Status status(XMPP::Status::Online);
            status.setIsInvisible(true);
            alice->setStatus(status, false, true);
            QTRY_VERIFY_WITH_TIMEOUT(alice->status().isInvisible(), 10000);
        }

        bob->client()->send(QStringLiteral("<message type='chat' id='r-77' to='%1/desk'><body>ack?</body>"
                                           "<request xmlns='urn:xmpp:receipts'/></message>")
                                .arg(alice->jid().bare()));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        const QStringList sent = outgoingOf(alice).filter(QStringLiteral("urn:xmpp:receipts"));
        if (answered) {
            QCOMPARE(sent.size(), 1);
            QVERIFY2(sent.first().contains(QLatin1String("<received")) && sent.first().contains(QLatin1String("r-77")),
                qPrintable(sent.first()));
            QTRY_VERIFY_WITH_TIMEOUT(!incomingOf(bob).filter(QStringLiteral("r-77")).isEmpty(), 10000);
        } else {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('\n'))));
        }
    }

    void outgoingNickFollowsTheSubscription_data()
    {
        QTest::addColumn<bool>("bobSeesAlice");
        QTest::addColumn<bool>("nick");
        QTest::newRow("none") << false << true;
        QTest::newRow("from") << true << false;
    }

    void outgoingNickFollowsTheSubscription()
    {
        QFETCH(bool, bobSeesAlice);
        QFETCH(bool, nick);
        const auto [alice, bob] = freshPair();
        QVERIFY(alice && bob);
        alice->setNick(QStringLiteral("Alice N"));
        if (bobSeesAlice) {
            QVERIFY(subscribe(bob, alice));
            const XMPP::Jid bobJid(bob->jid().bare());
            QTRY_VERIFY_WITH_TIMEOUT(
                alice->find(bobJid) && alice->find(bobJid)->subscription().type() == XMPP::Subscription::From, 10000);
        }
        XMPP::Message message(XMPP::Jid(bob->jid().bare()));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("hello bob"));
        QVERIFY(alice->dj_sendMessage(message));
        QTRY_COMPARE_WITH_TIMEOUT(bob->eventQueue()->count(), 1, 10000);
        const QString arrived = incomingOf(bob).filter(QStringLiteral("hello bob")).first();
        QCOMPARE(arrived.contains(QLatin1String("http://jabber.org/protocol/nick")), nick);
        // The sent message is in history as a local event.
        QCOMPARE(history.size() >= 1, true);
        const HistoryEntry &sentEntry = history.first();
        QCOMPARE(sentEntry.body, QStringLiteral("hello bob"));
        QVERIFY(sentEntry.local);
    }

    void pluginDropIsReportedToTheCaller()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivAccount *bob = loggedIn(QStringLiteral("bob"));
        QVERIFY(bob);
        hooks.dropOutgoing = true;
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        XMPP::Message message(XMPP::Jid(bob->jid().bare()));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("a secret"));
        QVERIFY(!alice->dj_sendMessage(message));
        message.setBody(QStringLiteral("in the open"));
        QVERIFY(alice->dj_sendMessage(message));
        QTRY_COMPARE_WITH_TIMEOUT(bob->eventQueue()->count(), 1, 10000);
        QVERIFY(incomingOf(bob).filter(QStringLiteral("a secret")).isEmpty());
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(history.size(), 2); // the open one: alice's copy and bob's
    }

    void queuedEventsComeBackAfterARestart()
    {
        const UserAccount aliceRecord = record(QStringLiteral("alice"));
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivAccount *bob = loggedIn(QStringLiteral("bob"));
        QVERIFY(bob);
        bob->client()->send(QStringLiteral("<message type='chat' to='%1/desk'><body>keep me</body></message>")
                                .arg(alice->jid().bare()));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        // A highlighted room message that was queued.
        XMPP::Message room(alice->jid());
        room.setFrom(XMPP::Jid(QStringLiteral("room@conference.example/carol")));
        room.setType(XMPP::Message::Groupchat);
        room.setBody(QStringLiteral("alice: look"));
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(room, alice)));
        const QString file = alice->queueFileName();
        QVERIFY(file.startsWith(ProgramInfo::activeProfilePath(ProgramInfo::DataDir)));
        QTRY_VERIFY(!alice->eventQueue()->savePending());
        QVERIFY(QFile::exists(file));
        delete alice;
        hooks.incoming.clear();
        history.clear();

        auto *again = new KivAccount(aliceRecord, contactList, nullptr);
        QCOMPARE(again->eventQueue()->count(), 2);
        // Neither history nor the plug-ins see them a second time.
        QVERIFY(history.isEmpty());
        QVERIFY(hooks.incoming.isEmpty());
        QSignalSpy sounds(again, &KivAccount::soundRequested);
        QVERIFY(sounds.isEmpty());
    }

    void addAuthSendsRosterSetAndBothSubscriptions()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        alice->setNick(QStringLiteral("Ally"));
        const XMPP::Jid carol(QStringLiteral("carol@") + server->domain());
        alice->dj_addAuth(carol, QStringLiteral("Caro"));
        QTRY_VERIFY_WITH_TIMEOUT(!outgoingOf(alice).filter(QStringLiteral("type=\"subscribed\"")).isEmpty(), 10000);
        const QStringList out = outgoingOf(alice);
        const QStringList set = out.filter(QStringLiteral("jabber:iq:roster")).filter(carol.bare());
        QVERIFY(!set.isEmpty());
        QVERIFY2(set.first().contains(QLatin1String("Caro")), qPrintable(set.first()));
        const QStringList ask = out.filter(QStringLiteral("type=\"subscribe\""));
        QCOMPARE(ask.size(), 1);
        QVERIFY2(ask.first().contains(QLatin1String("http://jabber.org/protocol/nick"))
                && ask.first().contains(QLatin1String("Ally")),
            qPrintable(ask.first()));
        QVERIFY(!out.filter(QStringLiteral("type=\"subscribed\"")).first().contains(QLatin1String("nick")));
    }

    void carbonsFromOthersAreDropped_data()
    {
        QTest::addColumn<bool>("ownSender");
        QTest::newRow("own bare JID") << true;
        QTest::newRow("someone else") << false;
    }

    void carbonsFromOthersAreDropped()
    {
        QFETCH(bool, ownSender);
        const auto [alice, bob] = freshPair();
        QVERIFY(alice && bob);
        XMPP::Message inner(alice->jid());
        inner.setFrom(XMPP::Jid(QStringLiteral("mallory@example.org/x")));
        inner.setType(XMPP::Message::Chat);
        inner.setBody(QStringLiteral("copied"));
        XMPP::Message carbon(alice->jid());
        carbon.setFrom(ownSender ? XMPP::Jid(alice->jid().bare()) : XMPP::Jid(bob->jid().bare()));
        XMPP::Forwarding forward;
        forward.setType(XMPP::Forwarding::CarbonReceived);
        forward.setMessage(inner);
        carbon.setForwarded(forward);
        alice->acceptIncomingMessage(carbon);
        QCOMPARE(alice->eventQueue()->count(), ownSender ? 1 : 0);
        QCOMPARE(hooks.incoming.contains(QStringLiteral("copied")), ownSender);
    }

    void forwardingSkipsCarbons()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        XMPP::Message plain(alice->jid());
        plain.setFrom(XMPP::Jid(QStringLiteral("dave@example.org/x")));
        plain.setType(XMPP::Message::Chat);
        plain.setBody(QStringLiteral("plain one"));
        XMPP::Message inner(XMPP::Jid(QStringLiteral("erin@example.org")));
        inner.setFrom(alice->jid());
        inner.setType(XMPP::Message::Chat);
        inner.setBody(QStringLiteral("carbon one"));
        XMPP::Message carbon(alice->jid());
        carbon.setFrom(XMPP::Jid(alice->jid().bare()));
        XMPP::Forwarding forward;
        forward.setType(XMPP::Forwarding::CarbonReceived);
        forward.setMessage(inner);
        carbon.setForwarded(forward);
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(plain, alice)));
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(carbon, alice)));

        const XMPP::Jid other(alice->jid().bare() + QStringLiteral("/phone"));
        QCOMPARE(alice->forwardPendingEvents(other), 2);
        QVERIFY(alice->eventQueue()->isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!outgoingOf(alice).filter(QStringLiteral("plain one")).isEmpty(), 10000);
        const QString sent = outgoingOf(alice).filter(QStringLiteral("plain one")).first();
        QVERIFY2(sent.contains(QLatin1String("ofrom")) && sent.contains(QLatin1String("dave@example.org")),
            qPrintable(sent));
        QVERIFY(outgoingOf(alice).filter(QStringLiteral("carbon one")).isEmpty());
    }
};

KIVORA_TEST(MessagesServerTest)
#include "tst_messages_server.moc"
