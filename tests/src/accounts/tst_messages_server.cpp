/*
 * Drives message handling, subscriptions and roster changes of accounts on a private prosody and
 * reads the outcome from the event queue, the history, the sounds and popups, and the raw stanzas.
 * init() gives each case a new contact list and points the plug-in hooks and the history writer at
 * recorders in the test object; cleanup() ends the case and resets the options. What crosses the
 * network is awaited, often with a marker stanza sent behind it. Where a server would not deliver
 * the wanted stanza, the case emits the client's signal itself and compares at once.
 */
#include "testregistry.h"

#include "accountpgp.h"
#include "accountpluginhooks.h"
#include "captchadlg.h"
#include "client.h"
#include "eventqueue.h"
#include "incomingmessages.h"
#include "jt_vcard.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "legacydecryptor.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "rosteractions.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"
#include "useraccount.h"
#include "vcard.h"
#include "windowstandins.h"
#include "xdata.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <algorithm>

namespace {

// A plug-in host that records what it is offered and can drop outgoing messages.
class RecordingHooks : public AccountPluginHooks {
public:
    void accountCreated(KivAccount *, XMPP::Client *) override { }
    void beforeLogin(KivAccount *) override { }
    void loggingOut(KivAccount *) override { }
    bool decryptElement(KivAccount *, QDomElement &) override { return false; }
    bool encryptElement(KivAccount *, QDomElement &) override { return false; }
    // Returning false lets the message go on to the queue, so recording it does not change what
    // the cases see there.
    bool filterIncomingMessage(KivAccount *, const QString &, const QString &body, const QString &) override
    {
        incoming.append(body);
        return false;
    }
    bool filterOutgoingMessage(KivAccount *, const XMPP::Jid &, QString &body, const QString &, QString &) override
    {
        // Returning true drops the message. Both conditions are needed, so with the flag on "a
        // secret" is held back while "in the open" still goes out.
        return dropOutgoing && body.contains(QLatin1String("secret"));
    }

    QStringList incoming;
    bool dropOutgoing = false;
};

// Decrypts when the test says so, recording what it was asked to decrypt.
class SteppedDecryptor : public LegacyDecryptor {
public:
    // Reports itself ready whenever asked, so encrypted messages are handed to decrypt() without a
    // real key or program behind it.
    bool isUsable() override { return true; }
    // Nothing is finished here. The message stays under decryption until the case calls
    // decryptionFinished(), which leaves time to look at the queue in between.
    void decrypt(KivAccount *, const XMPP::Message &message) override { started.append(message); }

    QList<XMPP::Message> started;
};

// One call of the history writer. The body is empty for events that are not messages, such as
// subscription notices, and local is true for events that began on the account's own side.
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
    UserAccount record(const QString &user) const { return fixture.record(user); }
    KivAccount *loggedIn(const QString &user) { return fixture.loggedIn(user); }

    // Two fresh users, so that roster state of one case never leaks into the next.
    QPair<KivAccount *, KivAccount *> freshPair()
    {
        return fixture.freshPair(QStringLiteral("a"), QStringLiteral("b"));
    }

    // These two read the stream text the account has recorded, received or sent. The filters used
    // on it match serialised XML, which is why they spell attributes with double quotes although
    // the stanzas in this file are written with single ones.
    static QStringList incomingOf(KivAccount *account) { return KivoraTest::ringTexts(account, true); }
    static QStringList outgoingOf(KivAccount *account) { return KivoraTest::ringTexts(account, false); }

    // Sends a plain chat message and waits until it is queued, so that everything sent
    // before it has been handled.
    static bool sendMarker(KivAccount *from, KivAccount *to, const QString &text)
    {
        // Goes to the desk resource directly, so the server delivers it to that session and does
        // not pick one by priority. The text should be one that no earlier event of the same
        // sender contains, or the wait below ends too soon.
        from->client()->send(QStringLiteral("<message type='normal' to='%1/desk'><body>%2</body></message>")
                                 .arg(to->jid().bare(), text));
        // The bare JID is enough to find the event, although the message arrives from the sender's
        // full JID.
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

    // The roster sets the account sent for a JID, oldest first.
    static QStringList rosterSetsFor(KivAccount *account, const XMPP::Jid &jid)
    {
        // Each filter keeps the order of the list, so a count taken earlier can serve as the index
        // of the next set. The closing quote after the JID keeps longer JIDs with the same
        // beginning out.
        return outgoingOf(account)
            .filter(QStringLiteral("jabber:iq:roster"))
            .filter(QStringLiteral("type=\"set\""))
            .filter(QStringLiteral("jid=\"%1\"").arg(jid.bare()));
    }

    // Puts a contact into the roster under a name and groups and waits for the push.
    static bool inRoster(KivAccount *account, const XMPP::Jid &jid, const QString &name, const QStringList &groups)
    {
        // The last argument is false so that no presence is requested along with the entry.
        // subscriptionRequestBecomesAQueuedAuthEvent() passes true to get the request.
        account->dj_add(jid, name, groups, false);
        return KivoraTest::waitUntil(
            [account, jid, name] {
                const UserListItem *item = account->find(jid);
                // Existence alone is not enough: a contact may be known from a message without
                // being in the roster, or be in the roster from a subscription but still without
                // this name.
                return item && item->inList() && item->name() == name;
            },
            10000);
    }

    // Sends a roster set for a marker group and waits for the server's push of it, so
    // that every roster set sent before it has been answered too.
    static bool rosterMarker(KivAccount *account, const XMPP::Jid &jid)
    {
        // The marker is itself a roster set for this JID, so callers count it: one set means only
        // the marker was sent, two mean the change under test and the marker. It works once per
        // contact and case, because a contact already in the group causes no set and the earlier
        // push would satisfy the wait.
        account->rosterActions()->changeGroup(jid, QStringLiteral("marker"), true);
        return KivoraTest::waitUntil(
            [account, jid] {
                // The push is recognised by the JID and by the group's name as element text, so
                // pushes for other contacts or for earlier changes do not end the wait.
                return !incomingOf(account)
                            .filter(QStringLiteral("jabber:iq:roster"))
                            .filter(QStringLiteral("jid=\"%1\"").arg(jid.bare()))
                            .filter(QStringLiteral(">marker<"))
                            .isEmpty();
            },
            10000);
    }

    // Stands before server because the pointer is taken from it during initialisation. Both users
    // are there for the cases that need no clean roster; the others make their own through
    // freshPair().
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    TestEnvironment *environment = nullptr;
    // Set anew by init(). Cases that construct an account themselves, to attach spies before it
    // logs in or to give it another id, pass this list on.
    KivContactList *contactList = nullptr;
    // One object serves the whole run and the environment only gets its address, so init() clears
    // its contents between cases.
    RecordingHooks hooks;
    QList<HistoryEntry> history;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        contactList = fixture.newContactList();
        environment = fixture.environment();
        // Set before a case creates its accounts, so that messages from the first login on pass
        // through the recorder.
        environment->hooks = &hooks;
        environment->historyWriter
            = [this](KivAccount *, const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType) {
                  // The cast gives null for an event that is not a message. Such an event is still
                  // recorded, with an empty body, so the size of the history counts subscription
                  // notices too.
                  const auto *message = qobject_cast<MessageEvent *>(event.data());
                  history.append({ jid, message ? message->message().body() : QString(), event->originLocal() });
              };
        // What an earlier case or data row recorded would otherwise be counted again, and a
        // dropOutgoing left on would hold back messages of later cases.
        hooks.incoming.clear();
        hooks.dropOutgoing = false;
        history.clear();
    }

    void cleanup()
    {
        fixture.endCase();
        environment = nullptr;
        // A case that failed half way must not leave its options to the next.
        for (const char *key : { "options.ui.notifications.successful-subscription",
                 "options.subscriptions.automatically-allow-authorization",
                 "options.messages.ignore-non-roster-contacts", "options.messages.exclude-muc-from-ignore",
                 "options.messages.force-incoming-message-type", "options.contactlist.resolve-nicks-on-contact-add" })
            KivOptions::instance()->resetOption(QLatin1String(key));
    }

