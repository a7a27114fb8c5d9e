/*
 * Checks what transports have in common: how a manager matches features, how a transport asks its
 * acceptors and finishes, how a selector picks transports and takes them back, and how an
 * application waits for its connection. Loopback managers stand in for real transports and can be
 * registered under other namespaces. Where a method has a twin ending in _data, QtTest runs it
 * once for each row the twin adds. Sessions are created by hand, and each test lets go of its
 * transports and applications before it deletes the session.
 */
#include "application.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

const QString ibbNS = QStringLiteral("urn:xmpp:jingle:transports:ibb:1");
const QString s5bNS = QStringLiteral("urn:xmpp:jingle:transports:s5b:1");
const QString iceNS = QStringLiteral("urn:xmpp:jingle:transports:ice:0");

// A client whose managers stand for the three shipped transports.
struct ThreeTransports {
    explicit ThreeTransports(RoutedClient &c)
    {
        // The loopback transport is taken out first, so that only the three below are available.
        // The tests expect them listed in this order, with ice last and therefore preferred.
        c.jingle->unregisterTransport(loopbackNS);
        // The first pair names its type because the element type of the list is deduced from it;
        // the other two can then be bare braces.
        for (const auto &[ns, features] :
            { QPair<QString, int>(ibbNS, 0x082A), { s5bNS, 0x0868 }, { iceNS, 0x1C39 } }) {
            auto *manager = new LoopbackTransportManager(ns, TransportFeatures(features), c.jingle);
            c.jingle->registerTransport(manager);
        }
    }
};

// An application past the point where its transport may change.
class SettledApplication : public TestApplication {
public:
    using TestApplication::TestApplication;
    // Makes the application turn down a transport its selector offers, which is the situation the
    // test of endless offers needs.
    bool isTransportReplaceEnabled() const override { return false; }
};

} // namespace

class TransportBasesTest : public QObject {
    Q_OBJECT

private slots:
    void connectionNeedsEveryRequestedFeature_data()
    {
        QTest::addColumn<int>("managerFeatures");
        QTest::addColumn<int>("desired");
        QTest::addColumn<bool>("canMake");

        // A manager qualifies when every desired bit is among its own: 0x082A & 0x0828 gives
        // 0x0828 back.
        QTest::newRow("in-band") << 0x082A << 0x0828 << true;
        QTest::newRow("socks5") << 0x0868 << 0x0828 << true;
        QTest::newRow("ice with dtls") << 0x1C39 << 0x0828 << true;
        // 0x1431 & 0x0828 leaves only 0x0020, so 0x0808 is missing and the answer is no.
        QTest::newRow("ice without dtls") << 0x1431 << 0x0828 << false;
        // A request for no features cannot miss one, so it succeeds whatever the manager has.
        QTest::newRow("nothing asked") << 0x1431 << 0 << true;
    }

    void connectionNeedsEveryRequestedFeature()
    {
        QFETCH(int, managerFeatures);
        QFETCH(int, desired);
        LoopbackTransportManager manager(loopbackNS, TransportFeatures(managerFeatures));
        QTEST(manager.canMakeConnection(TransportFeatures(desired), loopbackNS), "canMake");
    }

