/*
 * Loads two test plug-ins into a plug-in manager and checks what they see and send through two
 * accounts on one server. The set-up enables the plug-ins before either account logs in, so that
 * their login notices can be counted, and the tests then share both connections. Stanzas are
 * written through a plug-in's host; the outcome is read from notes the plug-ins leave under a key,
 * or from spies on a client's XML. The notes outlast a test function, so they are cleared before
 * the action under test. The last data row takes one account offline, so tests that need it online
 * have to run earlier.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginstanzaio.h"
#include "plugintestsupport.h"
#include "serverfixture.h"
#include "testenvironment.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace PluginTest;

// Plug-ins on accounts logged in to a private prosody: IQ handlers answering, raw
// messages, login notices and status changes.
class PluginsServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    // Plain pointers that cleanupTestCase deletes: the accounts first and the manager last.
    PluginManager *manager = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;

    // Looks at the first argument of the signals recorded so far and does not wait, so callers put
    // it in a QTRY macro when the text may still be on its way. An empty spy gives false.
    static bool sawText(const QSignalSpy &spy, const QString &needle)
    {
        for (const QList<QVariant> &args : spy) {
            if (args.first().toString().contains(needle))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // An empty string means the server is up; otherwise the comparison prints the returned
        // text.
        QCOMPARE(fixture.start(), QString());

        QVERIFY(!installPlugin(QStringLiteral("tp_alpha")).isEmpty());
        QVERIFY(!installPlugin(QStringLiteral("tp_beta")).isEmpty());
        manager = new PluginManager;
        fixture.newContactList();
        // The accounts report to the plug-ins, as the controller's accounts do.
        fixture.environment()->hooks = manager->accountHooks();
        manager->loadAutoLoadPlugins(nullptr);
        for (const QString &name : { QStringLiteral("alpha"), QStringLiteral("beta") }) {
            // The option alone has to enable the plug-in, and at once: the check below follows
            // without a wait.
            KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + name, true);
            QVERIFY(manager->isPluginEnabled(name));
        }

        // Cleared after the plug-ins are enabled and before the first login, so the login test
        // counts notices of these two logins.
        clearNotes("kivora.test.login");
        alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        // A priority of its own for every status, which a status change must keep.
        UserAccount bobRecord = fixture.record(QStringLiteral("bob"));
        bobRecord.priorityDependsOnStatus = false;
        bobRecord.priority = 7;
        bob = fixture.loggedIn(bobRecord);
        QVERIFY(bob);
    }

    void cleanupTestCase()
    {
        // The accounts report to hooks taken from the manager, so they go first, and the manager
        // is deleted after the fixture has ended.
        delete alice;
        delete bob;
        manager->unloadEverything();
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void eachPluginHearsOfALoginOnce()
    {
        const QStringList logins = notes("kivora.test.login");
        for (KivAccount *account : { alice, bob }) {
            const int id = manager->accountIndexOf(account);
            // A note joins plug-in and account index, such as "tp_alpha:0". The count matches
            // whole entries, so a missing notice gives 0 and a repeated one 2.
            QCOMPARE(logins.count(QStringLiteral("tp_alpha:%1").arg(id)), 1);
            QCOMPARE(logins.count(QStringLiteral("tp_beta:%1").arg(id)), 1);
        }
    }

    // Both ends live in this process, so one list of notes holds the request as alice's account
    // sees it and the answer as bob's does; the account index tells them apart.
    void iqGetReachesHandlerAndItsAnswerComesBack()
    {
        const int aliceId = manager->accountIndexOf(alice);
        const int bobId = manager->accountIndexOf(bob);
        PluginHost *alpha = hostOf(manager, QStringLiteral("alpha"));
        clearNotes("kivora.test.iq");
        QSignalSpy bobIncoming(bob->client(), &XMPP::Client::xmlIncoming);
        // Sent to the full JID, because a server answers an IQ to a bare JID on the account's
        // behalf instead of passing it to the client.
        alpha->stanzaIo()->writeStanza(bobId,
            QStringLiteral("<iq type='get' id='plug-1' to='%1'><query xmlns='urn:kivora:test:tp_alpha'/></iq>")
                .arg(alice->client()->jid().full()));

        const QString asked = QStringLiteral("tp_alpha:get:%1:urn:kivora:test:tp_alpha:plug-1").arg(aliceId);
        // The empty answer reaches the handler of the namespace that was asked in.
        const QString answered = QStringLiteral("tp_alpha:result:%1::plug-1").arg(bobId);
        QTRY_VERIFY2_WITH_TIMEOUT(notes("kivora.test.iq").contains(answered),
            qPrintable(notes("kivora.test.iq").join(QLatin1Char(' '))), 10000);
        // The whole list is compared, which also checks the order and that tp_beta noted nothing.
        QCOMPARE(notes("kivora.test.iq"), QStringList({ asked, answered }));
        QVERIFY(!sawText(bobIncoming, QStringLiteral("feature-not-implemented")));
    }

    // The payload is in the namespace tp_alpha answers for, so matching answers by namespace alone
    // would fail here.
    void answerWithAnUnaskedIdReachesNoHandler()
    {
        const int bobId = manager->accountIndexOf(bob);
        clearNotes("kivora.test.iq");
        QSignalSpy aliceIncoming(alice->client(), &XMPP::Client::xmlIncoming);
        hostOf(manager, QStringLiteral("beta"))
            ->stanzaIo()
            ->writeStanza(bobId,
                QStringLiteral(
                    "<iq type='result' id='plug-unasked' to='%1'><query xmlns='urn:kivora:test:tp_alpha'/></iq>")
                    .arg(alice->client()->jid().full()));
        // The stanza must have arrived first; before that, empty notes would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(sawText(aliceIncoming, QStringLiteral("plug-unasked")), 10000);
        QCOMPARE(notes("kivora.test.iq"), QStringList());
    }

    // A request left unanswered too long is forgotten: its late answer reaches no handler.
    void lateAnswerToAnExpiredRequestReachesNoHandler()
    {
        const int bobId = manager->accountIndexOf(bob);
        PluginHost *alpha = hostOf(manager, QStringLiteral("alpha"));
        // Shared with the clock function, which the host keeps after this test returns. The clock
        // stays at its last value, so alpha's requests in the next test do not age.
        const auto now = std::make_shared<qint64>(1000);
        alpha->stanzaIo()->setIqClock([now] { return *now; });
        clearNotes("kivora.test.iq");
        QSignalSpy bobIncoming(bob->client(), &XMPP::Client::xmlIncoming);
        // Recorded at 1000. The clock then moves on by the full lifetime before the answer can
        // come in, so a request exactly that old has to count as expired.
        alpha->stanzaIo()->writeStanza(bobId,
            QStringLiteral("<iq type='get' id='plug-late' to='%1'><query xmlns='urn:kivora:test:tp_alpha'/></iq>")
                .arg(alice->client()->jid().full()));
        *now += PluginStanzaIo::PendingIqLifetimeMs;
        QTRY_VERIFY_WITH_TIMEOUT(sawText(bobIncoming, QStringLiteral("plug-late")), 10000);
        const QString answered = QStringLiteral("tp_alpha:result:%1::plug-late").arg(bobId);
        QVERIFY(!notes("kivora.test.iq").contains(answered));
        QCOMPARE(alpha->stanzaIo()->pendingIqCount(), 0);
    }

    // Only the newest requests are kept for their answers.
    void pendingRequestsAreCapped()
    {
        const int bobId = manager->accountIndexOf(bob);
        PluginHost *alpha = hostOf(manager, QStringLiteral("alpha"));
        clearNotes("kivora.test.iq");
        // With a cap of N the ids run from 0 to N + 9, and the ten oldest, 0 to 9, have to give
        // way.
        const int count = PluginStanzaIo::MaxPendingIqs + 10;
        for (int i = 0; i < count; ++i)
            alpha->stanzaIo()->writeStanza(bobId,
                QStringLiteral("<iq type='get' id='plug-cap-%1' to='%2'><query xmlns='urn:kivora:test:tp_alpha'/></iq>")
                    .arg(i)
                    .arg(alice->client()->jid().full()));
        // Compared before the event loop runs again, so no answer has yet taken a request off the
        // list.
        QCOMPARE(alpha->stanzaIo()->pendingIqCount(), PluginStanzaIo::MaxPendingIqs);
        const QString last = QStringLiteral("tp_alpha:result:%1::plug-cap-%2").arg(bobId).arg(count - 1);
        // The server keeps the order of stanzas between two clients, so once the last answer is
        // in, the earlier ones have been through too and the checks below are final.
        QTRY_VERIFY_WITH_TIMEOUT(notes("kivora.test.iq").contains(last), 20000);
        QVERIFY(!notes("kivora.test.iq").contains(QStringLiteral("tp_alpha:result:%1::plug-cap-0").arg(bobId)));
        QCOMPARE(alpha->stanzaIo()->pendingIqCount(), 0);
    }

    // A stanza a plug-in writes itself (one it held back, such as a presence waiting for
    // its signature) goes on through the plug-ins after it, and only those.
    void writtenStanzaGoesOnThroughTheLaterPluginsOnly()
    {
        const int bobId = manager->accountIndexOf(bob);
        // Alpha comes before beta: what alpha writes still passes tp_beta, while nothing comes
        // after beta, so its stanza leaves no note.
        for (const QString &writer : { QStringLiteral("alpha"), QStringLiteral("beta") }) {
            clearNotes("kivora.test.outgoing");
            QSignalSpy aliceIncoming(alice->client(), &XMPP::Client::xmlIncoming);
            const QString id = QStringLiteral("plugin-order-by-") + writer;
            hostOf(manager, writer)
                ->stanzaIo()
                ->writeStanza(bobId,
                    QStringLiteral("<message type='chat' id='%1' to='%2'><body>held</body></message>")
                        .arg(id, alice->client()->jid().full()));
            QTRY_VERIFY_WITH_TIMEOUT(sawText(aliceIncoming, id), 10000);
            const QStringList later
                = writer == QLatin1String("alpha") ? QStringList({ QStringLiteral("tp_beta") }) : QStringList();
            QCOMPARE(notes("kivora.test.outgoing"), later);
        }
    }

    void writeMessageSendsExactlyTheEscapedStanza()
    {
        const int aliceId = manager->accountIndexOf(alice);
        QSignalSpy aliceOutgoing(alice->client(), &XMPP::Client::xmlOutgoing);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        const QString to = bob->jid().bare();
        // The "%1" would be replaced if the stanza were put together with chained arg() calls; it
        // has to come through as typed. The expected text below is joined with + for the same
        // reason.
        const QString body = QStringLiteral("a<b & 'c' %1");
        const QString subject = QStringLiteral("x>y");
        hostOf(manager, QStringLiteral("alpha"))
            ->stanzaIo()
            ->writeMessage(aliceId, to, body, subject, QStringLiteral("chat"));
        const QString expected = QLatin1String("<message to='") + to
            + QLatin1String("' type='chat'><subject>x&gt;y</subject><body>a&lt;b &amp; 'c' %1</body></message>");
        QStringList written;
        for (const QList<QVariant> &args : std::as_const(aliceOutgoing))
            written.append(args.first().toString());
        QVERIFY2(written.contains(expected), qPrintable(written.join(QLatin1Char('\n'))));
        // The event loop has not run since the message was written, so the wait cannot miss a
        // signal that came earlier. Parsed again, the texts must equal the unescaped originals.
        QVERIFY(bobMessages.wait(10000));
        const auto message = bobMessages.first().first().value<XMPP::Message>();
        QCOMPARE(message.body(), body);
        QCOMPARE(message.subject(), subject);
    }

    void changeStatusDoesWhatItSays_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("type");
        QTest::newRow("do not disturb") << "dnd" << int(XMPP::Status::DND);
        QTest::newRow("invisible") << "invisible" << int(XMPP::Status::Invisible);
        // Kept as the last row, since it logs bob out and the other rows need him active.
        QTest::newRow("offline") << "offline" << int(XMPP::Status::Offline);
    }

    // Asked by the plug-in, the status keeps the account's own priority and stays the
    // user's choice, as one set from the status menu does.
    void changeStatusDoesWhatItSays()
    {
        QFETCH(QString, status);
        QFETCH(int, type);
        const int bobId = manager->accountIndexOf(bob);
        QSignalSpy sent(bob->client(), &XMPP::Client::xmlOutgoing);
        callHost(hostOf(manager, QStringLiteral("beta")), QStringLiteral("changeStatus"), { bobId, status, "busy" });
        // Logging out takes a while, so this row waits; the other rows compare the status right
        // after the call.
        if (type == XMPP::Status::Offline) {
            QTRY_VERIFY_WITH_TIMEOUT(!bob->isActive(), 10000);
            return;
        }
        QCOMPARE(bob->status().type(), XMPP::Status::Type(type));
        QCOMPARE(bob->status().status(), QStringLiteral("busy"));
        // 7 is the fixed priority the set-up gave bob's record.
        QCOMPARE(bob->status().priority(), 7);
        QCOMPARE(bob->lastManualStatus().type(), XMPP::Status::Type(type));
        QVERIFY(bob->isActive());
        if (type == XMPP::Status::DND) {
            QVERIFY(sawText(sent, QStringLiteral("<show>dnd</show>")));
            QVERIFY(sawText(sent, QStringLiteral("<priority>7</priority>")));
        }
    }
};

KIVORA_TEST(PluginsServerTest)

#include "tst_plugins_server.moc"
