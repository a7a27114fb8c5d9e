/*
 * Runs a client session on a scripted stream and checks what becomes of message stanzas:
 * decryption and encryption by an installed handler, claiming by push subscribers, and reading by
 * namespace. Incoming XML enters through f.stream.receive() and shows up, if delivered, as a
 * messageReceived signal; outgoing messages are picked up again from f.stream.written. The fake
 * handlers split the work: one rewrites bodies, one marks outgoing stanzas, one counts what it is
 * offered. A handler has to be installed before the stanzas it is meant to see. Tests with a _data
 * twin run once for each row of it.
 */
#include "carbonsmanager.h"
#include "client.h"
#include "encryptionhandler.h"
#include "jid.h"
#include "jt_message.h"
#include "jt_pushmessage.h"
#include "message.h"
#include "parsedelement.h"
#include "sessionstream.h"
#include "testregistry.h"
#include "url.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Decrypts bodies marked "secret:" in place; swallows messages with a "drop" body.
class FakeCrypto : public EncryptionHandler {
public:
    // The return value says whether the handler dealt with the message, the element says what is
    // left of it. True with a null element means handled and nothing to deliver; false means the
    // stanza was not touched.
    bool decryptMessageElement(QDomElement &m) override
    {
        QDomElement body = m.firstChildElement(QStringLiteral("body"));
        if (body.text() == QLatin1String("drop")) {
            m = QDomElement();
            return true;
        }
        // A message without a body also ends here: the missing child is a null element, its text
        // is empty, and an empty text has no prefix.
        if (!body.text().startsWith(QLatin1String("secret:")))
            return false;
        // The prefix has seven characters, so "secret:hello" becomes "hello". QDomElement is a
        // handle on shared nodes, so setting the text node changes the caller's tree without
        // anything being handed back.
        body.firstChild().setNodeValue(body.text().mid(7));
        return true;
    }
    bool encryptMessageElement(QDomElement &m) override
    {
        // Returns true for ordinary bodies too, so holding a message back can be told only from
        // the element having become null.
        if (m.firstChildElement(QStringLiteral("body")).text() == QLatin1String("keep back"))
            m = QDomElement();
        return true;
    }
};

// Encrypts, as far as the session can tell, bodies marked "seal:": they carry the
// encryption element afterwards. Keeps back those reading "keep back".
class MarkingCrypto : public EncryptionHandler {
public:
    bool decryptMessageElement(QDomElement &) override { return false; }
    // The body keeps its "seal:" prefix; only an element is added. That lets the test compare the
    // written body with the one it set.
    bool encryptMessageElement(QDomElement &m) override
    {
        const QString body = m.firstChildElement(QStringLiteral("body")).text();
        if (body == QLatin1String("keep back")) {
            // A null element together with true means the handler has taken the message over,
            // which the sender must be able to tell from the plain false of a message left
            // unencrypted.
            m = QDomElement();
            return true;
        }
        if (!body.startsWith(QLatin1String("seal:")))
            return false;
        // The node comes from the stanza's own document because it is appended there, and
        // createElementNS gives it a real namespace instead of a mere "xmlns" attribute.
        QDomElement eme
            = m.ownerDocument().createElementNS(QStringLiteral("urn:xmpp:eme:0"), QStringLiteral("encryption"));
        eme.setAttribute(QStringLiteral("namespace"), QStringLiteral("eu.siacs.conversations.axolotl"));
        m.appendChild(eme);
        return true;
    }
};

// Wants only messages with an encrypted payload, the way the account's handler does.
class PayloadCrypto : public EncryptionHandler {
public:
    // Decides on the parsed form, before a DOM tree exists. A false here is what lets the session
    // skip building the tree.
    bool wantsMessage(const ParsedElement &message) override { return carriesEncryptedPayload(message); }
    bool decryptMessageElement(QDomElement &) override
    {
        // Counts the offer but declines it, so the message carries on undecrypted and its plain
        // body can be checked in every row.
        ++offered;
        return false;
    }
    bool encryptMessageElement(QDomElement &) override { return false; }
    int offered = 0;
};

// Subscriber with a switchable answer. It counts each call before answering, so a test can tell
// "not asked" from "asked and declined".
class Claimer : public JT_PushMessage::Subscriber {
public:
    bool xmlEvent(const QDomElement &, QDomElement &, Client *, int, bool) override
    {
        ++seen;
        return claim;
    }
    bool claim = true;
    int seen = 0;
};

} // namespace