    void acceptorsAreAskedInOrderByFeaturesAndComponent_data()
    {
        // The three acceptor lists run in parallel: entry i of each describes acceptor i. The
        // asked column holds the indexes that should be called, in that order.
        QTest::addColumn<QList<int>>("acceptorFeatures");
        QTest::addColumn<QList<int>>("acceptorComponents");
        QTest::addColumn<QList<int>>("acceptorAnswers");
        QTest::addColumn<int>("connectionFeatures");
        QTest::addColumn<int>("connectionComponent");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<bool>("taken");

        QTest::newRow("no acceptor") << QList<int>() << QList<int>() << QList<int>() << 0x0A28 << 0 << QList<int>()
                                     << false;
        // Features 0 and component -1 both act as wildcards, so component 3 with unrelated
        // features is still offered.
        QTest::newRow("features 0 takes anything")
            << QList<int> { 0 } << QList<int> { -1 } << QList<int> { 1 } << 0x0451 << 3 << QList<int> { 0 } << true;
        // Both acceptors fit, but the first yes ends the search and index 1 is not called.
        QTest::newRow("first that says yes wins") << QList<int> { 0x0828, 0x0828 } << QList<int> { -1, -1 }
                                                  << QList<int> { 1, 1 } << 0x0A28 << 0 << QList<int> { 0 } << true;
        QTest::newRow("second asked when first says no")
            << QList<int> { 0x0828, 0x0828 } << QList<int> { -1, -1 } << QList<int> { 0, 1 } << 0x0A28 << 0
            << QList<int> { 0, 1 } << true;
        QTest::newRow("all say no") << QList<int> { 0, 0 } << QList<int> { -1, -1 } << QList<int> { 0, 0 } << 0x0A28
                                    << 0 << QList<int> { 0, 1 } << false;
        // 0x0400 & 0x0A28 is 0, so the first acceptor is passed over without being called; 0x0020
        // is contained in 0x0A28, so the second is asked.
        QTest::newRow("missing feature skipped") << QList<int> { 0x0400, 0x0020 } << QList<int> { -1, -1 }
                                                 << QList<int> { 1, 1 } << 0x0A28 << 0 << QList<int> { 1 } << true;
        // For component 1 the acceptors bound to components 0 and 2 are skipped although their
        // features fit; only the wildcard at index 2 is asked.
        QTest::newRow("component must match") << QList<int> { 0, 0, 0 } << QList<int> { 0, 2, -1 }
                                              << QList<int> { 1, 1, 1 } << 0x0451 << 1 << QList<int> { 2 } << true;
        // Component 0 is a real component and matches itself; only -1 means any.
        QTest::newRow("component zero") << QList<int> { 0 } << QList<int> { 0 } << QList<int> { 1 } << 0x0451 << 0
                                        << QList<int> { 0 } << true;
    }

    void acceptorsAreAskedInOrderByFeaturesAndComponent()
    {
        QFETCH(QList<int>, acceptorFeatures);
        QFETCH(QList<int>, acceptorComponents);
        QFETCH(QList<int>, acceptorAnswers);
        QFETCH(int, connectionFeatures);
        QFETCH(int, connectionComponent);

        RoutedClient alice(QStringLiteral("alice"));
        Session *session = alice.jingle->newSession(Jid(QStringLiteral("bob@example.org/kivora")));
        auto transport = session->newOutgoingTransport(loopbackNS);
        QVERIFY(transport);
        QList<int> asked;
        for (int i = 0; i < acceptorFeatures.size(); ++i) {
            // The index and the answer are copied into the callback because both are gone or
            // changed by the time it runs. The list of calls is captured by reference, so all
            // acceptors write to the same one.
            const bool answer = acceptorAnswers.at(i);
            transport->addAcceptor(
                TransportFeatures(acceptorFeatures.at(i)),
                [&asked, i, answer](const Connection::Ptr &) {
                    asked.append(i);
                    return answer;
                },
                acceptorComponents.at(i));
        }
        auto connection
            = QSharedPointer<LoopbackConnection>::create(TransportFeatures(connectionFeatures), connectionComponent);
        // Must be registered before the call that prints it. QtTest also fails the test if the
        // announced message does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Transport::notifyIncomingConnection");
        QTEST(transport->notifyIncomingConnection(connection), "taken");
        QTEST(asked, "asked");
        // Drops the test's own reference, which would otherwise outlive the session.
        transport.reset();
        delete session;
    }

    void finishingFailsOnlyWithoutSuccess_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<bool>("failed");