    // A popup of -1 and an empty bodyPart mean that the row does not check them, not that no popup
    // or body may appear.
    void incomingMessagesAreAcceptedOrDropped_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("popup");
        QTest::addColumn<QString>("bodyPart");
        const QString states = QStringLiteral("http://jabber.org/protocol/chatstates");
        // A chat state alone puts nothing into the queue but still asks for the composing popup,
        // so dropping the message and staying silent are two different things.
        QTest::newRow("chat state only")
            << QStringLiteral("<message type='chat' to='%to'><composing xmlns='%1'/></message>").arg(states) << false
            << int(KivAccount::PopupType::PopupComposing) << QString();
        QTest::newRow("empty") << QStringLiteral("<message type='chat' to='%to'><thread>t</thread></message>") << false
                               << -1 << QString();
        // The subject element counts although it holds no text, so this message is queued, while
        // the one above with only a thread is dropped.
        QTest::newRow("empty subject") << QStringLiteral("<message to='%to'><subject/></message>") << true
                                       << int(KivAccount::PopupType::PopupMessage) << QString();
        // The expected body is put together from the condition's name and description, the text
        // sent with the error, a dashed line and the body of the message that failed, in this
        // order.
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
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        // replace() changes the string it is called on, so it works on a copy of the fetched
        // stanza.
        bob->client()->send(
            QString(stanza).replace(QLatin1String("%to"), alice->jid().bare() + QStringLiteral("/desk")));
        // Both stanzas travel on one stream and arrive in order. Once the marker is queued, a
        // stanza that is missing from the queue was dropped and is not merely late.
        QVERIFY(sendMarker(bob, alice, QStringLiteral("marker")));

