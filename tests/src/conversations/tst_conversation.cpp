/*
 * Drives Conversation from both ends and checks its timeline, its signals and what it hands to the
 * account. Drafts go in through send and come out as messages kept by StandInHost; stanzas written
 * as XML go in through receive; history is asked of ScriptedHistory, which answers when a test
 * tells it to. Encrypted sends and history loads finish in a later call, so those tests have a
 * request step, a check in between and a finishing step. Signal spies are set up just before the
 * step they count, which keeps the preparation out of the numbers.
 */
#include "testregistry.h"

#include "chatstatesender.h"
#include "conversation.h"
#include "conversations.h"
#include "conversationview.h"
#include "edb.h"
#include "historyevent.h"
#include "historystore.h"
#include "standinhost.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// childOf looks elements up by namespace and name, so these have to match the wire exactly. A
// misspelt one would find nothing, and the checks that expect an element to be absent would then
// pass for the wrong reason.
const QString receiptsNS = QStringLiteral("urn:xmpp:receipts");
const QString correctionNS = QStringLiteral("urn:xmpp:message-correct:0");
const QString chatStatesNS = QStringLiteral("http://jabber.org/protocol/chatstates");
const QString eventsNS = QStringLiteral("jabber:x:event");

// A history store that answers when the test says so, or never.
class ScriptedHistory : public EDB {
public:
    // The arguments of one get call that the tests compare. The address is kept as its full text,
    // so a test can tell whether a resource was asked for, and the direction as the plain int that
    // the interface passes.
    struct Request {
        QString accountId;
        QString jid;
        int direction;
        int start;
        int count;
    };

    // Read from a plain member so that a test can choose what the store claims to support. The
    // test that does so sets it before it builds the HistoryStore on top.
    int featureFlags() const override { return flags; }
    // This and the other overrides that answer with nothing or zero only make the class complete;
    // the tests here read history through get alone.
    QList<ContactEntry> contactList(const QString &, ContactType) override { return {}; }
    quint64 eventCount(const QString &, const XMPP::Jid &) override { return 0; }
    QString storageValue(const QString &) override { return QString(); }
    void setStorageValue(const QString &, const QString &) override { }
    // Notes the request and returns a fresh id without delivering anything, which leaves the
    // caller waiting as with a slow store. The id is kept in lastRequest for answer, so with two
    // requests open only the later one can be answered.
    int get(
        const QString &accountId, const XMPP::Jid &jid, const QDateTime &, int direction, int start, int count) override
    {
        requests.append({ accountId, jid.full(), direction, start, count });
        lastRequest = nextRequestId();
        return lastRequest;
    }
    int append(const QString &, const XMPP::Jid &, const KivEvent::Ptr &, ContactType) override { return 0; }
    int find(const QString &, const QString &, const XMPP::Jid &, const QDateTime &, int) override { return 0; }
    int erase(const QString &, const XMPP::Jid &) override { return 0; }

    // The answer, the latest message first, as a store gives it.
    void answer(const QList<QPair<QString, bool>> &newestFirst)
    {
        HistoryResult result;
        // Sender and recipient are the same for each item, even for the user's own messages; the
        // local flag alone says whose it is. The id is made from the text, so "two" gets the id
        // h-two, which lets a test send the same message live and have it recognised in the
        // history.
        for (const auto &[text, local] : newestFirst) {
            XMPP::Message m(XMPP::Jid(QStringLiteral("alice@example.org")));
            m.setFrom(XMPP::Jid(QStringLiteral("bob@example.org/phone")));
            m.setType(XMPP::Message::Chat);
            m.setBody(text);
            m.setId(QStringLiteral("h-") + text);
            result.append(HistoryItem::Ptr::create(text, HistoryEvent::message(m, nullptr, local)));
        }
        // The result goes out under the id that get returned last, which is how the waiting side
        // matches it to its request. A test has to load history before it calls answer.
        deliverResult(lastRequest, result);
    }

    int flags = AccountsKeptApart | OccupantContacts;
    QList<Request> requests;
    int lastRequest = 0;
};

// Reduces timeline entries to their display texts in the order given, so one comparison covers the
// number of entries, their order and their content.
QStringList bodiesOf(const QList<ConversationMessage> &entries)
{
    QStringList bodies;
    for (const ConversationMessage &entry : entries)
        bodies.append(entry.message.displayMessage().body());
    return bodies;
}

} // namespace

// A conversation without a server or a window: stanzas in, signals and timeline out;
// drafts in, the stanzas the account sends and what became of them.
class ConversationTest : public QObject {
    Q_OBJECT

private:
    // The conversation is a child of the test object, which deletes it, so tests can hold the bare
    // pointer. Because the peer starts as active, a first send also produces a chat state notice;
    // tests that count messages have to allow for it, reset the state or switch the option off.
    Conversation *conversationWith(const XMPP::Jid &jid, HistoryStore *history = nullptr)
    {
        auto *conversation = new Conversation(jid, false, host.get(), history, &host->settings, this);
        // The peer takes chat states, as after its first message.
        conversation->resetContactState(XMPP::StateActive);
        return conversation;
    }

    static ChatDraft draftOf(const QString &body)
    {
        ChatDraft draft;
        draft.body = body;
        return draft;
    }

    std::unique_ptr<StandInHost> host;
    const XMPP::Jid bob { QStringLiteral("bob@example.org") };

private slots:
    void init() { host = std::make_unique<StandInHost>(); }

