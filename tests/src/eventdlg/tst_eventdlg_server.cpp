/*
 * Drives the dialog through its widgets while accounts are logged in to a running server, and
 * judges the outcome by what crossed the wire. A case logs in with freshAccount(), clicks a button
 * or sends raw XML, and then reads the XML ring buffer through stanzas(), the event queue through
 * waitForEvent(), or the roster. Network results arrive later, so they are polled for. The fixture
 * and its server serve the whole run and must be started before an account logs in, while init()
 * renews the contact list and options for each row.
 */
#include "testregistry.h"

#include "attachview.h"
#include "client.h"
#include "eventdlg.h"
#include "eventdlgaccount.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

namespace {

// Parses the buffered entries of one direction again and keeps those whose root element is tag. An
// entry that is not a complete document by itself, such as a lone opening stream tag, is skipped.
// Namespace processing stays off, so xmlns can be read as an ordinary attribute, which the
// jabber:x:oob check relies on.
QList<QDomElement> stanzas(KivAccount *account, XmlRing::Kind kind, const QString &tag)
{
    QList<QDomElement> list;
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        if (entry.kind != kind)
            continue;
        QDomDocument doc;
        if (!doc.setContent(entry.text))
            continue;
        if (doc.documentElement().tagName() == tag)
            list.append(doc.documentElement());
    }
    return list;
}

// Looks at direct children only. A null parent gives an empty list, so a missing addresses element
// ends in a failed comparison and not in a crash.
QList<QDomElement> childrenNamed(const QDomElement &parent, const QString &tag)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list.append(e);
    return list;
}

QString rosterx(const QString &items)
{
    return QStringLiteral("<x xmlns='http://jabber.org/protocol/rosterx'>") + items + QStringLiteral("</x>");
}

// Covers an item with name and group, one with only a JID, and a change to a contact that a fresh
// roster does not hold.
const QString twoAddsOneModify = QStringLiteral(
    "<item action='add' jid='x1@example.net' name='X one'><group>Work</group></item>"
    "<item action='add' jid='x2@example.net'/><item action='modify' jid='x3@example.net' name='Three'/>");

} // namespace

// The event dialog against a private prosody: sending to several recipients, roster
// suggestions and answers to subscription requests.
class EventDlgServerTest : public QObject {
    Q_OBJECT

private:
    KivAccount *freshAccount(const QString &prefix) { return fixture.loggedIn(fixture.freshUser(prefix)); }

    // Returns a null pointer when the wait gives up, so the result can go straight into QVERIFY.
    // If several events match in one pass, the last one wins. The event has to stay in the queue,
    // because the roster case goes on to show it with showNextEvent().
    static KivEvent::Ptr waitForEvent(KivAccount *account, const XMPP::Jid &from, int type)
    {
        KivEvent::Ptr found;
        const bool seen = KivoraTest::waitUntil(
            [&] {
                for (const auto &pair : account->eventQueue()->eventsFor(from, false)) {
                    if (pair.second->type() == type)
                        found = pair.second;
                }
                return !found.isNull();
            },
            10000);
        return seen ? found : KivEvent::Ptr();
    }

    // A presence without a type attribute, the plain available one, compares as an empty string
    // and so does not match the types asked for here.
    static QList<QDomElement> presencesOfType(KivAccount *account, const QString &type)
    {
        QList<QDomElement> list;
        for (const QDomElement &p : stanzas(account, XmlRing::Outgoing, QStringLiteral("presence"))) {
            if (p.attribute(QStringLiteral("type")) == type)
                list.append(p);
        }
        return list;
    }