        // The marker is always one of the events: a queued stanza makes two, a dropped one leaves
        // one.
        const int expected = queued ? 2 : 1;
        QCOMPARE(alice->eventQueue()->count(), expected);
        if (popup >= 0) {
            // The marker may ask for a popup as well, so the number is open upwards and only the
            // first request is compared.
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

    // Nobody reads the queue here, so the second message arrives while the first still waits. The
    // first one plays the sound of a new chat and the second that of a further message, and each
    // asks for a popup of its own.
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
        // Waiting between the two sends makes sure that the second message meets a queue that
        // already holds the first.
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>two</body></message>").arg(to));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 2, 10000);

        QCOMPARE(sounds.count(), 2);
        QCOMPARE(sounds.at(0).at(0).toInt(), int(SoundKind::NewChat));
        QCOMPARE(sounds.at(1).at(0).toInt(), int(SoundKind::ChatMessage));
        QCOMPARE(popups.count(), 2);
        QCOMPARE(popups.at(0).at(0).toInt(), int(KivAccount::PopupType::PopupChat));
        // Both went to history as incoming messages of bob.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).jid.bare(), bob->jid().bare());
        QCOMPARE(history.at(0).body, QStringLiteral("one"));
        QVERIFY(!history.at(0).local);
        // Comparing the whole list also shows that each message was offered to the plug-ins once
        // and in the order of arrival.
        QCOMPARE(hooks.incoming, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
    }

    // The row names give the subscription as alice's roster holds it. She answers when she
    // receives bob's presence, as in "both" and "to". It does not help that he receives hers, and
    // being invisible withholds the receipt even with "both", since a receipt would tell him that
    // she is there.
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
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        if (aliceSeesBob)
            QVERIFY(KivoraTest::subscribePresence(alice, bob));
        if (bobSeesAlice)
            QVERIFY(KivoraTest::subscribePresence(bob, alice));
        // Comes after the subscriptions and is awaited before the request is sent. Otherwise the
        // message could be handled while alice still counts as visible.
        if (invisible) {
            XMPP::Status status(XMPP::Status::Online);
            status.setIsInvisible(true);
            alice->setStatus(status, false, true);
            QTRY_VERIFY_WITH_TIMEOUT(alice->status().isInvisible(), 10000);
        }

        bob->client()->send(QStringLiteral("<message type='chat' id='r-77' to='%1/desk'><body>ack?</body>"
                                           "<request xmlns='urn:xmpp:receipts'/></message>")
                                .arg(alice->jid().bare()));
        // The queue shows that the message has been handled, which gives the absence of a receipt
        // its meaning. The sent stanzas are compared right after it, so a receipt must be on its
        // way by the time the event is queued.
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        // Messages only: the announced features (disco answers) name the namespace too.
        const QStringList sent
            = outgoingOf(alice).filter(QStringLiteral("<message")).filter(QStringLiteral("urn:xmpp:receipts"));
        if (answered) {
            QCOMPARE(sent.size(), 1);
            // The receipt has to name the id of the message it confirms; the request above was
            // sent with r-77.
            QVERIFY2(sent.first().contains(QLatin1String("<received")) && sent.first().contains(QLatin1String("r-77")),
                qPrintable(sent.first()));
            QTRY_VERIFY_WITH_TIMEOUT(!incomingOf(bob).filter(QStringLiteral("r-77")).isEmpty(), 10000);
        } else {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('\n'))));
        }
    }

    // The nick goes along only while bob does not receive alice's presence. With the subscription
    // "from" on her side he does, and the message leaves without it.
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
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        alice->setNick(QStringLiteral("Alice N"));
        if (bobSeesAlice) {
            QVERIFY(KivoraTest::subscribePresence(bob, alice));
            const XMPP::Jid bobJid(bob->jid().bare());
            // The choice is made from alice's own roster, and the push that tells her of the new
            // state may come later than the grant. Sending before it would still add the nick.
            QTRY_VERIFY_WITH_TIMEOUT(
                alice->find(bobJid) && alice->find(bobJid)->subscription().type() == XMPP::Subscription::From, 10000);
        }
        XMPP::Message message(XMPP::Jid(bob->jid().bare()));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("hello bob"));
        // True means the message was sent on; pluginDropIsReportedToTheCaller() shows the other
        // answer.
        QVERIFY(alice->dj_sendMessage(message));
        // The subscription's own notices may be queued too: wait for the message itself.
        QTRY_VERIFY_WITH_TIMEOUT(!incomingOf(bob).filter(QStringLiteral("hello bob")).isEmpty(), 10000);
        const QString arrived = incomingOf(bob).filter(QStringLiteral("hello bob")).first();
        QCOMPARE(arrived.contains(QLatin1String("http://jabber.org/protocol/nick")), nick);
        // The sent message is in history as a local event (after the subscription's notices).
        const auto sentEntry = std::find_if(history.cbegin(), history.cend(),
            [](const HistoryEntry &entry) { return entry.body == QLatin1String("hello bob"); });
        // The search has to have found an entry before it is read on the next line: the end
        // iterator must not be dereferenced.
        QVERIFY(sentEntry != history.cend());
        QVERIFY(sentEntry->local);
    }

    // A dropped message must leave no trace: the caller gets false, and there is no stanza, no
    // sound and no history entry. The second message goes the same way with the hook still on and
    // shows that only the matching body is held back.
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
        // The open message was sent after the other one, so once it is queued at bob a stanza sent
        // earlier would have arrived as well.
        QTRY_COMPARE_WITH_TIMEOUT(bob->eventQueue()->count(), 1, 10000);
        QVERIFY(incomingOf(bob).filter(QStringLiteral("a secret")).isEmpty());
        // Two sends were tried and only one sound was played, the one for the message that went
        // out.
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(history.size(), 2); // the open one: alice's copy and bob's
    }

    void queuedEventsComeBackAfterARestart()
    {
        // Kept for the second account below: the queue file is named after the account's id, so
        // the restart has to use the same record to find it.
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
        // Put into the queue directly, as no such room exists on the server. It bypasses the
        // acceptance that incoming messages go through, and what matters here is only that a room
        // message survives the file.
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(room, alice)));
        const QString file = EventQueue::fileNameFor(alice->id());
        QVERIFY(file.startsWith(ProgramInfo::activeProfilePath(ProgramInfo::DataDir)));
        // The queue is written with a delay. Deleting the account or looking for the file before
        // the pending save is done would test an older state or none.
        QTRY_VERIFY(!alice->eventQueue()->savePending());
        QVERIFY(QFile::exists(file));
        // Stands for the end of the program: the first account is gone before another one takes
        // over its id and file. The two recorders are emptied next, so anything found in them
        // later comes from the reload.
        delete alice;
        hooks.incoming.clear();
        history.clear();

        // This account is never set online, so the two events it ends up with can only come from
        // the file.
        auto *again = new KivAccount(aliceRecord, contactList);
        QSignalSpy loaded(again->eventQueue(), &EventQueue::fileLoaded);
        QSignalSpy sounds(again, &KivAccount::soundRequested);
        QSignalSpy popups(again, &KivAccount::popupRequested);
        // The spies were attached after the constructor, so this wait succeeds only because
        // loading finishes later, from the event loop. It also comes before the checks for
        // silence, which would pass trivially on a queue not yet loaded.
        QVERIFY(loaded.wait());
        QCOMPARE(again->eventQueue()->count(), 2);
        // Neither history nor the plug-ins see them a second time, and they come back silently.
        QVERIFY(history.isEmpty());
        QVERIFY(hooks.incoming.isEmpty());
        QVERIFY(sounds.isEmpty());
        QVERIFY(popups.isEmpty());
    }

    void addAuthSendsRosterSetAndBothSubscriptions()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        // Set before the contact is added, because the request for presence carries the nick that
        // is current when it is sent.
        alice->setNick(QStringLiteral("Ally"));
        const XMPP::Jid carol(QStringLiteral("carol@") + server->domain());
        alice->dj_addAuth(carol, QStringLiteral("Caro"));
        // The request for presence follows the server's answer to the roster set.
        QTRY_VERIFY_WITH_TIMEOUT(!outgoingOf(alice).filter(QStringLiteral("type=\"subscribed\"")).isEmpty()
                && !outgoingOf(alice).filter(QStringLiteral("type=\"subscribe\"")).isEmpty(),
            10000);
        const QStringList out = outgoingOf(alice);
        const QStringList set = out.filter(QStringLiteral("jabber:iq:roster")).filter(carol.bare());
        QVERIFY(!set.isEmpty());
        QVERIFY2(set.first().contains(QLatin1String("Caro")), qPrintable(set.first()));
        const QStringList ask = out.filter(QStringLiteral("type=\"subscribe\""));
        // The filter includes the closing quote, so a stanza of type "subscribed" does not count
        // as a request.
        QCOMPARE(ask.size(), 1);
        QVERIFY2(ask.first().contains(QLatin1String("http://jabber.org/protocol/nick"))
                && ask.first().contains(QLatin1String("Ally")),
            qPrintable(ask.first()));
        // Only the request introduces alice by her nick; the grant goes without it.
        QVERIFY(!out.filter(QStringLiteral("type=\"subscribed\"")).first().contains(QLatin1String("nick")));
    }

    void subscriptionRequestBecomesAQueuedAuthEvent()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        bob->setNick(QStringLiteral("Bobby"));
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        const XMPP::Jid asker(bob->jid().bare());
        // The last argument is true, so adding alice also asks for her presence. The request
        // carries the nick set above, which is what alice sees before she knows the contact.
        bob->dj_add(XMPP::Jid(alice->jid().bare()), QString(), {}, true);

        QTRY_VERIFY_WITH_TIMEOUT(!KivoraTest::authEvents(alice, asker, QStringLiteral("subscribe")).isEmpty(), 10000);
        QCOMPARE(alice->eventQueue()->count(), 1);
        const KivEvent::Ptr event = alice->eventQueue()->peekNext();
        QCOMPARE(event->type(), int(KivEvent::Auth));
        // The event is filed under the bare JID, since a subscription concerns the contact and not
        // one of his resources.
        QCOMPARE(event->jid(), asker);
        QCOMPARE(static_cast<AuthEvent *>(event.data())->nick(), QStringLiteral("Bobby"));
        // A request plays the system sound once but asks for no popup from the account.
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().at(0).toInt(), int(SoundKind::SystemMessage));
        QVERIFY(popups.isEmpty());
        // Shown under the nick it came with until the user decides; a stranger's request
        // reaches the history only once granted.
        QVERIFY(history.isEmpty());
        QVERIFY(alice->find(asker));
        // The entry exists for display only. It is not in the roster, and accepting the request
        // does not depend on it being there.
        QVERIFY(!alice->find(asker)->inList());
        QCOMPARE(alice->find(asker)->name(), QStringLiteral("Bobby"));

        // Granting takes the request out of the queue and into the history.
        alice->dj_auth(asker);
        QTRY_VERIFY_WITH_TIMEOUT(alice->eventQueue()->isEmpty(), 10000);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().jid.bare(), asker.bare());
        QTRY_VERIFY_WITH_TIMEOUT(
            !KivoraTest::authEvents(bob, XMPP::Jid(alice->jid().bare()), QStringLiteral("subscribed")).isEmpty(),
            10000);
    }

    // The notice option matters for "subscribed" alone in these rows: with it off, the event is
    // left out. An "unsubscribe" is not queued even with the option on.
    void subscriptionNoticesAreQueuedByKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("noticeOption");
        QTest::addColumn<bool>("queued");
        QTest::newRow("subscribe") << "subscribe" << true << true;
        QTest::newRow("subscribed") << "subscribed" << true << true;
        QTest::newRow("subscribed, notices off") << "subscribed" << false << false;
        QTest::newRow("unsubscribe") << "unsubscribe" << true << false;
        QTest::newRow("unsubscribed") << "unsubscribed" << true << true;
    }

    void subscriptionNoticesAreQueuedByKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, noticeOption);
        QFETCH(bool, queued);
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.notifications.successful-subscription"), noticeOption);
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        const XMPP::Jid carol(QStringLiteral("carol@") + server->domain());
        // Some of these a server passes on only in a matching state of the subscription.
        emit alice->client()->subscription(carol, kind, QString());
        // The signal is handled before emit returns, so the option can be reset here and the queue
        // compared without a wait.
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.notifications.successful-subscription"));
        QCOMPARE(alice->eventQueue()->count(), queued ? 1 : 0);
        if (queued)
            QCOMPARE(static_cast<AuthEvent *>(alice->eventQueue()->peekNext().data())->authType(), kind);
        // Expected in the rows that queue nothing too: leaving out the event does not silence the
        // sound.
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().at(0).toInt(), int(SoundKind::SystemMessage));
    }

    // Both rows are granted. They differ in what follows: a stranger is also added to the roster
    // and asked for his presence in return, while a contact whose presence alice already receives
    // needs neither.
    void automaticAuthorizationFollowsTheRoster_data()
    {
        QTest::addColumn<bool>("aliceSeesBob");
        QTest::addColumn<bool>("added");
        QTest::newRow("stranger") << false << true;
        QTest::newRow("contact alice sees") << true << false;
    }

    void automaticAuthorizationFollowsTheRoster()
    {
        QFETCH(bool, aliceSeesBob);
        QFETCH(bool, added);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        const XMPP::Jid bobJid(bob->jid().bare());
        // Prepared while the option is still off, so that the requests of the setup itself are not
        // answered automatically. The wait makes sure alice's roster shows the subscription before
        // her account decides by it.
        if (aliceSeesBob) {
            QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
            QTRY_VERIFY_WITH_TIMEOUT(alice->find(bobJid)->subscription().type() == XMPP::Subscription::Both, 10000);
        }
        // The setup may already have sent sets, requests and grants for bob that the same filters
        // match. Only the growth beyond these three numbers belongs to the automatic answer.
        const int setsBefore = rosterSetsFor(alice, bobJid).size();
        const int asksBefore = outgoingOf(alice).filter(QStringLiteral("type=\"subscribe\"")).size();
        const int grantsBefore = outgoingOf(alice).filter(QStringLiteral("type=\"subscribed\"")).size();
        KivOptions::instance()->setOption(
            QStringLiteral("options.subscriptions.automatically-allow-authorization"), true);
        if (aliceSeesBob) {
            // A server answers such a request itself; the client may still meet one.
            emit alice->client()->subscription(bobJid, QStringLiteral("subscribe"), QStringLiteral("Bobby"));
        } else {
            bob->setNick(QStringLiteral("Bobby"));
            bob->dj_authReq(XMPP::Jid(alice->jid().bare()));
        }
        // One more grant is expected in both rows, and waiting for it shows that the request has
        // been handled before the option is reset.
        QTRY_COMPARE_WITH_TIMEOUT(
            outgoingOf(alice).filter(QStringLiteral("type=\"subscribed\"")).size(), grantsBefore + 1, 10000);
        KivOptions::instance()->resetOption(QStringLiteral("options.subscriptions.automatically-allow-authorization"));
        // Answered instead of queued. (bob may have granted alice's own request in the
        // meantime, whose notice alice may queue.)
        QVERIFY(KivoraTest::authEvents(alice, bobJid, QStringLiteral("subscribe")).isEmpty());
        // The request for bob's presence waits for the server to take the roster entry.
        QTRY_COMPARE_WITH_TIMEOUT(
            outgoingOf(alice).filter(QStringLiteral("type=\"subscribe\"")).size() - asksBefore, added ? 1 : 0, 10000);
        const QStringList sets = rosterSetsFor(alice, bobJid);
        // Compared without a wait: by now the request for presence, which follows the server's
        // answer to the set, has gone out if there was one.
        QCOMPARE(sets.size() - setsBefore, added ? 1 : 0);
        if (added) {
            // Added under the nick the request came with, and granted: bob sees alice.
            QVERIFY2(sets.last().contains(QLatin1String("Bobby")), qPrintable(sets.last()));
            const XMPP::Jid aliceJid(alice->jid().bare());
            // Either state means that bob receives alice's presence. It is "both" once he has also
            // granted the request she sent in return, and the case does not depend on which comes
            // first.
            QTRY_VERIFY_WITH_TIMEOUT(bob->find(aliceJid)
                    && (bob->find(aliceJid)->subscription().type() == XMPP::Subscription::To
                        || bob->find(aliceJid)->subscription().type() == XMPP::Subscription::Both),
                10000);
        }
    }

    // Messages of one sender must be shown in the order they were sent, so a plain message waits
    // while an earlier encrypted one is being decrypted. Finishing the decryption releases the two
    // together, and other senders are not held up.
    void messagesBehindADecryptionKeepTheirOrder()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        SteppedDecryptor decryptor;
        alice->legacyPgp()->setDecryptor(&decryptor);
        const QString to = alice->jid().bare() + QStringLiteral("/desk");
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>[encrypted]</body>"
                                           "<x xmlns='jabber:x:encrypted'>QUJD</x></message>")
                                .arg(to));
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>second</body></message>").arg(to));
        // The queue holds both messages: the encrypted one under decryption and the plain one
        // behind it. Neither has reached the event queue yet.
        QTRY_COMPARE_WITH_TIMEOUT(alice->incomingMessages()->decryptionQueueSize(), 2, 10000);
        QCOMPARE(decryptor.started.size(), 1);
        // Another sender does not wait.
        XMPP::Message other(alice->jid());
        other.setFrom(XMPP::Jid(QStringLiteral("carol@example.org/x")));
        other.setType(XMPP::Message::Chat);
        other.setBody(QStringLiteral("unrelated"));
        emit alice->client()->messageReceived(other);
        // This single event is carol's. It came through while bob's two messages were still held
        // back, as the unchanged size on the next line confirms.
        QCOMPARE(alice->eventQueue()->count(), 1);
        QCOMPARE(alice->incomingMessages()->decryptionQueueSize(), 2);

        // Starts from the message the decryptor was given, so sender and type are kept and only
        // the body changes, as a real decryption would leave it.
        XMPP::Message decrypted = decryptor.started.first();
        decrypted.setBody(QStringLiteral("first"));
        alice->incomingMessages()->decryptionFinished(decrypted, true);
        QCOMPARE(alice->incomingMessages()->decryptionQueueSize(), 0);
        // Still one: the message that waited was plain and was released without being passed to
        // the decryptor.
        QCOMPARE(decryptor.started.size(), 1);
        const auto events = alice->eventQueue()->eventsFor(XMPP::Jid(bob->jid().bare()), false);
        QCOMPARE(events.size(), 2);
        QCOMPARE(static_cast<MessageEvent *>(events.at(0).second.data())->message().body(), QStringLiteral("first"));
        QCOMPARE(static_cast<MessageEvent *>(events.at(1).second.data())->message().body(), QStringLiteral("second"));
        // The decryptor is a local object and the account still exists when this function returns,
        // so the account must not keep the pointer.
        alice->legacyPgp()->setDecryptor(nullptr);
    }

    // A failure must not block the sender for good. The first message is given up without an
    // event, the second then gets its turn, and only that one is queued.
    void aFailedDecryptionLetsTheNextMessageThrough()
    {
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        SteppedDecryptor decryptor;
        alice->legacyPgp()->setDecryptor(&decryptor);
        const XMPP::Jid sender(QStringLiteral("carol@example.org/x"));
        // Both come from one sender, which is what makes the second wait. The payloads differ only
        // so that the case can tell which of the two was started.
        for (const QString &payload : { QStringLiteral("QUJD"), QStringLiteral("REVG") }) {
            XMPP::Message encrypted(alice->jid());
            encrypted.setFrom(sender);
            encrypted.setType(XMPP::Message::Chat);
            encrypted.setBody(QStringLiteral("[encrypted]"));
            encrypted.setXEncrypted(payload);
            emit alice->client()->messageReceived(encrypted);
        }
        // One decryption at a time, the second waits its turn.
        QCOMPARE(decryptor.started.size(), 1);
        // A failed decryption is reported with an empty message, so the waiting message has to be
        // found from the account's own queue and not from what is passed in.
        alice->incomingMessages()->decryptionFinished(XMPP::Message(), false);
        QCOMPARE(decryptor.started.size(), 2);
        // The second payload shows that the next message was started and not the failed one tried
        // again.
        QCOMPARE(decryptor.started.last().xencrypted(), QStringLiteral("REVG"));
        QVERIFY(alice->eventQueue()->isEmpty());
        XMPP::Message decrypted = decryptor.started.last();
        decrypted.setBody(QStringLiteral("readable"));
        alice->incomingMessages()->decryptionFinished(decrypted, true);
        QCOMPARE(alice->eventQueue()->count(), 1);
        // A report without a decryption under way changes nothing.
        alice->incomingMessages()->decryptionFinished(decrypted, true);
        QCOMPARE(alice->eventQueue()->count(), 1);
        // Taken back because the decryptor goes out of scope here while the account remains.
        alice->legacyPgp()->setDecryptor(nullptr);
    }

    // The window column says what is open for the room when the challenge comes. The carbon row
    // wraps the challenge as a copy of a sent message, and the stale row dates it back by ten
    // minutes; neither may open a prompt, although the join dialog in the stale row would be there
    // to show it over.
    void captchaChallengesOpenAWindowInsteadOfAnEvent_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("carbon");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("requested");
        QTest::newRow("room being joined") << "join" << false << 0 << true;
        QTest::newRow("room window") << "room" << false << 0 << true;
        QTest::newRow("chat window") << "chat" << false << 0 << true;
        QTest::newRow("no window") << QString() << false << 0 << true;
        QTest::newRow("sent carbon") << QString() << true << 0 << false;
        QTest::newRow("stale") << "join" << false << 600 << false;
    }

    void captchaChallengesOpenAWindowInsteadOfAnEvent()
    {
        QFETCH(QString, window);
        QFETCH(bool, carbon);
        QFETCH(int, ageSeconds);
        QFETCH(bool, requested);
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        const XMPP::Jid room(QStringLiteral("lounge@conference.example.org"));
        // Holds whichever window the row asks for and deletes it at the end of the case. It stays
        // null for the rows without a window, and the comparison of the prompt's parent relies on
        // that.
        std::unique_ptr<QWidget> registered;
        if (window == QLatin1String("join"))
            registered.reset(new RoomJoinStandIn);
        else if (window == QLatin1String("room"))
            registered.reset(new RoomWindowStandIn);
        if (registered)
            alice->trackDialog(registered.get(), room);
        // A chat window registers itself, under the JID it is opened for.
        if (window == QLatin1String("chat"))
            registered.reset(KivChatDlg::create(room, alice, nullptr));
        // One captured signal. The values are copies, because the case reads them after the signal
        // has returned.
        struct Request {
            XMPP::Jid room;
            XMPP::Message challenge;
            // The window the prompt shows over, and the join dialog it would cancel, as
            // the windows above find them when the request comes.
            QWidget *parent;
            QWidget *joinDialog;
        };
        QList<Request> captchas;
        connect(alice->incomingMessages(), &IncomingMessages::captchaRequested, this,
            [&captchas, alice](const XMPP::Jid &from, const XMPP::Message &challenge) {
                // Filled in by promptWindow() when the window found is a join dialog. It starts as
                // null so that the other rows have something definite to compare with.
                QWidget *joinDialog = nullptr;
                QWidget *parent = CaptchaWatcher::promptWindow(alice, from, &joinDialog);
                captchas.append({ from, challenge, parent, joinDialog });
            });

        XMPP::XData form;
        // The form type marks the message as a captcha challenge. The hidden fields repeat the
        // message's id and the room's JID, and the text field is the one left for the answer.
        form.setRegistrationFormType(QStringLiteral("urn:xmpp:captcha"));
        XMPP::XData::Field id;
        id.setType(XMPP::XData::Field::Hidden);
        id.setVar(QStringLiteral("challenge"));
        id.setValue({ QStringLiteral("c-1") });
        XMPP::XData::Field from;
        from.setType(XMPP::XData::Field::Hidden);
        from.setVar(QStringLiteral("from"));
        from.setValue({ room.full() });
        XMPP::XData::Field answer;
        answer.setType(XMPP::XData::Field::TextSingle);
        answer.setVar(QStringLiteral("ocr"));
        form.setFields({ id, from, answer });
        XMPP::Message challenge(alice->jid());
        challenge.setFrom(room);
        challenge.setId(QStringLiteral("c-1"));
        challenge.setBody(QStringLiteral("Prove you are human"));
        challenge.setForm(form);
        // Both settings belong together: the old time stamp gives the age, and the spooled mark
        // says that the message was stored before it was delivered.
        if (ageSeconds > 0) {
            challenge.setTimeStamp(QDateTime::currentDateTime().addSecs(-ageSeconds), true);
            challenge.setSpooled(true);
        }
        XMPP::Message incoming = challenge;
        // The outer message comes from alice's own bare JID, as
        // carbonsFromOthersAndOfRoomsAreDropped() shows a carbon must. So the copy is recognised
        // as one and is not turned down for its sender.
        if (carbon) {
            XMPP::Message outer(alice->jid());
            outer.setFrom(XMPP::Jid(alice->jid().bare()));
            XMPP::Forwarding forward;
            forward.setType(XMPP::Forwarding::CarbonSent);
            forward.setMessage(challenge);
            outer.setForwarded(forward);
            incoming = outer;
        }
        emit alice->client()->messageReceived(incoming);

        // The signal was emitted directly, so the request has been made, or not, by the time this
        // line runs.
        QCOMPARE(captchas.count(), requested ? 1 : 0);
        // A stale challenge is an ordinary message; a fresh one or its carbon leaves none.
        QCOMPARE(alice->eventQueue()->count(), ageSeconds > 0 ? 1 : 0);
        if (requested) {
            const Request &request = captchas.first();
            QCOMPARE(request.room, room);
            // In the row without a window this compares null with null: the prompt is still
            // requested, only with no parent to show it over.
            QCOMPARE(request.parent, registered.get());
            QCOMPARE(request.joinDialog,
                window == QLatin1String("join") ? registered.get() : static_cast<QWidget *>(nullptr));
            QCOMPARE(request.challenge.body(), QStringLiteral("Prove you are human"));
        }
    }

    // A whisper comes from the room's JID with the occupant as its resource, and that JID is not
    // in the roster. It passes the filter only when the room is open and rooms are exempt from it;
    // either condition alone is not enough.
    void roomPrivateMessagesPassTheStrangerFilter_data()
    {
        QTest::addColumn<bool>("roomWindow");
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("room open") << true << true << true;
        QTest::newRow("room open, no exclusion") << true << false << false;
        QTest::newRow("no room") << false << true << false;
    }

    void roomPrivateMessagesPassTheStrangerFilter()
    {
        QFETCH(bool, roomWindow);
        QFETCH(bool, exclude);
        QFETCH(bool, accepted);
        KivAccount *alice = loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), true);
        options->setOption(QStringLiteral("options.messages.exclude-muc-from-ignore"), exclude);
        RoomWindowStandIn roomDialog;
        const XMPP::Jid room(QStringLiteral("lounge@conference.example.org"));
        // Registering the window under the room's bare JID is what makes the sender count as an
        // occupant of an open room.
        if (roomWindow)
            alice->trackDialog(&roomDialog, room);
        XMPP::Message whisper(alice->jid());
        whisper.setFrom(room.withResource(QStringLiteral("carol")));
        whisper.setType(XMPP::Message::Chat);
        whisper.setBody(QStringLiteral("psst"));
        emit alice->client()->messageReceived(whisper);
        // The message has been handled inside emit, so the options may be put back before the
        // queue is looked at.
        options->resetOption(QStringLiteral("options.messages.ignore-non-roster-contacts"));
        options->resetOption(QStringLiteral("options.messages.exclude-muc-from-ignore"));
        QCOMPARE(alice->eventQueue()->count(), accepted ? 1 : 0);
    }

    // The message is sent as a normal one, so a chat type in the queue can only come from the
    // "current-open" setting. That needs a window that is visible and fits the sender: opened
    // without a resource it fits any, opened for "desk" it fits this sender, and opened for
    // "phone" it does not.
    void currentOpenFollowsTheChatWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("windowResource");
        QTest::addColumn<int>("type");
        QTest::newRow("shown") << "shown" << QString() << int(XMPP::Message::Chat);
        QTest::newRow("shown, same resource") << "shown"
                                              << "desk" << int(XMPP::Message::Chat);
        QTest::newRow("shown, other resource") << "shown"
                                               << "phone" << int(XMPP::Message::Normal);
        QTest::newRow("hidden") << "hidden" << QString() << int(XMPP::Message::Normal);
        QTest::newRow("none") << QString() << QString() << int(XMPP::Message::Normal);
    }

    void currentOpenFollowsTheChatWindow()
    {
        QFETCH(QString, window);
        QFETCH(QString, windowResource);
        QFETCH(int, type);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        // A window that keeps the resource it was opened for, not one that follows Bob's.
        KivOptions::instance()->setOption(
            QStringLiteral("options.ui.chat.default-jid-mode"), QStringLiteral("barejid"));
        std::unique_ptr<ChatDlg> chat;
        if (!window.isEmpty()) {
            // An empty resource leaves the bare JID, so the plain "shown" row opens the window for
            // the contact as a whole.
            chat.reset(KivChatDlg::create(XMPP::Jid(bob->jid().bare()).withResource(windowResource), alice, nullptr));
            // A precondition of the rows with a resource: a window that followed bob to his
            // current resource would fit the "phone" row as well.
            QVERIFY(!chat->followsContactResource());
            if (window == QLatin1String("shown"))
                chat->show();
        }
        // Set only after the window exists and right before the message, so it affects nothing but
        // the message under test.
        KivOptions::instance()->setOption(
            QStringLiteral("options.messages.force-incoming-message-type"), QStringLiteral("current-open"));
        XMPP::Message message(alice->jid());
        message.setFrom(XMPP::Jid(bob->jid().bare()).withResource(QStringLiteral("desk")));
        message.setType(XMPP::Message::Normal);
        message.setBody(QStringLiteral("which kind?"));
        emit alice->client()->messageReceived(message);
        KivOptions::instance()->resetOption(QStringLiteral("options.messages.force-incoming-message-type"));
        KivOptions::instance()->resetOption(QStringLiteral("options.ui.chat.default-jid-mode"));
        // What the window does not take now waits in the queue.
        QCOMPARE(alice->eventQueue()->count(), 1);
        const auto *event = qobject_cast<MessageEvent *>(alice->eventQueue()->peekNext().data());
        QVERIFY(event);
        QCOMPARE(int(event->message().type()), type);
    }

    // The account only asks for the dialog and describes what it should offer; the receiver of the
    // signal creates it. The first request is an open one with the lists to choose from, the
    // second names a contact, a nick and a group in advance.
    void addContactDialogOffersTransportsAndGroups()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        // A JID without a node. This entry is the one expected in the list of transports, while
        // bob, who has a node, is not offered there.
        const XMPP::Jid gateway(QStringLiteral("icq.") + server->domain());
        QVERIFY(inRoster(alice, gateway, QStringLiteral("ICQ"), { QStringLiteral("Services") }));
        QVERIFY(inRoster(alice, XMPP::Jid(bob->jid().bare()), QStringLiteral("Bob"),
            { QStringLiteral("Friends"), QStringLiteral("Services") }));
        // Makes the dialog the account asks for and wires it as the program's windows do.
        QList<KivAccount::AddContactDialogRequest> requests;
        QPointer<AddContactStandIn> dialog;
        connect(alice, &KivAccount::addContactWanted, this, [&](const AddContactDialogRequest &request) {
            requests.append(request);
            dialog = new AddContactStandIn;
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dialog, &AddContactStandIn::add, alice, &KivAccount::dj_add);
            dialog->show();
        });

        alice->openAddContactDialog();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().jid.isEmpty());
        // Transport JIDs and names are two parallel lists, so the entry at one index in the first
        // belongs to the same index in the second.
        QCOMPARE(requests.first().transports, QStringList { gateway.full() });
        QCOMPARE(requests.first().transportNames, QStringList { QStringLiteral("ICQ") });
        // The gateway and bob are both in Services, yet the group is listed once.
        QCOMPARE(requests.first().groups, (QStringList { QStringLiteral("Services"), QStringLiteral("Friends") }));
        QVERIFY(dialog && dialog->isVisible());

        // What the user adds in the dialog goes to the server.
        const XMPP::Jid dave(QStringLiteral("dave@") + server->domain());
        // Takes the user's part: the signal runs through the connection made above into dj_add(),
        // and the contact counts as added once the server's push has put it into the roster.
        emit dialog->add(dave, QStringLiteral("Dave"), { QStringLiteral("Friends") }, false);
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(dave) && alice->find(dave)->inList(), 10000);
        QCOMPARE(alice->find(dave)->name(), QStringLiteral("Dave"));
        dialog->close();

        alice->openAddContactDialog(dave, QStringLiteral("D."), QStringLiteral("Work"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.last().jid, dave);
        QCOMPARE(requests.last().nick, QStringLiteral("D."));
        QCOMPARE(requests.last().group, QStringLiteral("Work"));
        // The lambda refers to local variables of this function, so it must be disconnected before
        // they go out of scope.
        disconnect(alice, &KivAccount::addContactWanted, this, nullptr);
        // The pointer becomes null by itself if the dialog has already been deleted, and deleting
        // null does nothing.
        delete dialog.data();
    }

    // The nickname comes before the full name, even if the card lists the full name first. A card
    // with neither leaves the name the contact has.
    void contactsAreRenamedFromTheirVCard_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nickname wins") << "<FN>Robert Builder</FN><NICKNAME>Bobbie</NICKNAME>"
                                       << "Bobbie";
        QTest::newRow("full name") << "<FN>Robert Builder</FN>"
                                   << "Robert Builder";
        QTest::newRow("neither") << "<URL>https://example.org/</URL>"
                                 << "Bob";
    }

    void contactsAreRenamedFromTheirVCard()
    {
        QFETCH(QString, card);
        QFETCH(QString, expected);
        // The subscription brings the contact in without a name, and the card fetch that
        // such a push starts on its own could name it before "Bob" is given, adding a
        // set of its own. Only the rename asked for here fetches.
        KivOptions::instance()->setOption(QStringLiteral("options.contactlist.resolve-nicks-on-contact-add"), false);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        // The server shows a card to those who see its owner's presence.
        QVERIFY(KivoraTest::subscribePresence(alice, bob));
        QDomDocument doc;
        QVERIFY(doc.setContent(QStringLiteral("<vCard xmlns='vcard-temp'>%1</vCard>").arg(card)));
        auto *publish = new XMPP::JT_VCard(bob->client()->rootTask());
        // Attached before the task starts, so its end cannot be missed. The card has to be on the
        // server before alice asks for it, or she would get an empty one.
        QSignalSpy published(publish, &XMPP::Task::finished);
        publish->set(XMPP::Jid(bob->jid().bare()), XMPP::VCard::fromXml(doc.documentElement()));
        publish->go(true);
        QVERIFY(published.wait(10000));
        const XMPP::Jid contact(bob->jid().bare());
        // Gives the contact a known name to start from. In the row with neither name the card must
        // leave exactly this one standing.
        QVERIFY(inRoster(alice, contact, QStringLiteral("Bob"), {}));

        alice->renameContactFromVCard(contact);
        // The card is fetched from the server: wait for its answer, then for the rename.
        QVERIFY(KivoraTest::waitUntil(
            [alice] { return !incomingOf(alice).filter(QStringLiteral("vcard-temp")).isEmpty(); }, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(alice->find(contact)->name(), expected, 10000);
        // Once the push for the marker is back, the server has handled the sets sent before it, so
        // a rename can no longer be on its way.
        QVERIFY(rosterMarker(alice, contact));
        // The rename's roster set reaches the ring when the stream writes it, after the
        // name changed. The ring keeps the last lines only, so the sets are told apart by
        // the name they carry rather than counted from before.
        const auto setsNaming = [alice, contact](const QString &name) {
            return rosterSetsFor(alice, contact).filter(QStringLiteral("name=\"%1\"").arg(name)).size();
        };
        if (expected == QLatin1String("Bob")) {
            // Nothing renames: no set names the contact otherwise.
            QTRY_COMPARE_WITH_TIMEOUT(
                rosterSetsFor(alice, contact).filter(QStringLiteral(">marker<")).size(), 1, 10000);
            // The lookahead includes the closing quote: name="Bob" is let through, while a longer
            // name such as Bobbie would match and make the check fail.
            QVERIFY(
                rosterSetsFor(alice, contact).filter(QRegularExpression(QStringLiteral("name=\"(?!Bob\")"))).isEmpty());
        } else {
            // One set renames; the marker's set comes after it with the new name.
            QTRY_COMPARE_WITH_TIMEOUT(setsNaming(expected), 2, 10000);
            QCOMPARE(rosterSetsFor(alice, contact).filter(QStringLiteral(">marker<")).size(), 1);
        }
    }

    void renamingSetsTheRosterName_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("sent");
        QTest::newRow("new name") << "Bobby"
                                  << "Bobby" << true;
        // The text in brackets is a placeholder. The contact's JID is not known before its user is
        // created, so the test function puts it in.
        QTest::newRow("own JID clears the name") << "<jid>" << QString() << true;
        QTest::newRow("same name") << "Bob"
                                   << "Bob" << false;
    }

    void renamingSetsTheRosterName()
    {
        QFETCH(QString, newName);
        QFETCH(QString, expected);
        QFETCH(bool, sent);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        const XMPP::Jid contact(bob->jid().bare());
        QVERIFY(inRoster(alice, contact, QStringLiteral("Bob"), { QStringLiteral("Friends") }));
        // inRoster() has already sent a set for this contact. The number is also the index of the
        // next one, which is how the rename is picked out below.
        const int before = rosterSetsFor(alice, contact).size();
        // The signal is overloaded, so the variant with a JID has to be named.
        QSignalSpy updates(alice, qOverload<const XMPP::Jid &>(&KivAccount::updateContact));

        alice->dj_rename(contact, newName == QLatin1String("<jid>") ? contact.full() : newName);
        // The contact list follows at once, before the server answers.
        QCOMPARE(alice->find(contact)->name(), expected);
        // Renaming to the name the contact already has must not announce a change, and no set is
        // sent for it either.
        QCOMPARE(updates.isEmpty(), !sent);
        QVERIFY(rosterMarker(alice, contact));
        const QStringList sets = rosterSetsFor(alice, contact);
        // The marker accounts for one set in each row; the second is the rename itself.
        QCOMPARE(sets.size() - before, sent ? 2 : 1);
        if (sent) {
            const QString set = sets.at(before);
            // Clearing the name leaves the attribute out of the set.
            QCOMPARE(set.contains(QLatin1String("name=")), !expected.isEmpty());
            // A roster set replaces the whole entry on the server, so a rename sent without its
            // groups would take the contact out of Friends.
            QVERIFY2(set.contains(QLatin1String(">Friends<")), qPrintable(set));
        }
        // Checked again after the pushes have come in, so that an answer of the server does not
        // bring the old name back.
        QTRY_COMPARE_WITH_TIMEOUT(alice->find(contact)->name(), expected, 10000);
    }

    // The first contact is in the renamed group and one other, the second in the renamed group
    // only, and the third in neither. That shows who gets a set and that groups not concerned are
    // kept.
    void groupChangesSendOneSetPerChangedContact()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        const XMPP::Jid first(bob->jid().bare());
        const XMPP::Jid second(QStringLiteral("carol@") + server->domain());
        const XMPP::Jid third(QStringLiteral("dave@") + server->domain());
        QVERIFY(inRoster(alice, first, QStringLiteral("B"), { QStringLiteral("Work"), QStringLiteral("Friends") }));
        QVERIFY(inRoster(alice, second, QStringLiteral("C"), { QStringLiteral("Work") }));
        QVERIFY(inRoster(alice, third, QStringLiteral("D"), { QStringLiteral("Family") }));
        const int firstBefore = rosterSetsFor(alice, first).size();
        const int thirdBefore = rosterSetsFor(alice, third).size();

        // The same groups in another order, and a group the contact is already in, change nothing.
        alice->actionGroupsSet(first, { QStringLiteral("Friends"), QStringLiteral("Work") });
        alice->rosterActions()->changeGroup(first, QStringLiteral("Work"), true);
        alice->rosterActions()->changeGroup(first, QStringLiteral("Family"), false);
        // The only call here that changes something. It touches the first and second contact,
        // since the third is not in Work.
        alice->rosterActions()->renameGroup(QStringLiteral("Work"), QStringLiteral("Office"));
        // The renamed group stands behind the one that was left alone, although Work was first
        // when the contact was added.
        QCOMPARE(alice->find(first)->groups(), QStringList({ QStringLiteral("Friends"), QStringLiteral("Office") }));
        QCOMPARE(alice->find(second)->groups(), QStringList({ QStringLiteral("Office") }));
        QVERIFY(rosterMarker(alice, first));
        QVERIFY(rosterMarker(alice, third));
        // Two sets are the group's rename and the marker; the three calls before the rename added
        // none. For the third contact the marker alone is counted.
        QCOMPARE(rosterSetsFor(alice, first).size() - firstBefore, 2);
        QCOMPARE(rosterSetsFor(alice, third).size() - thirdBefore, 1);
        // This contact gets no marker, so its last set is the one from the rename.
        QVERIFY(rosterSetsFor(alice, second).last().contains(QLatin1String(">Office<")));
        // The server took it: its push came before the markers' answers.
        QVERIFY(!incomingOf(alice)
                     .filter(QStringLiteral("jabber:iq:roster"))
                     .filter(QStringLiteral("jid=\"%1\"").arg(second.bare()))
                     .filter(QStringLiteral(">Office<"))
                     .isEmpty());
    }

    // The two removals take different ways. A contact known only from a message is dropped at
    // once, together with its waiting events; one in the roster goes when the server confirms it.
    void removingAMessageOnlyContactStaysLocal()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        // The message is what creates the entry: bob is a fresh user without any subscription, so
        // alice knows him from it alone.
        QVERIFY(sendMarker(bob, alice, QStringLiteral("hello stranger")));
        const XMPP::Jid stranger = alice->eventQueue()->peekNext()->jid();
        QVERIFY(alice->find(stranger));
        QVERIFY(!alice->find(stranger)->inList());
        QSignalSpy removed(alice, &KivAccount::removeContact);

        alice->dj_remove(stranger);
        // Compared without a wait, because no answer from the server is involved.
        QVERIFY(!alice->find(stranger));
        QVERIFY(alice->eventQueue()->isEmpty());
        QCOMPARE(removed.count(), 1);
        // A roster contact is removed on the server; the stranger was never there.
        const XMPP::Jid friendJid(QStringLiteral("erin@") + server->domain());
        QVERIFY(inRoster(alice, friendJid, QStringLiteral("E"), {}));
        alice->dj_remove(friendJid);
        QTRY_VERIFY_WITH_TIMEOUT(!alice->find(friendJid), 10000);
        const QStringList removes = outgoingOf(alice).filter(QStringLiteral("subscription=\"remove\""));
        // One removal for two calls: the one for the stranger sent nothing.
        QCOMPARE(removes.size(), 1);
        QVERIFY(removes.first().contains(friendJid.bare()));
    }

    // A message that names another original sender is credited to that sender only if it comes
    // from the account's own JID. From someone else the claim is ignored and the event stays under
    // the one who really sent it.
    void ownForwardsAreReattributedAndMarked_data()
    {
        QTest::addColumn<bool>("fromOwnJid");
        QTest::newRow("another own resource") << true;
        QTest::newRow("someone else") << false;
    }

    void ownForwardsAreReattributedAndMarked()
    {
        QFETCH(bool, fromOwnJid);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        KivAccount *sender = bob;
        if (fromOwnJid) {
            // A second login of the same user. It needs an id of its own, since the queue file is
            // named after it, and a resource of its own, since the server tells the sessions apart
            // by it.
            UserAccount phone = record(alice->jid().node());
            phone.id += QStringLiteral("-phone");
            phone.resource = QStringLiteral("phone");
            sender = new KivAccount(phone, contactList);
            sender->setStatus(XMPP::Status(XMPP::Status::Online));
            QVERIFY(KivoraTest::waitUntil([sender] { return sender->isAvailable(); }, 20000));
        }
        const XMPP::Jid original(QStringLiteral("dave@example.org/x"));
        // In the addresses element, ofrom names the original sender and oto the original
        // recipient, while the stanza itself bears the JID of whoever relays it.
        sender->client()->send(
            QStringLiteral("<message type='normal' to='%1/desk'><body>passed on</body>"
                           "<addresses xmlns='http://jabber.org/protocol/address'>"
                           "<address type='ofrom' jid='%2'/><address type='oto' jid='%1/desk'/></addresses>"
                           "</message>")
                .arg(alice->jid().bare(), original.full()));
        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peekNext();
        const XMPP::Message message = static_cast<MessageEvent *>(event.data())->message();
        // The comparison ignores the resource and is true only for the own relay; in the other row
        // the event has to remain bob's.
        QCOMPARE(event->from().compare(original, false), fromOwnJid);
        QCOMPARE(message.forwarded().type() == XMPP::Forwarding::Forwarded, fromOwnJid);
        if (fromOwnJid) {
            // The relaying stanza stays visible as the forward's wrapper, also in the queue file.
            QVERIFY(message.forwarded().message().from().compare(alice->jid(), false));
            // Saves right away instead of waiting for the delayed write, so that the file can be
            // read on the next lines.
            alice->eventQueue()->save();
            QFile file(EventQueue::fileNameFor(alice->id()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("urn:xmpp:forward:0"));
        }
    }

    // The account is built here and not through loggedIn(), so that the spy is attached before the
    // stream exists and sees the layer come up.
    void securityLayerFollowsTheStream()
    {
        auto *account = new KivAccount(record(QStringLiteral("alice")), contactList);
        QSignalSpy changes(account, &KivAccount::securityLayerChanged);
        QVERIFY(!account->securityLayerActive());
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        QTRY_VERIFY_WITH_TIMEOUT(account->isAvailable(), 20000);
        QVERIFY(account->securityLayerActive());
        account->setStatus(XMPP::Status(XMPP::Status::Offline));
        QTRY_VERIFY_WITH_TIMEOUT(!account->securityLayerActive(), 10000);
        // Exactly one change in each direction: steps in between, such as the negotiation, must
        // not be announced.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    // An item is kept only if following it would change something: adding someone unknown, or
    // deleting a known contact from a group it is in. The placeholder stands for bob's JID, which
    // is not known before the user is created.
    void rosterExchangesKeepWhatWouldChangeTheRoster_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("new contact") << "<item action='add' jid='zoe@example.org'/><item action='add' jid='%1'/>"
                                     << QStringList { QStringLiteral("zoe@example.org") };
        QTest::newRow("known contact") << "<item action='add' jid='%1'/>" << QStringList();
        QTest::newRow("delete from its group")
            << "<item action='delete' jid='%1'><group>Friends</group></item>" << QStringList { QStringLiteral("%1") };
        QTest::newRow("delete from another group")
            << "<item action='delete' jid='%1'><group>Work</group></item>" << QStringList();
        QTest::newRow("delete a stranger") << "<item action='delete' jid='zoe@example.org'/>" << QStringList();
    }

    void rosterExchangesKeepWhatWouldChangeTheRoster()
    {
        QFETCH(QString, items);
        QFETCH(QStringList, kept);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        const QString known = bob->jid().bare();
        // Suggestions count only from a contact whose presence alice receives.
        QVERIFY(KivoraTest::subscribePresence(alice, bob));
        QVERIFY(inRoster(alice, XMPP::Jid(known), QStringLiteral("Bob"), { QStringLiteral("Friends") }));
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        // The placeholder inside the items is filled in first. The outer call then replaces its
        // two markers in one pass, so the inserted text is not searched again.
        bob->client()->send(QStringLiteral("<message to='%1/desk'><x xmlns='http://jabber.org/protocol/rosterx'>%2"
                                           "</x></message>")
                                .arg(alice->jid().bare(), items.arg(known)));
        // An offer with nothing left in it queues no event, so the marker is what tells that it
        // has been handled.
        QVERIFY(sendMarker(bob, alice, QStringLiteral("after the offer")));
        QStringList queued;
        for (const auto &pair : alice->eventQueue()->eventsFor(XMPP::Jid(known), false)) {
            // The marker is filed under the same sender, and the cast gives null for it, so only
            // the offered items are collected.
            if (const auto *exchange = qobject_cast<RosterExchangeEvent *>(pair.second.data())) {
                for (const XMPP::RosterExchangeItem &item : exchange->rosterExchangeItems())
                    queued.append(item.jid().bare());
            }
        }
        // Changes the local copy that QFETCH made; the row itself keeps its placeholder.
        for (QString &jid : kept)
            jid = jid.arg(known);
        QCOMPARE(queued, kept);
        int systemSounds = 0;
        // Counted by kind, since the marker message may play a sound of its own.
        for (const QList<QVariant> &sound : std::as_const(sounds))
            systemSounds += sound.at(0).value<SoundKind>() == SoundKind::SystemMessage ? 1 : 0;
        // The offer's sound only when something is offered.
        QCOMPARE(systemSounds, kept.isEmpty() ? 0 : 1);
    }

    void formAnswersGoStraightToThePeer()
    {
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        XMPP::XData form;
        form.setType(XMPP::XData::Submit);
        XMPP::XData::Field field;
        field.setVar(QStringLiteral("secret-answer"));
        field.setValue({ QStringLiteral("42") });
        form.setFields({ field });
        // The thread is passed on so that the peer can match the answer to the conversation the
        // form came from.
        alice->dj_formSubmit(form, QStringLiteral("thread-7"), XMPP::Jid(bob->jid().bare() + QStringLiteral("/desk")));
        QTRY_VERIFY_WITH_TIMEOUT(!incomingOf(bob).filter(QStringLiteral("secret-answer")).isEmpty(), 10000);
        const QString arrived = incomingOf(bob).filter(QStringLiteral("secret-answer")).first();
        QVERIFY2(arrived.contains(QLatin1String("jabber:x:data")) && arrived.contains(QLatin1String("thread-7"))
                && arrived.contains(QLatin1String("submit")),
            qPrintable(arrived));
        // Sent as it is, past history.
        QVERIFY(history.isEmpty());
    }

    // A carbon counts only when it comes from the account's own bare JID. Taken from anyone else,
    // it would let the sender put words into the mouth of a third person.
    void carbonsFromOthersAndOfRoomsAreDropped_data()
    {
        QTest::addColumn<bool>("ownSender");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("taken");
        QTest::newRow("own bare JID") << true << int(XMPP::Message::Chat) << true;
        QTest::newRow("someone else") << false << int(XMPP::Message::Chat) << false;
        // Room messages reach the room window from the room, never as copies.
        QTest::newRow("room message") << true << int(XMPP::Message::Groupchat) << false;
    }

    void carbonsFromOthersAndOfRoomsAreDropped()
    {
        QFETCH(bool, ownSender);
        QFETCH(int, type);
        QFETCH(bool, taken);
        const auto accounts = freshPair();
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        XMPP::Message inner(alice->jid());
        inner.setFrom(XMPP::Jid(QStringLiteral("mallory@example.org/x")));
        inner.setType(type);
        inner.setBody(QStringLiteral("copied"));
        XMPP::Message carbon(alice->jid());
        carbon.setFrom(ownSender ? XMPP::Jid(alice->jid().bare()) : XMPP::Jid(bob->jid().bare()));
        XMPP::Forwarding forward;
        forward.setType(XMPP::Forwarding::CarbonReceived);
        forward.setMessage(inner);
        carbon.setForwarded(forward);
        // Handed to the account directly, so the result is there at once and no server has a say
        // in what arrives.
        alice->acceptIncomingMessage(carbon);
        QCOMPARE(alice->eventQueue()->count(), taken ? 1 : 0);
        // A dropped carbon does not reach the plug-ins either, so it is turned down before they
        // are asked.
        QCOMPARE(hooks.incoming.contains(QStringLiteral("copied")), taken);
    }

    // Forwarding empties the queue, but a carbon is not sent on: other resources of the account
    // get their own copies from the server.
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
        // Queued directly, as the case is about what leaves the queue and not about how the
        // messages got into it.
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(plain, alice)));
        alice->eventQueue()->enqueue(KivEvent::Ptr(new MessageEvent(carbon, alice)));

        const XMPP::Jid other(alice->jid().bare() + QStringLiteral("/phone"));
        // The number counts the events taken out of the queue, the carbon included, and not the
        // stanzas sent.
        QCOMPARE(alice->forwardPendingEvents(other), 2);
        QVERIFY(alice->eventQueue()->isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!outgoingOf(alice).filter(QStringLiteral("plain one")).isEmpty(), 10000);
        const QString sent = outgoingOf(alice).filter(QStringLiteral("plain one")).first();
        // The forward goes out under alice's JID, so the original sender has to travel in the
        // ofrom address for the other resource to credit it.
        QVERIFY2(sent.contains(QLatin1String("ofrom")) && sent.contains(QLatin1String("dave@example.org")),
            qPrintable(sent));
        QVERIFY(outgoingOf(alice).filter(QStringLiteral("carbon one")).isEmpty());
    }
};

KIVORA_TEST(MessagesServerTest)
#include "tst_messages_server.moc"