        // Success and a missing condition both count as a quiet end: the state changes, but failed
        // is not emitted.
        QTest::newRow("success") << int(Reason::Success) << false;
        QTest::newRow("no condition") << int(Reason::NoReason) << false;
        QTest::newRow("failed-transport") << int(Reason::FailedTransport) << true;
        QTest::newRow("connectivity-error") << int(Reason::ConnectivityError) << true;
    }

    void finishingFailsOnlyWithoutSuccess()
    {
        QFETCH(int, condition);
        RoutedClient alice(QStringLiteral("alice"));
        Session *session = alice.jingle->newSession(Jid(QStringLiteral("bob@example.org/kivora")));
        auto transport = session->newOutgoingTransport(loopbackNS);
        // Gives prevState a definite value to be compared with after the transport finishes.
        transport->setState(State::Pending);
        QStringList order;
        // Both slots append to one list, so the test sees the order of the two signals as well as
        // whether they came.
        connect(transport.data(), &Transport::failed, this, [&order]() { order.append(QStringLiteral("failed")); });
        connect(transport.data(), &Transport::stateChanged, this,
            [&order]() { order.append(QStringLiteral("stateChanged")); });
        QTest::ignoreMessage(QtDebugMsg, QByteArray("Transport::onFinish: " + loopbackNS.toLatin1()).constData());
        transport->onFinish(Reason::Condition(condition), QStringLiteral("why"));
        QFETCH(bool, failed);
        // A listener hears failed before stateChanged, so it can react to the failure before the
        // Finished state is announced.
        QCOMPARE(order,
            failed ? QStringList({ QStringLiteral("failed"), QStringLiteral("stateChanged") })
                   : QStringList({ QStringLiteral("stateChanged") }));
        QCOMPARE(transport->state(), State::Finished);
        QCOMPARE(transport->prevState(), State::Pending);
        QCOMPARE(int(transport->lastReason().condition()), condition);

        order.clear();
        // Stopping a finished transport emits nothing. Setting Finished a second time does emit
        // stateChanged, so setState does not filter out a repeated state.
        transport->stop();
        QVERIFY(order.isEmpty());
        transport->setState(State::Finished);
        QCOMPARE(order, QStringList({ QStringLiteral("stateChanged") }));
        transport.reset();
        delete session;
    }

    void selectorPrefersTheLastTransportThePeerSupports_data()
    {
        // The left column is what the selector holds after one getNextTransport. Transports the
        // peer lacks are dropped, but the chosen one stays: without ice, s5b is picked and both
        // ibb and s5b remain.
        QTest::addColumn<QStringList>("peerTransports");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("left");

        QTest::newRow("peer has all") << QStringList { ibbNS, s5bNS, iceNS } << iceNS
                                      << QStringList { ibbNS, s5bNS, iceNS };
        QTest::newRow("peer lacks ice") << QStringList { ibbNS, s5bNS } << s5bNS << QStringList { ibbNS, s5bNS };
        QTest::newRow("peer has only in-band") << QStringList { ibbNS } << ibbNS << QStringList { ibbNS };
        // Without known caps no transport is confirmed, so nothing is returned and the list ends
        // up empty.
        QTest::newRow("peer caps unknown") << QStringList() << QString() << QStringList();
    }

    void selectorPrefersTheLastTransportThePeerSupports()
    {
        QFETCH(QStringList, peerTransports);
        RoutedClient alice(QStringLiteral("alice"));
        ThreeTransports aliceTransports(alice);
        RoutedClient bob(QStringLiteral("bob"));
        // Bob's transports are registered before alice learns his caps, so that they can be part
        // of what she learns.
        for (const QString &ns : std::as_const(peerTransports))
            bob.jingle->registerTransport(new LoopbackTransportManager(ns, TransportFeatures(0x0828), bob.jingle));
        // The row with an empty list stands for a peer whose caps alice has not learned.
        if (!peerTransports.isEmpty())
            alice.learnCapsOf(bob);

        // This list comes from alice's own managers, so it is the same in each row whatever bob
        // supports.
        QCOMPARE(alice.jingle->availableTransports(TransportFeatures(0x0828)), QStringList({ ibbNS, s5bNS, iceNS }));
        Session *session = alice.jingle->newSession(bob.client.jid());
        NSTransportsList selector(session, alice.jingle->availableTransports(TransportFeatures(0x0828)));
        auto transport = selector.getNextTransport();
        QFETCH(QString, first);
        // A null transport is turned into an empty string, which is what the row for unknown caps
        // expects.
        QCOMPARE(transport ? transport->pad()->ns() : QString(), first);
        QTEST(selector.transports(), "left");
        QCOMPARE(selector.hasMoreTransports(), !first.isEmpty());
        transport.reset();
        delete session;
    }

    void replacedOwnTransportGoesBackToTheEnd()
    {
        RoutedClient alice(QStringLiteral("alice"));
        ThreeTransports aliceTransports(alice);
        RoutedClient bob(QStringLiteral("bob"));
        ThreeTransports bobTransports(bob);
        alice.learnCapsOf(bob);
        Session *session = alice.jingle->newSession(bob.client.jid());
        Application *app = session->newContent(testApplicationNS);
        QVERIFY(app);
        // The application hands out its selector by a base type; the cast gives access to the list
        // of namespaces and yields null for any other kind of selector.
        auto *selector = dynamic_cast<NSTransportsList *>(app->transportSelector());
        QVERIFY(selector);
        QCOMPARE(selector->transports(), QStringList({ ibbNS, s5bNS, iceNS }));

        QTest::ignoreMessage(QtDebugMsg, "selecting next transport");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^setting transport ")));
        // Unlike getNextTransport in the test above, this takes the chosen transport out of the
        // list: ice is in use, and ibb and s5b remain.
        QVERIFY(app->selectNextTransport());
        QCOMPARE(app->transport()->pad()->ns(), iceNS);
        QCOMPARE(selector->transports(), QStringList({ ibbNS, s5bNS }));

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("resetting .*ice:0 transport in favor")));
        // Setting s5b by hand removes it from the list and puts the replaced ice back at the end,
        // so ibb, s5b becomes ibb, ice.
        QVERIFY(app->setTransport(session->newOutgoingTransport(s5bNS)));
        QCOMPARE(app->transport()->pad()->ns(), s5bNS);
        QCOMPARE(selector->transports(), QStringList({ ibbNS, iceNS }));
        // The session has not been initiated, so the swap stays local and no replacement is
        // pending with the peer.
        QCOMPARE(app->transportReplaceState(), Application::TransportReplaceState::NoReplace);

        // The returned ice now stands last and is therefore offered again.
        auto again = selector->nextTransport();
        QCOMPARE(again->pad()->ns(), iceNS);
        // A null transport does not count as a possible replacement.
        QVERIFY(!selector->canReplace(app->transport(), QSharedPointer<Transport>()));
        again.reset();
        delete app;
        delete session;
    }

    void transportThatCannotBeSetIsNotOfferedForEver()
    {
        RoutedClient alice(QStringLiteral("alice"));
        ThreeTransports aliceTransports(alice);
        RoutedClient bob(QStringLiteral("bob"));
        ThreeTransports bobTransports(bob);
        alice.learnCapsOf(bob);
        Session *session = alice.jingle->newSession(bob.client.jid());
        // Built directly because startApplication would make a plain TestApplication. It gets the
        // three namespaces, so its selector does have candidates to offer.
        auto *app = new SettledApplication(session->applicationPad(testApplicationNS), QStringLiteral("c1"),
            Origin::Initiator, Origin::Initiator, alice.jingle->availableTransports(TransportFeatures(0x0828)));
        // The selector's candidate is refused each time it is offered: asking gives up
        // instead of spinning.
        QTest::ignoreMessage(QtDebugMsg, "selecting next transport");
        QVERIFY(!app->selectNextTransport());
        QVERIFY(!app->transport());
        delete app;
        delete session;
    }

    void connectionWaiterHandsOverOrMovesOn_data()
    {
        // The remote column says who created the transport. The outcome column is a keyword that
        // the test turns into an event further down, and handedOver tells whether the application
        // should end up with a connection.
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("handedOver");

        QTest::newRow("own transport connects") << false << "connected" << true;
        QTest::newRow("own transport's connection fails") << false << "error" << false;
        QTest::newRow("own transport finishes first") << false << "finished" << false;
        QTest::newRow("no channel for the features") << false << "no-channel" << false;
        QTest::newRow("peer's transport offers an open connection") << true << "offered" << true;
    }

    void connectionWaiterHandsOverOrMovesOn()
    {
        QFETCH(bool, remote);
        QFETCH(QString, outcome);
        RoutedClient alice(QStringLiteral("alice"));
        RoutedClient bob(QStringLiteral("bob"));
        alice.learnCapsOf(bob);
        Session *session = alice.jingle->newSession(bob.client.jid());
        // Alice opened the session and is its initiator, so a Responder creator makes both content
        // and transport the peer's.
        const Origin creator = remote ? Origin::Responder : Origin::Initiator;
        // The cast holds because startApplication makes nothing but TestApplication; it returns
        // null for an empty name or no creator, and neither occurs here.
        auto *app = static_cast<TestApplication *>(alice.apps->startApplication(
            session->applicationPad(testApplicationNS), QStringLiteral("a"), creator, Origin::Both));
        auto pad = session->transportPad(loopbackNS);
        QSharedPointer<Transport> transport = alice.transport->newTransport(pad, creator);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^setting transport ")));
        QVERIFY(app->setTransport(transport));
        // Has to be set before waitForConnection, which passes the features on. The transport then
        // has no channel to give, and the wait fails without any event.
        if (outcome == QLatin1String("no-channel"))
            app->wantedFeatures = TransportFeatures(0x1000);
        // The text depends on the row, so the pattern accepts any debug message. One registration
        // covers one message.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(".*")));
        app->waitForConnection();
        auto *loopback = static_cast<LoopbackTransport *>(transport.data());
        if (outcome == QLatin1String("connected")) {
            // On our own transport the waiter opens a single channel itself and names it after the
            // content, here a. Nothing is handed over until that channel connects.
            QCOMPARE(loopback->channels().size(), 1);
            QCOMPARE(loopback->channels().first()->channelId(), QStringLiteral("a"));
            static_cast<LoopbackConnection *>(loopback->channels().first().data())->markConnected();
        } else if (outcome == QLatin1String("error")) {
            static_cast<LoopbackConnection *>(loopback->channels().first().data())->fail(3);
        } else if (outcome == QLatin1String("finished")) {
            // The transport ends before its channel connects, so the waiter has to notice the
            // transport finishing and not just the channel.
            transport->onFinish(Reason::ConnectivityError);
        } else if (outcome == QLatin1String("offered")) {
            // On the peer's transport the waiter accepts instead of opening. The offered 0x0A28
            // contains the wanted 0x0828, so it is taken.
            auto offered = QSharedPointer<LoopbackConnection>::create(TransportFeatures(0x0A28));
            offered->markConnected();
            QVERIFY(transport->notifyIncomingConnection(offered));
            // The waiter holds its one connection: a second offer passes it by.
            QVERIFY(!transport->notifyIncomingConnection(
                QSharedPointer<LoopbackConnection>::create(TransportFeatures(0x0A28))));
        }
        QFETCH(bool, handedOver);
        QCOMPARE(!app->connection.isNull(), handedOver);
        if (!handedOver) {
            // Nothing else to try: the content ends for want of a transport.
            QCOMPARE(transport->state(), State::Finished);
            // The content ends with FailedTransport in each failing row, even where the transport
            // itself finished with ConnectivityError.
            QCOMPARE(app->terminationReason().condition(), Reason::FailedTransport);
        }
        // Runs the event loop until the application has no child objects left, which shows that
        // the wait leaves no helper behind.
        QTRY_COMPARE(app->findChildren<QObject *>().size(), 0);
        // Connection, application, transport and pad are released in turn, and the session they
        // were made from goes last.
        app->connection.reset();
        delete app;
        transport.reset();
        pad.reset();
        delete session;
    }

    void sessionKnowsItsOwnJid()
    {
        RoutedClient alice(QStringLiteral("alice"), QStringLiteral("desk"));
        Session *session = alice.jingle->newSession(Jid(QStringLiteral("bob@example.org/kivora")));
        // The resource chosen for the client has to appear in the session's own full JID.
        QCOMPARE(session->me().full(), QStringLiteral("alice@example.org/desk"));
        QCOMPARE(session->localParty(), alice.client.jid());
        QCOMPARE(session->initiator(), alice.client.jid());
        QCOMPARE(session->responder().full(), QStringLiteral("bob@example.org/kivora"));
        QCOMPARE(session->peerRole(), Origin::Responder);
        delete session;
    }

    void sidsAreShortBase32AndFreeForThePeer()
    {
        RoutedClient alice(QStringLiteral("alice"));
        // The digits 0-9 and the letters a-v make 32 symbols. Six of them cover values below 2^30,
        // seven values below 2^35.
        const QRegularExpression form(QStringLiteral("^[0-9a-v]{6,7}$"));
        // A single sid could fit the form by luck, so many are drawn.
        for (int i = 0; i < 200; ++i)
            QVERIFY2(form.match(alice.jingle->generateSid()).hasMatch(), "sid form");
    }
};

// The include of the moc output after this is needed because the test class with Q_OBJECT is
// defined in a .cpp file.
KIVORA_TEST(TransportBasesTest)
#include "tst_bases.moc"