    // Members are initialised in declaration order, so fixture must stay above server, whose
    // initialiser calls it.
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;

private slots:
    // start() hands back a text that is empty on success. QCOMPARE prints it when startup fails,
    // and QtTest then skips the cases.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    // Options live in one shared instance, so a value set by one case would carry over to the
    // next. Setting both here lets a case return early from a failed check without restoring
    // anything.
    void init()
    {
        contactList = fixture.newContactList();
        KivOptions::instance()->setOption(QStringLiteral("options.enable-multicast"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false);
    }

    void cleanup() { fixture.endCase(); }

    void sendsToEveryRecipientOrOnceThroughMulticast_data()
    {
        QTest::addColumn<bool>("multicast");
        QTest::newRow("multicast off") << false;
        QTest::newRow("multicast on, service known") << true;
    }

    void sendsToEveryRecipientOrOnceThroughMulticast()
    {
        QFETCH(bool, multicast);
        KivAccount *a = freshAccount(QStringLiteral("send"));
        KivAccount *b = freshAccount(QStringLiteral("recv"));
        QVERIFY(a && b);
        const QString other = QStringLiteral("carol@elsewhere.example");
        KivOptions::instance()->setOption(QStringLiteral("options.enable-multicast"), multicast);

        // The dialog is expected to delete itself once the message is sent. The QPointer then
        // turns null, which QTRY_VERIFY waits for below.
        QPointer<EventDlg> dialog = new EventDlg(b->jid().bare() + QStringLiteral(", ") + other, contactList, a);
        // The lookup offers a service in both rows, so the row with the option off shows that the
        // option alone keeps the messages separate.
        dialog->setMulticastLookup([this](KivAccount *) { return server->domain(); });
        dialog->show();
        dialog->findChild<KivTextView *>(QStringLiteral("mle"))->setPlainText(QStringLiteral("hi"));
        dialog->findChild<AttachView *>()->urlAdd(
            QStringLiteral("https://files.example/a.png"), QStringLiteral("picture"));
        dialog->findChild<AttachView *>()->urlAdd(QStringLiteral("https://files.example/b.png"), QString());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());

        QList<QDomElement> sent;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Each poll reads the whole buffer again, so without clearing the list the same
                // stanza would be counted twice.
                sent.clear();
                for (const QDomElement &m : stanzas(a, XmlRing::Outgoing, QStringLiteral("message"))) {
                    if (m.firstChildElement(QStringLiteral("body")).text() == QLatin1String("hi"))
                        sent.append(m);
                }
                // The wait ends at the expected number or more; the exact comparison after it
                // catches a surplus message.
                return sent.size() >= (multicast ? 1 : 2);
            },
            10000));
        QCOMPARE(sent.size(), multicast ? 1 : 2);
        QStringList targets;
        for (const QDomElement &m : std::as_const(sent)) {
            QCOMPARE(m.attribute(QStringLiteral("type"), QStringLiteral("normal")), QStringLiteral("normal"));
            const QList<QDomElement> oob = childrenNamed(m, QStringLiteral("x"));
            QStringList urls;
            for (const QDomElement &x : oob) {
                if (x.attribute(QStringLiteral("xmlns")) == QLatin1String("jabber:x:oob"))
                    urls.append(x.firstChildElement(QStringLiteral("url")).text());
            }
            QCOMPARE(urls,
                QStringList(
                    { QStringLiteral("https://files.example/a.png"), QStringLiteral("https://files.example/b.png") }));
            // With multicast one stanza goes to the service and lists the recipients as address
            // elements; otherwise each stanza names one in its to attribute. Both branches fill
            // the same list, so one comparison serves both rows.
            if (multicast) {
                QCOMPARE(m.attribute(QStringLiteral("to")), server->domain());
                const QDomElement addresses = m.firstChildElement(QStringLiteral("addresses"));
                for (const QDomElement &address : childrenNamed(addresses, QStringLiteral("address"))) {
                    QCOMPARE(address.attribute(QStringLiteral("type")), QStringLiteral("to"));
                    targets.append(address.attribute(QStringLiteral("jid")));
                }
            } else {
                targets.append(m.attribute(QStringLiteral("to")));
            }
        }
        // Order counts: b comes before carol, as entered in the dialog.
        QCOMPARE(targets, QStringList({ b->jid().bare(), other }));
        if (!multicast)
            QVERIFY(waitForEvent(b, XMPP::Jid(a->jid().bare()), KivEvent::Message));
    }

    void anInvalidRecipientStopsTheSendingAndKeepsTheWindow()
    {
        KivAccount *a = freshAccount(QStringLiteral("typo"));
        QVERIFY(a);
        // Makes sure the space really spoils the JID; if the parser accepted it, the rest would
        // prove nothing.
        QVERIFY(!XMPP::Jid(QStringLiteral("bad user@example.net")).isValid());
        QPointer<EventDlg> dialog
            = new EventDlg(QStringLiteral("ok@example.net, bad user@example.net"), contactList, a);
        dialog->show();
        QVERIFY(dialog);
        dialog->findChild<KivTextView *>(QStringLiteral("mle"))->setPlainText(QStringLiteral("typo test"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_send")), Qt::LeftButton);
        // The warning must not block: mouseClick() has to return with the dialog still open, or
        // the checks below would not be reached.
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QMessageBox *>(QStringLiteral("warning")));
        QVERIFY(dialog->findChild<QMessageBox *>(QStringLiteral("warning"))
                    ->text()
                    .contains(QStringLiteral("bad user@example.net")));
        QVERIFY(dialog);
        // Sending is all or nothing, so the valid first recipient must not get the text either.
        for (const QDomElement &m : stanzas(a, XmlRing::Outgoing, QStringLiteral("message")))
            QVERIFY(m.firstChildElement(QStringLiteral("body")).text() != QLatin1String("typo test"));
        // A refused send leaves the dialog open, so the case deletes it, and the warning box goes
        // with it as a child.
        delete dialog;
    }

    // An iq of type set demands a reply and a message does not, so only the first row expects an
    // outgoing iq with the id rx1.
    void aContactsRosterSuggestionIsShownAndAccepted_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("answered");
        QTest::newRow("iq set") << QStringLiteral("<iq type='set' id='rx1' to='%to'>%x</iq>") << true;
        QTest::newRow("message") << QStringLiteral("<message id='rx1' to='%to'>%x</message>") << false;
    }

    void aContactsRosterSuggestionIsShownAndAccepted()
    {
        QFETCH(QString, stanza);
        QFETCH(bool, answered);
        KivAccount *a = freshAccount(QStringLiteral("user"));
        KivAccount *b = freshAccount(QStringLiteral("friend"));
        QVERIFY(a && b);
        QVERIFY(KivoraTest::subscribePresence(a, b));
        // The address carries the resource desk, because a server answers an iq to a bare JID
        // itself and does not pass it on to the client.
        b->client()->send(QString(stanza)
                              .replace(QStringLiteral("%to"), a->jid().bare() + QStringLiteral("/desk"))
                              .replace(QStringLiteral("%x"), rosterx(twoAddsOneModify)));
        const XMPP::Jid sender(b->jid().bare());
        QVERIFY(waitForEvent(a, sender, KivEvent::RosterExchange));

        const auto results = [&] {
            int n = 0;
            for (const QDomElement &iq : stanzas(a, XmlRing::Outgoing, QStringLiteral("iq"))) {
                if (iq.attribute(QStringLiteral("id")) == QLatin1String("rx1"))
                    ++n;
            }
            return n;
        };
        if (answered)
            QVERIFY(KivoraTest::waitUntil([&] { return results() == 1; }));
        else
            QCOMPARE(results(), 0);

        QPointer<EventDlg> dialog = createEventDlg(a, sender);
        showNextEvent(dialog, a, sender);
        dialog->show();
        const QString text = dialog->findChild<KivTextView *>(QStringLiteral("mle"))->toPlainText();
        // A modification never changes the roster, so routing leaves only the additions.
        QVERIFY2(text.contains(QStringLiteral("(2 additions)")), qPrintable(text));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_auth")), Qt::LeftButton);
        // x2 is the second addition, so the wait is on it and x1 is then checked at once. The
        // modify for x3 must not have created a contact.
        QVERIFY(KivoraTest::waitUntil([a] { return a->find(XMPP::Jid(QStringLiteral("x2@example.net"))); }, 10000));
        QVERIFY(a->find(XMPP::Jid(QStringLiteral("x1@example.net"))));
        QVERIFY(!a->find(XMPP::Jid(QStringLiteral("x3@example.net"))));
        QTRY_VERIFY(dialog.isNull());
    }

    void aStrangersRosterSuggestionIsRefused()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), true);
        KivAccount *a = freshAccount(QStringLiteral("guarded"));
        KivAccount *stranger = freshAccount(QStringLiteral("stranger"));
        QVERIFY(a && stranger);
        const QString to = a->jid().bare() + QStringLiteral("/desk");
        stranger->client()->send(
            QStringLiteral("<iq type='set' id='rx2' to='%1'>%2</iq>").arg(to, rosterx(twoAddsOneModify)));
        // A result closes an exchange and must not be answered, whatever it carries. Its own id,
        // rx3, lets the last loop look for a reply.
        stranger->client()->send(
            QStringLiteral("<iq type='result' id='rx3' to='%1'>%2</iq>").arg(to, rosterx(twoAddsOneModify)));
        QDomElement error;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Read from the stranger's incoming side, so the refusal has also made its way
                // back through the server.
                for (const QDomElement &iq : stanzas(stranger, XmlRing::Incoming, QStringLiteral("iq"))) {
                    if (iq.attribute(QStringLiteral("id")) == QLatin1String("rx2"))
                        error = iq;
                }
                return !error.isNull();
            },
            10000));
        QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("error"));
        const QDomElement condition = error.firstChildElement(QStringLiteral("error"));
        QCOMPARE(condition.attribute(QStringLiteral("type")), QStringLiteral("cancel"));
        QVERIFY(!condition.firstChildElement(QStringLiteral("not-authorized")).isNull());
        QCOMPARE(a->eventQueue()->count(XMPP::Jid(stranger->jid().bare()), false), 0);
        for (const QDomElement &iq : stanzas(a, XmlRing::Outgoing, QStringLiteral("iq")))
            QVERIFY(iq.attribute(QStringLiteral("id")) != QLatin1String("rx3"));
    }

    // The requests are built by hand and given straight to the dialog, so no second account has to
    // ask. The answers still leave through the logged-in account and are read from its outgoing
    // stanzas.
    void subscriptionRequestsAreAuthorisedOrDenied()
    {
        KivAccount *a = freshAccount(QStringLiteral("popular"));
        QVERIFY(a);
        const XMPP::Jid fan(QStringLiteral("fan@example.net"));
        const XMPP::Jid critic(QStringLiteral("critic@example.net"));

        QPointer<EventDlg> dialog = createEventDlg(a, fan);
        dialog->updateEvent(KivEvent::Ptr(new AuthEvent(fan, QStringLiteral("subscribe"), a)));
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_auth")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([a] { return !presencesOfType(a, QStringLiteral("subscribed")).isEmpty(); }));
        QCOMPARE(presencesOfType(a, QStringLiteral("subscribed")).first().attribute(QStringLiteral("to")), fan.full());
        QTRY_VERIFY(dialog.isNull());

        dialog = createEventDlg(a, critic);
        dialog->updateEvent(KivEvent::Ptr(new AuthEvent(critic, QStringLiteral("subscribe"), a)));
        // Unlike the first dialog, this one is given the value 2 before the click, and Deny must
        // close it all the same.
        dialog->updateReadNext(nullptr, 2);
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_deny")), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(KivoraTest::waitUntil([a] { return !presencesOfType(a, QStringLiteral("unsubscribed")).isEmpty(); }));
        QCOMPARE(
            presencesOfType(a, QStringLiteral("unsubscribed")).first().attribute(QStringLiteral("to")), critic.full());
    }
};

KIVORA_TEST(EventDlgServerTest)
#include "tst_eventdlg_server.moc"