    // The first four columns are what the test sets up, the last three say which elements the
    // stanza must contain. Each is checked for presence and absence, so a request that slips in
    // unasked fails too.
    void sendBuildsTheStanza_data()
    {
        QTest::addColumn<QString>("correction");
        QTest::addColumn<bool>("receiptsOption");
        QTest::addColumn<bool>("statesOption");
        QTest::addColumn<bool>("peerWantsEvents");
        QTest::addColumn<bool>("request");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("composingRequest");
        QTest::newRow("receipt and state") << QString() << true << true << false << true << true << false;
        QTest::newRow("correction") << QStringLiteral("m0") << true << true << false << true << true << false;
        QTest::newRow("no receipts asked") << QString() << false << true << false << false << true << false;
        // The peer asked for composing events, yet the message carries no such request, because
        // the user's own option for composing events is off. The next row has the same peer with
        // the option on, and there the request is present.
        QTest::newRow("no chat states") << QString() << true << false << true << true << false << false;
        QTest::newRow("legacy composing request") << QString() << true << true << true << true << true << true;
    }

    void sendBuildsTheStanza()
    {
        QFETCH(QString, correction);
        QFETCH(bool, receiptsOption);
        QFETCH(bool, statesOption);
        QFETCH(bool, peerWantsEvents);
        host->options.setOption(QStringLiteral("options.ui.notifications.request-receipts"), receiptsOption);
        host->options.setOption(QStringLiteral("options.messages.send-composing-events"), statesOption);
        Conversation *conversation = conversationWith(bob);
        // Set after conversationWith, whose reset of the contact's state comes first, so that the
        // row's wish is the one in force when the draft is sent.
        conversation->setContactWantsEvents(peerWantsEvents);
        ChatDraft draft = draftOf(QStringLiteral("Kivora says hi"));
        draft.correctionId = correction;
        QVERIFY(conversation->send(draft) >= 0);

        // One send can reach the host twice, as an active notice and as the message itself. Only
        // the message is logged, so filtering by the log flag leaves the one stanza to inspect;
        // notices() on the host gives the other half.
        const QList<XMPP::Message> logged = [this] {
            QList<XMPP::Message> found;
            for (const StandInHost::Sent &entry : std::as_const(host->sent)) {
                if (entry.log)
                    found.append(entry.message);
            }
            return found;
        }();
        QCOMPARE(logged.size(), 1);
        QDomDocument doc;
        const QDomElement stanza = stanzaOf(logged.first(), doc);
        QCOMPARE(stanza.tagName(), QStringLiteral("message"));
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("chat"));
        QCOMPARE(stanza.attribute(QStringLiteral("to")), bob.full());
        // The host numbers ids in chatMessage alone, from m1 on. The message is m1 even in rows
        // where a notice went before it, so the notice does not use up a number.
        QCOMPARE(stanza.attribute(QStringLiteral("id")), QStringLiteral("m1"));
        QCOMPARE(childOf(stanza, QStringLiteral("jabber:client"), QStringLiteral("body")).text(),
            QStringLiteral("Kivora says hi"));
        QFETCH(bool, request);
        QCOMPARE(!childOf(stanza, receiptsNS, QStringLiteral("request")).isNull(), request);
        QFETCH(bool, active);
        QCOMPARE(!childOf(stanza, chatStatesNS, QStringLiteral("active")).isNull(), active);
        QFETCH(bool, composingRequest);
        QCOMPARE(!childOf(stanza, eventsNS, QStringLiteral("composing")).isNull(), composingRequest);
        const QDomElement replace = childOf(stanza, correctionNS, QStringLiteral("replace"));
        // Without a correction there is no replace element, and the attribute of a null element is
        // an empty string. The two lines therefore hold for both kinds of row: no element and no
        // id, or an element that names m0.
        QCOMPARE(replace.isNull(), correction.isEmpty());
        QCOMPARE(replace.attribute(QStringLiteral("id")), correction);
    }

    // Files shared with the peer go out with their references and the sharing's text,
    // not the editor's; the rich text goes with a typed message only.
    void sharedFilesAndRichText()
    {
        Conversation *conversation = conversationWith(bob);
        ChatDraft shared;
        shared.sharesFiles = true;
        shared.body = QStringLiteral("kivora.png");
        shared.references.append(XMPP::Reference(XMPP::Reference::Data, QStringLiteral("https://example.org/k.png")));
        conversation->send(shared);
        QDomDocument doc;
        // The first send also puts an active notice into the list, ahead of the message, so the
        // message is taken from the end.
        QDomElement stanza = stanzaOf(host->sent.last().message, doc);
        QCOMPARE(childOf(stanza, QStringLiteral("jabber:client"), QStringLiteral("body")).text(),
            QStringLiteral("kivora.png"));
        QCOMPARE(childOf(stanza, QStringLiteral("urn:xmpp:reference:0"), QStringLiteral("reference"))
                     .attribute(QStringLiteral("uri")),
            QStringLiteral("https://example.org/k.png"));

        QDomDocument rich;
        // The second argument turns on namespace processing. Without it the elements would carry
        // no namespace, and the search for b in the XHTML namespace below would have nothing to
        // find.
        rich.setContent(QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><p><b>bold</b></p></body>"), true);
        ChatDraft typed = draftOf(QStringLiteral("bold"));
        typed.html = XMPP::HTMLElement(rich.documentElement());
        conversation->send(typed);
        stanza = stanzaOf(host->sent.last().message, doc);
        QVERIFY(!childOf(stanza, QStringLiteral("http://www.w3.org/1999/xhtml"), QStringLiteral("b")).isNull());
        // The first draft's reference must not stay behind in the conversation: the typed message
        // that follows it goes out without one.
        QVERIFY(childOf(stanza, QStringLiteral("urn:xmpp:reference:0"), QStringLiteral("reference")).isNull());
    }

    // Before the message, the user is announced active to a peer that takes chat states;
    // the message itself carries the state too.
    void sendAnnouncesTheUserActiveFirst()
    {
        Conversation *conversation = conversationWith(bob);
        conversation->send(draftOf(QStringLiteral("first")));
        // Two entries from one send: first the notice with an empty body and log off, then the
        // text with log on. The order matters to the peer, whose client should see the user as
        // active before the text arrives.
        QCOMPARE(host->sent.size(), 2);
        QVERIFY(!host->sent.at(0).log);
        QVERIFY(host->sent.at(0).message.body().isEmpty());
        QCOMPARE(host->sent.at(0).message.chatState(), XMPP::StateActive);
        QVERIFY(host->sent.at(1).log);
        QCOMPARE(conversation->chatStates()->lastChatState(), XMPP::StateActive);
        // Active already: the next message goes alone.
        conversation->send(draftOf(QStringLiteral("second")));
        // Three in all: the last state is already active, so the second send adds just its message
        // to the two from before.
        QCOMPARE(host->sent.size(), 3);
    }

    // The encryption column is the run id that the host returns from encryptMessage, and -1 means
    // that no run started. The columns shown and settled count messageAdded and sendFinished;
    // settledSent and reason are looked at just where sendFinished came.
    void pendingEntryEndsSentOrFailed_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("encryption");
        // The encryption run that ends, and how; -1 for none.
        QTest::addColumn<int>("finished");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("settled");
        QTest::addColumn<bool>("settledSent");
        QTest::addColumn<QString>("reason");
        // A plain message is shown and sent within send itself, so the caller needs no later news
        // and sendFinished stays silent.
        QTest::newRow("plain, sent at once")
            << false << -1 << -1 << false << int(ConversationMessage::Sent) << 1 << 0 << false << QString();
        QTest::newRow("encrypted, waiting")
            << true << 7 << -1 << false << int(ConversationMessage::Pending) << 0 << 0 << false << QString();
        // The conversation waits for run 7 and hears that run 8 ended well. Nothing may move: the
        // entry stays pending, is not shown and is not settled, because run ids are shared by the
        // account's conversations.
        QTest::newRow("encrypted, another run ends")
            << true << 7 << 8 << true << int(ConversationMessage::Pending) << 0 << 0 << false << QString();
        QTest::newRow("encrypted, sent") << true << 7 << 7 << true << int(ConversationMessage::Sent) << 1 << 1 << true
                                         << QString();
        // A failed run settles the entry without showing it. The text expected with the signal is
        // the first of the two passed to encryptionFinished, not the gpg output.
        QTest::newRow("encrypted, gpg fails") << true << 7 << 7 << false << int(ConversationMessage::Failed) << 0 << 1
                                              << false << QStringLiteral("GnuPG ended with exit code 2");
        // The host refuses at once with -1, so send itself settles the entry as failed and no
        // later call is needed. The entry still exists in the timeline at the index that send
        // returned.
        QTest::newRow("encryption cannot start")
            << true << -1 << -1 << false << int(ConversationMessage::Failed) << 0 << 1 << false << QString();
    }

    void pendingEntryEndsSentOrFailed()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, encryption);
        QFETCH(int, finished);
        QFETCH(bool, success);
        QFETCH(QString, reason);
        // This has to be in place before send, which asks the host to encrypt and keeps the id it
        // gets back to recognise the end of the run.
        host->encryption = encryption;
        Conversation *conversation = conversationWith(bob);
        // Both spies are set before send because some rows settle inside it, such as the one where
        // the encryption cannot start.
        QSignalSpy shown(conversation, &Conversation::messageAdded);
        QSignalSpy settled(conversation, &Conversation::sendFinished);
        ChatDraft draft = draftOf(QStringLiteral("secret"));
        draft.encrypted = encrypted;
        const int index = conversation->send(draft);
        QCOMPARE(index, 0);
        if (encrypted) {
            // The host gets the message for encryption already marked as encrypted and with its
            // protocol named, while its list of sent messages holds no more than the chat state
            // notice. A second entry there would mean that the secret text left in the clear.
            QCOMPARE(host->toEncrypt.size(), 1);
            QVERIFY(host->toEncrypt.first().wasEncrypted());
            QCOMPARE(host->toEncrypt.first().encryptionProtocol(), QStringLiteral("Legacy OpenPGP"));
            // Only the chat state went out as it is.
            QCOMPARE(host->sent.size(), 1);
        }
        if (finished != -1)
            conversation->encryptionFinished(finished, success, reason, QStringLiteral("gpg: no public key"));

        QFETCH(int, state);
        QCOMPARE(int(conversation->timeline().at(index).sendState), state);
        QTEST(int(shown.size()), "shown");
        QTEST(int(settled.size()), "settled");
        if (!settled.isEmpty()) {
            // The signal carries the index that send returned, then success, then the reason, so a
            // listener can find the entry without searching the timeline.
            QCOMPARE(settled.first().at(0).toInt(), index);
            QTEST(settled.first().at(1).toBool(), "settledSent");
            QCOMPARE(settled.first().at(2).toString(), reason);
        }
        // A receipt may come only for what left.
        QVERIFY(conversation->timeline().at(index).awaitingReceipt);
    }

    // Overdue is a matter of time and not of failure: the entry is not overdue right after send,
    // becomes so after 50 ms and stops being so when run 3 ends. An index that names no entry,
    // such as -1, is simply not overdue.
    void anEncryptedSendIsOverdueAfterItsTimeout()
    {
        host->encryption = 3;
        Conversation *conversation = conversationWith(bob);
        conversation->setEncryptedSendTimeout(50);
        ChatDraft draft = draftOf(QStringLiteral("secret"));
        draft.encrypted = true;
        const int index = conversation->send(draft);
        QVERIFY(!conversation->sendOverdue(index));
        // QTRY_VERIFY keeps asking while it runs the event loop, so a slow machine delays the test
        // but does not fail it.
        QTRY_VERIFY(conversation->sendOverdue(index));
        conversation->encryptionFinished(3, true, QString(), QString());
        QVERIFY(!conversation->sendOverdue(index));
        QVERIFY(!conversation->sendOverdue(-1));
    }

    // Each row feeds its stanzas in order and then gives the texts left in the timeline, the count
    // of each signal and the peer's final chat state. A stanza that only refers to another message
    // adds to a count but not to the timeline.
    void stanzasIn_data()
    {
        // The user's message "mine" (id m1) comes first.
        QTest::addColumn<bool>("afterMine");
        QTest::addColumn<QStringList>("stanzas");
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("receipts");
        QTest::addColumn<int>("corrected");
        QTest::addColumn<int>("retracted");
        QTest::addColumn<int>("reactions");
        QTest::addColumn<int>("chatState");

        // The first place takes the id and the second the content. Both are filled in by one arg
        // call, which leaves a percent sign inside the content untouched; two calls in a row could
        // replace something there.
        const QString from = QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/phone' "
                                            "to='alice@example.org/desk' type='chat' id='%1'>%2</message>");
        const auto stanza = [&from](const QString &id, const QString &content) {
            return from.arg(id, content);
        };
        const QString body = QStringLiteral("<body>%1</body>");
        QTest::newRow("a message") << false
                                   << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("hello"))) }
                                   << QStringList { QStringLiteral("hello") } << 1 << 0 << 0 << 0 << 0
                                   << int(XMPP::StateNone);
        QTest::newRow("a message with a chat state")
            << false
            << QStringList { stanza(QStringLiteral("b1"),
                   body.arg(QStringLiteral("hello"))
                       + QStringLiteral("<active xmlns='http://jabber.org/protocol/chatstates'/>")) }
            << QStringList { QStringLiteral("hello") } << 1 << 0 << 0 << 0 << 0 << int(XMPP::StateActive);
        QTest::newRow("typing alone is no message")
            << false
            << QStringList { stanza(
                   QStringLiteral("b1"), QStringLiteral("<composing xmlns='http://jabber.org/protocol/chatstates'/>")) }
            << QStringList() << 0 << 0 << 0 << 0 << 0 << int(XMPP::StateComposing);
        // The older event has the same effect as the chat state in the row before: the peer is
        // composing and nothing is shown. It has no id inside, since it does not answer a given
        // message.
        QTest::newRow("legacy composing event") << false
                                                << QStringList { stanza(QStringLiteral("b1"),
                                                       QStringLiteral("<x xmlns='jabber:x:event'><composing/></x>")) }
                                                << QStringList() << 0 << 0 << 0 << 0 << 0 << int(XMPP::StateComposing);
        // Same id and same text count as one message, so the second arrival adds no entry and no
        // signal.
        QTest::newRow("the same message twice")
            << false
            << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("once"))),
                   stanza(QStringLiteral("b1"), body.arg(QStringLiteral("once"))) }
            << QStringList { QStringLiteral("once") } << 1 << 0 << 0 << 0 << 0 << int(XMPP::StateNone);
        // A correction is an entry of its own and does not overwrite the first: both texts stay in
        // the timeline, messageAdded comes twice and messageCorrected once.
        QTest::newRow("a correction") << false
                                      << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("helo"))),
                                             stanza(QStringLiteral("b2"),
                                                 body.arg(QStringLiteral("hello"))
                                                     + QStringLiteral(
                                                         "<replace xmlns='urn:xmpp:message-correct:0' id='b1'/>")) }
                                      << QStringList { QStringLiteral("helo"), QStringLiteral("hello") } << 2 << 0 << 1
                                      << 0 << 0 << int(XMPP::StateNone);
        const auto withoutId = [](const QString &content) {
            return QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/phone' "
                                  "to='alice@example.org/desk' type='chat'>%1</message>")
                .arg(content);
        };
        const QString replacing = QStringLiteral("<replace xmlns='urn:xmpp:message-correct:0' id='b1'/>");
        // Both corrections name b1 and have no id to tell them apart. Each must still get its own
        // entry, so one message and two corrections give three entries, three messageAdded and two
        // messageCorrected.
        QTest::newRow("corrections without ids of their own")
            << false
            << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("helo"))),
                   withoutId(body.arg(QStringLiteral("hello")) + replacing),
                   withoutId(body.arg(QStringLiteral("hello!")) + replacing) }
            << QStringList { QStringLiteral("helo"), QStringLiteral("hello"), QStringLiteral("hello!") } << 3 << 0 << 2
            << 0 << 0 << int(XMPP::StateNone);
        // Only one still queued is the same message again: two shown are two.
        QTest::newRow("a message without an id twice")
            << false
            << QStringList { withoutId(body.arg(QStringLiteral("twice"))),
                   withoutId(body.arg(QStringLiteral("twice"))) }
            << QStringList { QStringLiteral("twice"), QStringLiteral("twice") } << 2 << 0 << 0 << 0 << 0
            << int(XMPP::StateNone);
        // The id alone does not make a duplicate. "two" under b1 is new and is kept, while the
        // third stanza matches the first in both id and text and is dropped, even though another
        // message with that id came in between.
        QTest::newRow("an id used again for another text")
            << false
            << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("one"))),
                   stanza(QStringLiteral("b1"), body.arg(QStringLiteral("two"))),
                   stanza(QStringLiteral("b1"), body.arg(QStringLiteral("one"))) }
            << QStringList { QStringLiteral("one"), QStringLiteral("two") } << 2 << 0 << 0 << 0 << 0
            << int(XMPP::StateNone);
        // The body is the fallback for clients that do not know retractions, so it must not show
        // up as a message. The retracted entry keeps its place in the timeline.
        QTest::newRow("a retraction of the peer's own")
            << false
            << QStringList { stanza(QStringLiteral("b1"), body.arg(QStringLiteral("oops"))),
                   stanza(QStringLiteral("b2"),
                       body.arg(QStringLiteral("/me retracted a message"))
                           + QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='b1'/>")) }
            << QStringList { QStringLiteral("oops") } << 1 << 0 << 0 << 1 << 0 << int(XMPP::StateNone);
        // The id m1 belongs to the user's message, and a peer may retract only what it sent
        // itself. The stanza has no effect: no signal, and "mine" stays.
        QTest::newRow("a retraction of the user's message")
            << true
            << QStringList { stanza(
                   QStringLiteral("b2"), QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='m1'/>")) }
            << QStringList { QStringLiteral("mine") } << 0 << 0 << 0 << 0 << 0 << int(XMPP::StateNone);
        // The body +1 is again a fallback and adds no entry. Unlike a retraction, a reaction may
        // refer to the other side's message.
        QTest::newRow("a reaction with its fallback")
            << true
            << QStringList { stanza(QStringLiteral("b2"),
                   body.arg(QStringLiteral("+1"))
                       + QStringLiteral("<reactions xmlns='urn:xmpp:reactions:0' id='m1'><reaction>+1</reaction>"
                                        "</reactions>")) }
            << QStringList { QStringLiteral("mine") } << 0 << 0 << 0 << 0 << 1 << int(XMPP::StateNone);
        // The first receipt settles the message, and the second finds nothing waiting, so the
        // signal comes once for the two stanzas.
        QTest::newRow("a receipt, twice")
            << true
            << QStringList { stanza(
                                 QStringLiteral("b2"), QStringLiteral("<received xmlns='urn:xmpp:receipts' id='m1'/>")),
                   stanza(QStringLiteral("b3"), QStringLiteral("<received xmlns='urn:xmpp:receipts' id='m1'/>")) }
            << QStringList { QStringLiteral("mine") } << 0 << 1 << 0 << 0 << 0 << int(XMPP::StateNone);
        QTest::newRow("a receipt for nothing sent")
            << true
            << QStringList { stanza(
                   QStringLiteral("b2"), QStringLiteral("<received xmlns='urn:xmpp:receipts' id='x9'/>")) }
            << QStringList { QStringLiteral("mine") } << 0 << 0 << 0 << 0 << 0 << int(XMPP::StateNone);
    }

    void stanzasIn()
    {
        QFETCH(QStringList, stanzas);
        Conversation *conversation = conversationWith(bob);
        // The helper leaves the peer active. Back at none, the state found at the end can only
        // come from the stanzas.
        conversation->resetContactState(XMPP::StateNone);
        QFETCH(bool, afterMine);
        if (afterMine) {
            // With the option off, the user's message goes out without chat states. It is sent
            // before the spies exist, so "mine" is in the timeline but not in the shown count of
            // these rows.
            host->options.setOption(QStringLiteral("options.messages.send-composing-events"), false);
            conversation->send(draftOf(QStringLiteral("mine")));
        }
        QSignalSpy shown(conversation, &Conversation::messageAdded);
        QSignalSpy receipts(conversation, &Conversation::receiptReceived);
        QSignalSpy corrected(conversation, &Conversation::messageCorrected);
        QSignalSpy retracted(conversation, &Conversation::messageRetracted);
        QSignalSpy reactions(conversation, &Conversation::reactionsReceived);
        for (const QString &xml : std::as_const(stanzas))
            conversation->receive(messageOf(xml));

        QTEST(bodiesOf(conversation->timeline()), "timeline");
        // QTEST compares with the column only if both have the same type, so sizes and enum values
        // are turned into int to match.
        QTEST(int(shown.size()), "shown");
        QTEST(int(receipts.size()), "receipts");
        QTEST(int(corrected.size()), "corrected");
        QTEST(int(retracted.size()), "retracted");
        QTEST(int(reactions.size()), "reactions");
        QTEST(int(conversation->contactChatState()), "chatState");
    }

    // The user's message "mine" (id m1) asked for a receipt; the peer then sends a message
    // of its own under the same id, and refers to that id. It reaches only its own message:
    // shown under an id of its own, the user's keeps its id, its text and its state.
    void aReusedIdReachesOnlyItsSendersMessage_data()
    {
        // The lists hold the first argument of each signal, that is, the shown id of the message
        // reached. Retraction and correction act on the sender's own message and give m1#1, the
        // peer's copy; a receipt and a reaction are for the other side's message and give m1, the
        // user's.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("retracted");
        QTest::addColumn<QStringList>("corrected");
        QTest::addColumn<QStringList>("receipts");
        QTest::addColumn<QString>("reactedTo");
        QTest::addColumn<bool>("mineDelivered");
        QTest::newRow("retraction") << QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='m1'/>")
                                    << QStringList { "m1#1" } << QStringList() << QStringList() << QString() << false;
        QTest::newRow("correction") << QStringLiteral(
            "<body>copied again</body><replace xmlns='urn:xmpp:message-correct:0' id='m1'/>")
                                    << QStringList() << QStringList { "m1#1" } << QStringList() << QString() << false;
        QTest::newRow("receipt") << QStringLiteral("<received xmlns='urn:xmpp:receipts' id='m1'/>") << QStringList()
                                 << QStringList() << QStringList { "m1" } << QString() << true;
        QTest::newRow("reaction") << QStringLiteral(
            "<reactions xmlns='urn:xmpp:reactions:0' id='m1'><reaction>+1</reaction></reactions>")
                                  << QStringList() << QStringList() << QStringList() << QStringLiteral("m1") << false;
    }

    void aReusedIdReachesOnlyItsSendersMessage()
    {
        QFETCH(QString, payload);
        // Without chat states the send gives a single message, and with receipts asked for that
        // message is waiting for one. The receipt row needs this: a receipt counts only for an
        // entry that awaits it.
        host->options.setOption(QStringLiteral("options.messages.send-composing-events"), false);
        host->options.setOption(QStringLiteral("options.ui.notifications.request-receipts"), true);
        Conversation *conversation = conversationWith(bob);
        const int mine = conversation->send(draftOf(QStringLiteral("mine")));
        QCOMPARE(conversation->timeline().at(mine).message.displayMessage().id(), QStringLiteral("m1"));
        QVERIFY(conversation->timeline().at(mine).awaitingReceipt);
        const QString from = QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/phone' "
                                            "to='alice@example.org/desk' type='chat' id='%1'>%2</message>");
        conversation->receive(messageOf(from.arg(QStringLiteral("m1"), QStringLiteral("<body>copycat</body>"))));
        // The second argument picks the side: false finds the peer's entry, true the user's. With
        // the id alone the result is the user's entry, which is the one shown as m1.
        const int copy = conversation->indexOf(QStringLiteral("m1"), false);
        QVERIFY(copy > mine);
        QCOMPARE(conversation->timeline().at(copy).shownId, QStringLiteral("m1#1"));
        QCOMPARE(conversation->indexOf(QStringLiteral("m1")), mine);
        QCOMPARE(conversation->indexOf(QStringLiteral("m1"), true), mine);
        // The shown id m1#1 exists only on this side. senderIdOf leads back to m1, the id that the
        // peer's client knows the message by.
        QCOMPARE(conversation->senderIdOf(QStringLiteral("m1#1")), QStringLiteral("m1"));

        QSignalSpy retracted(conversation, &Conversation::messageRetracted);
        QSignalSpy corrected(conversation, &Conversation::messageCorrected);
        QSignalSpy receipts(conversation, &Conversation::receiptReceived);
        QSignalSpy reactions(conversation, &Conversation::reactionsReceived);
        conversation->receive(messageOf(from.arg(QStringLiteral("b9"), payload)));
        // Collects the first argument of each recorded signal as text. An empty list means that
        // the signal never came, so a row with an empty list also checks for silence.
        const auto firstArguments = [](const QSignalSpy &spy) {
            QStringList found;
            for (const QList<QVariant> &call : spy)
                found.append(call.first().toString());
            return found;
        };
        QTEST(firstArguments(retracted), "retracted");
        QTEST(firstArguments(corrected), "corrected");
        QTEST(firstArguments(receipts), "receipts");
        QFETCH(QString, reactedTo);
        QCOMPARE(
            reactions.isEmpty() ? QString() : reactions.first().first().value<XMPP::Reactions>().targetId, reactedTo);

        // Whatever the payload did, the user's entry must come out with its text and id, neither
        // retracted nor corrected. Delivery is the one thing that may change, and it does so only
        // in the receipt row.
        const ConversationMessage &own = conversation->timeline().at(mine);
        QCOMPARE(own.message.displayMessage().body(), QStringLiteral("mine"));
        QCOMPARE(own.shownId, QStringLiteral("m1"));
        QVERIFY(!own.retracted);
        QVERIFY(own.correctedBy.isEmpty());
        QTEST(own.delivered, "mineDelivered");
        const ConversationMessage &theirs = conversation->timeline().at(copy);
        QCOMPARE(theirs.retracted, !retracted.isEmpty());
        // correctedBy names the correcting stanza, b9, and not the id it replaces. It is empty in
        // the other rows.
        QCOMPARE(theirs.correctedBy, corrected.isEmpty() ? QString() : QStringLiteral("b9"));
        // The second argument of messageCorrected is the index of the correction's own entry. On
        // the wire it replaces m1, but its shownReplaces must say m1#1, or a window would put the
        // correction on the user's message.
        if (!corrected.isEmpty())
            QCOMPARE(
                conversation->timeline().at(corrected.first().at(1).toInt()).shownReplaces, QStringLiteral("m1#1"));
    }

    // The outer sender decides whether a copy is believed: it has to be the user's bare address.
    // The third row wraps a message that looks just like the first one's but comes from the peer,
    // and it must leave no trace.
    void carbonsAreBelievedFromTheOwnAccountOnly_data()
    {
        QTest::addColumn<QString>("carbonFrom");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("local");
        QTest::newRow("the user's copy from another resource")
            << QStringLiteral("alice@example.org") << int(XMPP::Forwarding::CarbonSent) << true << true;
        QTest::newRow("the peer's message to another resource")
            << QStringLiteral("alice@example.org") << int(XMPP::Forwarding::CarbonReceived) << true << false;
        QTest::newRow("a copy the peer made up")
            << QStringLiteral("bob@example.org/phone") << int(XMPP::Forwarding::CarbonSent) << false << false;
    }

    void carbonsAreBelievedFromTheOwnAccountOnly()
    {
        QFETCH(QString, carbonFrom);
        QFETCH(int, kind);
        // The direction sets the inner addresses: a sent copy runs from the user's laptop to bob,
        // a received one from bob's phone to the laptop. The local flag is expected to follow this
        // inner direction.
        const bool sent = kind == XMPP::Forwarding::CarbonSent;
        XMPP::Message inner(sent ? bob : XMPP::Jid(QStringLiteral("alice@example.org/laptop")));
        inner.setFrom(
            sent ? XMPP::Jid(QStringLiteral("alice@example.org/laptop")) : bob.withResource(QStringLiteral("phone")));
        inner.setType(XMPP::Message::Chat);
        inner.setBody(QStringLiteral("copied"));
        inner.setId(QStringLiteral("c1"));
        XMPP::Message outer(host->own);
        outer.setFrom(XMPP::Jid(carbonFrom));
        XMPP::Forwarding forwarding;
        forwarding.setType(XMPP::Forwarding::Type(kind));
        forwarding.setMessage(inner);
        outer.setForwarded(forwarding);

        Conversation *conversation = conversationWith(bob);
        conversation->receive(outer);
        QFETCH(bool, kept);
        QCOMPARE(conversation->timeline().size(), kept ? 1 : 0);
        // The flag is read only where an entry is expected, since first() must not be called on an
        // empty list.
        if (kept)
            QTEST(conversation->timeline().first().local, "local");
    }

    // A queued message comes out of the queue under its first entry; a window that
    // showed a message does not get it again, a new window does.
    void queuedMessagesComeOutOnce_data()
    {
        // The value is put into the tag as it stands, leading space included, so the empty one
        // gives a stanza with no id attribute at all.
        QTest::addColumn<QString>("idAttribute");
        QTest::newRow("with an id") << QStringLiteral(" id='q1'");
        QTest::newRow("without an id") << QString();
    }

    void queuedMessagesComeOutOnce()
    {
        QFETCH(QString, idAttribute);
        Conversation *conversation = conversationWith(bob);
        const XMPP::Message waiting
            = messageOf(QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/phone' type='chat'%1>"
                                       "<body>later</body></message>")
                            .arg(idAttribute));
        QSignalSpy queued(conversation, &Conversation::messageQueued);
        QSignalSpy shown(conversation, &Conversation::messageAdded);
        // Queueing the same message twice makes one entry and one signal, with or without an id.
        // As long as an entry is queued, the text is enough to recognise the message again.
        conversation->queue(waiting);
        conversation->queue(waiting);
        QCOMPARE(queued.size(), 1);
        QVERIFY(conversation->timeline().first().queued);
        // The queued entry is turned into a shown one and not added to: the timeline still holds
        // one entry, its queued flag is off and messageAdded comes now for the first time.
        conversation->receive(waiting);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(conversation->timeline().size(), 1);
        QVERIFY(!conversation->timeline().first().queued);
        // Without an id, the same text again once it was shown is a message of its own.
        if (idAttribute.isEmpty())
            return;
        // The message has an id and was shown already, so with the window unchanged a further
        // arrival adds neither an entry nor a signal.
        conversation->receive(waiting);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(conversation->timeline().size(), 1);

        // A window reduced to the one answer needed here: it takes live messages as they come.
        struct View : ConversationView {
            bool takesLiveMessage(bool, bool *) override { return true; }
        } view;
        // A new view has shown nothing yet, so the message the conversation already knows is
        // announced once more, which brings the count to 2.
        conversation->setView(&view);
        conversation->receive(waiting);
        QCOMPARE(shown.size(), 2);
        // The view is a local, while the conversation belongs to the test object and lives on. It
        // has to be taken off before the function returns, or the conversation would keep a
        // pointer to a view that is gone.
        conversation->clearView(&view);
    }

    void historyLoadsOldestFirst()
    {
        ScriptedHistory store;
        HistoryStore history(&store);
        // The host reports two unread messages, which moves the start of the request to 2. The
        // newest entries of the history are those same two, and loading them as well would show
        // them twice.
        host->queued = 2;
        Conversation *conversation = conversationWith(bob.withResource(QStringLiteral("phone")), &history);
        conversation->resetContactState(XMPP::StateNone);
        // A live message the history holds too.
        conversation->receive(messageOf(QStringLiteral("<message xmlns='jabber:client' from='bob@example.org/phone' "
                                                       "type='chat' id='h-two'><body>two</body></message>")));
        QSignalSpy loaded(conversation, &Conversation::historyLoaded);
        // 500 are wanted but the request below asks for 100, so a single load is capped.
        QCOMPARE(conversation->loadHistory(500), Conversation::HistoryRequested);
        QCOMPARE(store.requests.size(), 1);
        QCOMPARE(store.requests.first().accountId, QStringLiteral("id-alice"));
        // The conversation was opened with bob's phone, yet the history is asked for the bare
        // address, because a contact's history does not depend on the resource.
        QCOMPARE(store.requests.first().jid, bob.full());
        QCOMPARE(store.requests.first().direction, int(EDB::Backward));
        // What is still queued unread comes from the queue.
        QCOMPARE(store.requests.first().start, 2);
        QCOMPARE(store.requests.first().count, 100);

        // The store gives the newest first and loadedHistory has to turn this round. "two" has the
        // id of the live message received above.
        store.answer(
            { { QStringLiteral("three"), false }, { QStringLiteral("two"), false }, { QStringLiteral("one"), true } });
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().first().toBool(), true);
        QCOMPARE(bodiesOf(conversation->loadedHistory()),
            (QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }));
        QVERIFY(conversation->loadedHistory().first().local);
        QVERIFY(conversation->loadedHistory().first().fromHistory);
        // The live "two" was there first and is not added a second time, so the timeline gains
        // just "one" and "three" behind it. loadedHistory above still lists all three in their
        // true order.
        QCOMPARE(bodiesOf(conversation->timeline()),
            (QStringList { QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("three") }));
    }

    // An occupant of a room needs the OccupantContacts flag, because a store without it cannot
    // keep occupants apart. The answer then is HistoryNotKept, which differs from NoHistory, where
    // there is no store or nothing was wanted.
    void historyIsAskedOnlyWhereItIsKept_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("occupant");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("request");
        const int all = EDB::AccountsKeptApart | EDB::OccupantContacts;
        QTest::newRow("no store") << false << 5 << false << all << int(Conversation::NoHistory);
        QTest::newRow("none wanted") << true << 0 << false << all << int(Conversation::NoHistory);
        QTest::newRow("a contact") << true << 5 << false << int(EDB::AccountsKeptApart)
                                   << int(Conversation::HistoryRequested);
        QTest::newRow("an occupant, kept apart") << true << 5 << true << all << int(Conversation::HistoryRequested);
        QTest::newRow("an occupant, not kept apart")
            << true << 5 << true << int(EDB::AccountsKeptApart) << int(Conversation::HistoryNotKept);
    }

    void historyIsAskedOnlyWhereItIsKept()
    {
        QFETCH(bool, withStore);
        QFETCH(int, count);
        QFETCH(bool, occupant);
        QFETCH(int, flags);
        ScriptedHistory store;
        store.flags = flags;
        HistoryStore history(&store);
        // The host takes an address for an occupant when its room is in this set and it has a
        // resource. Ben's address therefore counts as one, and bob's does not.
        host->rooms.insert(QStringLiteral("lounge@conference.example.org"));
        const XMPP::Jid peer = occupant ? XMPP::Jid(QStringLiteral("lounge@conference.example.org/Ben")) : bob;
        Conversation *conversation = conversationWith(peer, withStore ? &history : nullptr);
        QFETCH(int, request);
        QCOMPARE(int(conversation->loadHistory(count)), request);
        // The return value and the store must agree: unless the answer is HistoryRequested, the
        // store is not asked at all. An occupant is then asked for by full address, since the
        // nickname is what tells occupants apart, and a contact by the bare one.
        QCOMPARE(store.requests.size(), request == Conversation::HistoryRequested ? 1 : 0);
        if (!store.requests.isEmpty())
            QCOMPARE(store.requests.first().jid, occupant ? peer.full() : peer.bare());
    }

    // A store that does not answer in time is given up; its late answer changes nothing.
    void silentHistoryIsGivenUp()
    {
        ScriptedHistory store;
        HistoryStore history(&store);
        Conversation *conversation = conversationWith(bob, &history);
        // The conversation gives up after 20 ms, and wait below allows two seconds for it, so the
        // short limit is the one under test. The signal comes with false, which tells the window
        // to go on without history.
        conversation->setHistoryTimeout(20);
        QSignalSpy loaded(conversation, &Conversation::historyLoaded);
        QCOMPARE(conversation->loadHistory(5), Conversation::HistoryRequested);
        QVERIFY(loaded.wait(2000));
        QCOMPARE(loaded.first().first().toBool(), false);
        // The answer still goes out under the id of the request that was given up. Events are
        // processed before the checks, so a delivery waiting in the event queue would be noticed.
        store.answer({ { QStringLiteral("late"), false } });
        QCoreApplication::processEvents();
        QCOMPARE(loaded.size(), 1);
        QVERIFY(conversation->loadedHistory().isEmpty());
        QVERIFY(conversation->timeline().isEmpty());
    }

    // The account ends an encryption run; only the conversation that waits for it moves.
    void theAccountsConversationsShareItsEncryptions()
    {
        Conversations conversations(host.get(), nullptr, &host->settings);
        Conversation *withBob = conversations.open(bob);
        Conversation *withCarol = conversations.open(XMPP::Jid(QStringLiteral("carol@example.org")));
        // A resource does not open a second conversation with a contact: bob's phone leads to the
        // one opened by his bare address.
        QCOMPARE(conversations.open(bob.withResource(QStringLiteral("phone"))), withBob);
        ChatDraft draft = draftOf(QStringLiteral("secret"));
        draft.encrypted = true;
        // The host returns this value for the next encryption, so it is set anew before each send.
        // Bob's message waits for run 11 and Carol's for run 12.
        host->encryption = 11;
        const int bobs = withBob->send(draft);
        host->encryption = 12;
        const int carols = withCarol->send(draft);
        // Run 12 ends first although it began second. The conversations pass the end on by run id
        // and not by order, so Carol's entry becomes sent and Bob's stays pending.
        conversations.encryptionFinished(12, true, 0, QString(), QString());
        QCOMPARE(withBob->timeline().at(bobs).sendState, ConversationMessage::Pending);
        QCOMPARE(withCarol->timeline().at(carols).sendState, ConversationMessage::Sent);
    }
};

KIVORA_TEST(ConversationTest)
#include "tst_conversation.moc"