// Qt Test finds the private slots through the meta-object and pairs a slot with the one of the
// same name plus "_data". Q_OBJECT in a .cpp file also needs the .moc include at the end.
class MessageTasksTest : public QObject {
    Q_OBJECT
private slots:
    void wasEncryptedComesOnlyFromTheHandler()
    {
        SessionFixture f;
        FakeCrypto crypto;
        f.client.setEncryptionHandler(&crypto);
        f.client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
        QSignalSpy received(&f.client, &Client::messageReceived);

        // A sender's own claim of encryption counts for nothing.
        f.stream.receive(QStringLiteral(
            "<message from='mallory@evil.example/x'><body>trust me</body>"
            "<encryption xmlns='urn:xmpp:eme:0' namespace='eu.siacs.conversations.axolotl'/></message>"));
        // The spy keeps every emission, so the counts below run on through the test: 1, then 2,
        // then still 2 after the dropped message.
        QCOMPARE(received.count(), 1);
        Message m = received.at(0).at(0).value<Message>();
        // FakeCrypto returned false for "trust me", and that answer decides the flag, not the
        // encryption element in the stanza.
        QVERIFY(!m.wasEncrypted());

        f.stream.receive(QStringLiteral("<message from='romeo@example.net/a'><body>secret:hello</body></message>"));
        QCOMPARE(received.count(), 2);
        m = received.at(1).at(0).value<Message>();
        QVERIFY(m.wasEncrypted());
        QCOMPARE(m.body(), QStringLiteral("hello"));

        f.stream.receive(QStringLiteral("<message from='romeo@example.net/a'><body>drop</body></message>"));
        QCOMPARE(received.count(), 2);
        // Dropping is silent towards the sender as well: neither an error nor any other stanza
        // goes out.
        QVERIFY(f.stream.written.isEmpty());
    }

    // A handler that wants only encrypted payloads gets all of those, carbons included;
    // every other message still arrives, read without its tree.
    void handlerSeesOnlyTheMessagesItWants_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("offered");
        // Each row puts its children in place of %1 and includes the body "hello", so one final
        // check fits them all.
        const QString chat = QStringLiteral("<message from='romeo@example.net/a' type='chat' id='m1'>%1</message>");
        QTest::newRow("plain chat") << chat.arg(
            QStringLiteral("<body>hello</body><active xmlns='http://jabber.org/protocol/chatstates'/>"))
                                    << false;
        QTest::newRow("OMEMO") << chat.arg(QStringLiteral(
            "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='1'/></encrypted><body>hello</body>"))
                               << true;
        QTest::newRow("OMEMO 2") << chat.arg(
            QStringLiteral("<encrypted xmlns='urn:xmpp:omemo:2'><header sid='1'/></encrypted><body>hello</body>"))
                                 << true;
        QTest::newRow("legacy OpenPGP") << chat.arg(
            QStringLiteral("<body>hello</body><x xmlns='jabber:x:encrypted'>AAAA</x>"))
                                        << true;
        QTest::newRow("OpenPGP for XMPP")
            << chat.arg(QStringLiteral("<openpgp xmlns='urn:xmpp:openpgp:0'>AAAA</openpgp><body>hello</body>")) << true;
        // The declaration alone is enough, even with a method namespace the test made up.
        QTest::newRow("declared encrypted") << chat.arg(
            QStringLiteral("<body>hello</body><encryption xmlns='urn:xmpp:eme:0' namespace='urn:example:own'/>"))
                                            << true;
        // The outer message has no encrypted payload of its own; it sits two levels down in the
        // forwarded message. The check therefore has to look inside carbons.
        QTest::newRow("carbon of an OMEMO message")
            << QStringLiteral("<message from='juliet@example.com' to='juliet@example.com/balcony' type='chat'>"
                              "<received xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
                              "<message xmlns='jabber:client' from='romeo@example.net/a' "
                              "to='juliet@example.com/phone' type='chat'><body>hello</body>"
                              "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='1'/></encrypted>"
                              "</message></forwarded></received></message>")
            << true;
    }

    void handlerSeesOnlyTheMessagesItWants()
    {
        QFETCH(QString, xml);
        QFETCH(bool, offered);
        SessionFixture f;
        PayloadCrypto crypto;
        f.client.setEncryptionHandler(&crypto);
        f.client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
        f.client.carbonsManager()->setEnabled(true);
        QSignalSpy received(&f.client, &Client::messageReceived);
        f.stream.receive(xml);
        QCOMPARE(crypto.offered, offered ? 1 : 0);
        // The tree must exist exactly when the handler was offered the message; building it for
        // plain chat fails the test even though delivery would look the same.
        QCOMPARE(f.stream.lastParsed.isBuilt(), offered);
        QCOMPARE(received.count(), 1);
        const Message m = received.at(0).at(0).value<Message>();
        // In the carbon row the text belongs to the forwarded message, not to the outer one.
        // displayMessage() lets the same line check both kinds.
        QCOMPARE(m.displayMessage().body(), QStringLiteral("hello"));
    }

    void suppressedSendIsNoSuccess()
    {
        SessionFixture f;
        FakeCrypto crypto;
        f.client.setEncryptionHandler(&crypto);

        Message m(Jid(QStringLiteral("romeo@example.net")));
        m.setBody(QStringLiteral("keep back"));
        auto *task = new JT_Message(f.client.rootTask(), m);
        // The id must be in the caller's own copy as soon as the task exists, before go(), so that
        // the caller can refer to the message later.
        QVERIFY(!m.id().isEmpty());
        // Passing false keeps the task from deleting itself when it finishes, so success() can
        // still be read afterwards.
        task->go(false);
        QVERIFY(f.stream.written.isEmpty());
        QVERIFY(!task->success());

        Message ok(Jid(QStringLiteral("romeo@example.net")));
        ok.setId(QStringLiteral("mine"));
        ok.setBody(QStringLiteral("hello"));
        auto *sent = new JT_Message(f.client.rootTask(), ok);
        sent->go(false);
        // Message stanzas get no reply, so the task is complete once the stanza is written and
        // needs no answer here.
        QVERIFY(sent->success());
        QCOMPARE(f.stream.takeWritten().attribute(QStringLiteral("id")), QStringLiteral("mine"));
    }

    // A body for the peer's eyes only goes out encrypted or not at all; what the handler
    // keeps back to send later is no refusal.
    void messageThatMustBeEncryptedGoesEncryptedOrNotAtAll_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("required");
        // "accepted" is the result of sendMessage(), "written" whether a stanza reached the
        // stream. They part only for "keep back", which is accepted but not written.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("written");
        QTest::newRow("required, not encrypted")
            << QStringLiteral("aesgcm://example.net/f#00") << true << false << false;
        QTest::newRow("required, encrypted")
            << QStringLiteral("seal:aesgcm://example.net/f#00") << true << true << true;
        QTest::newRow("required, kept back") << QStringLiteral("keep back") << true << true << false;
        // The handler declines this body just as it does the first one. Only the missing
        // requirement lets it go out in plain form.
        QTest::newRow("ordinary, not encrypted") << QStringLiteral("hello") << false << true << true;
    }

    void messageThatMustBeEncryptedGoesEncryptedOrNotAtAll()
    {
        QFETCH(QString, body);
        QFETCH(bool, required);
        QFETCH(bool, accepted);
        QFETCH(bool, written);
        SessionFixture f;
        MarkingCrypto crypto;
        f.client.setEncryptionHandler(&crypto);
        Message m(Jid(QStringLiteral("romeo@example.net")));
        m.setType(Message::Chat);
        m.setBody(body);
        m.setEncryptionRequired(required);
        QCOMPARE(f.client.sendMessage(m), accepted);
        const QDomElement out = f.stream.takeWritten();
        // With nothing written, takeWritten() gives a null element. The emptiness check at the end
        // then shows that no second stanza followed the one taken.
        QCOMPARE(!out.isNull(), written);
        if (written)
            QCOMPARE(out.firstChildElement(QStringLiteral("body")).text(), body);
        QVERIFY(f.stream.written.isEmpty());
    }

    void subscribersClaimChildrenAndMessages()
    {
        SessionFixture f;
        QSignalSpy received(&f.client, &Client::messageReceived);
        Claimer first, second;
        first.claim = false;
        JT_PushMessage *push = f.client.pushMessage();
        push->subscribeXml(&first, QStringLiteral("x"), QStringLiteral("urn:claim"), 1);
        push->subscribeXml(&second, QStringLiteral("x"), QStringLiteral("urn:claim"), 2);

        f.stream.receive(QStringLiteral("<message from='romeo@example.net/a'><x xmlns='urn:claim'/></message>"));
        QCOMPARE(received.count(), 0);
        // The first subscriber declined, so the second was asked too. Its claim removed the only
        // child, and a message with nothing left is not delivered.
        QCOMPARE(first.seen, 1);
        QCOMPARE(second.seen, 1);

        // The child is claimed again, but a body remains, so this time the message arrives.
        f.stream.receive(
            QStringLiteral("<message from='romeo@example.net/a'><x xmlns='urn:claim'/><body>left</body></message>"));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<Message>().body(), QStringLiteral("left"));

        push->unsubscribeXml(&first, QStringLiteral("x"), QStringLiteral("urn:claim"));
        push->unsubscribeXml(&second, QStringLiteral("x"), QStringLiteral("urn:claim"));
        f.stream.receive(QStringLiteral("<message from='romeo@example.net/a'><x xmlns='urn:claim'/></message>"));
        // The same stanza as the first one, now with nobody to claim the child, is delivered: the
        // count goes from 1 to 2.
        QCOMPARE(received.count(), 2);
    }

    // Parsed stanzas carry their namespaces; hand-built ones (read here without namespace
    // processing) have at most "xmlns" attributes and get the client namespace.
    void namespacesDecideWhatIsRead_data()
    {
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("link");

        const QString plain = QStringLiteral("<message from='romeo@example.net/a'><body>hi</body>"
                                             "<x xmlns='jabber:x:oob'><url>http://u/</url></x></message>");
        QTest::newRow("parsed") << true << plain << "hi"
                                << "http://u/";
        QTest::newRow("hand-built") << false << plain << "hi"
                                    << "http://u/";
        const QString foreign = QStringLiteral("<message from='romeo@example.net/a'><body xmlns='urn:other'>no</body>"
                                               "<x xmlns='urn:other'><url>http://u/</url></x></message>");
        QTest::newRow("parsed, foreign children") << true << foreign << QString() << QString();
        QTest::newRow("hand-built, foreign children") << false << foreign << QString() << QString();
        // The url element opts out of every namespace with xmlns='' although it stands inside
        // jabber:x:oob. Both ways of reading must still find the link.
        const QString nested = QStringLiteral("<message from='romeo@example.net/a' xmlns='jabber:client'>"
                                              "<body>hi</body><x xmlns='jabber:x:oob'><url xmlns=''>http://u/</url>"
                                              "</x></message>");
        QTest::newRow("parsed, no namespace inside") << true << nested << "hi"
                                                     << "http://u/";
        QTest::newRow("hand-built, no namespace inside") << false << nested << "hi"
                                                         << "http://u/";
    }

    void namespacesDecideWhatIsRead()
    {
        QFETCH(bool, parsed);
        QFETCH(QString, xml);
        QFETCH(QString, body);
        QFETCH(QString, link);

        SessionFixture f;
        QSignalSpy received(&f.client, &Client::messageReceived);
        if (parsed) {
            f.stream.receive(xml);
        } else {
            QDomDocument doc;
            // With namespace processing off, elements have an empty namespaceURI() and keep
            // "xmlns" as an ordinary attribute, just like stanzas put together by hand.
            QVERIFY(doc.setContent(xml, false));
            QVERIFY(f.client.distribute(doc.documentElement()));
        }
        // Holds for the foreign rows too: children in an unknown namespace are passed over, but
        // the message itself still arrives, with an empty body and no link.
        QCOMPARE(received.count(), 1);
        const Message m = received.at(0).at(0).value<Message>();
        QCOMPARE(m.body(), body);
        // first() must not be called on an empty list, so a message without links is compared as
        // an empty string.
        QCOMPARE(m.urlList().isEmpty() ? QString() : m.urlList().first().url(), link);
        QCOMPARE(m.from().full(), QStringLiteral("romeo@example.net/a"));
    }
};

KIVORA_TEST(MessageTasksTest)
#include "tst_messages.moc"
