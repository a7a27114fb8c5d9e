#include "client.h"
#include "jinglertp_p.h"
#include "testregistry.h"
#include "udpportreserver.h"

#include <QtCore/QPointer>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

// The parts of a call's ICE set-up that need no peer: name lookups, the stopper and the
// channel before it has agents.
class JingleRtpIceTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void resolverAnswersThroughTheEventLoop_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("nothing to resolve") << QStringList { "", "", "", "" } << QStringList { "", "", "", "" };
        QTest::newRow("addresses as given")
            << QStringList { "192.0.2.1", "", "127.0.0.1", "" } << QStringList { "192.0.2.1", "", "127.0.0.1", "" };
    }

    void resolverAnswersThroughTheEventLoop()
    {
        QFETCH(QStringList, names);
        JingleRtpResolver resolver;
        QSignalSpy finished(&resolver, &JingleRtpResolver::finished);
        resolver.start(names.at(0), names.at(1), names.at(2), names.at(3));
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(10000));
        QFETCH(QStringList, addresses);
        for (int i = 0; i < JingleRtpResolver::Count; ++i)
            QCOMPARE(resolver.address(i), addresses.at(i).isEmpty() ? QHostAddress() : QHostAddress(addresses.at(i)));
        QCOMPARE(finished.count(), 1);
    }

    void stopperDeletesAgentsThatNeverStarted()
    {
        QPointer<Ice176> a = new Ice176;
        QPointer<Ice176> b = new Ice176;
        QPointer<UdpPortReserver> reserver = new UdpPortReserver;
        QPointer<IceStopper> stopper = new IceStopper;
        stopper->start(reserver, { a.data(), b.data() });
        QVERIFY(stopper && reserver);
        QTRY_VERIFY_WITH_TIMEOUT(!stopper && !a && !b && !reserver, 10000);
    }

    void stopperStopsRunningAgents()
    {
        QPointer<Ice176> agent = new Ice176;
        Ice176::LocalAddress local;
        local.addr = QHostAddress(QHostAddress::LocalHost);
        agent->setLocalAddresses({ local });
        agent->setComponentCount(2);
        QSignalSpy started(agent.data(), &Ice176::started);
        agent->start(Ice176::Initiator);
        QVERIFY(started.count() == 1 || started.wait(10000));
        QPointer<IceStopper> stopper = new IceStopper;
        stopper->start(nullptr, { agent.data() });
        QTRY_VERIFY_WITH_TIMEOUT(!stopper && !agent, 10000);
    }

    // Before activation the channel has no agents: what is written goes nowhere and
    // nothing can be read.
    void channelBeforeActivationCarriesNothing()
    {
        Client client;
        JingleRtpManager manager(&client);
        std::unique_ptr<JingleRtp> call(manager.createOutgoing());
        JingleRtpChannel *channel = call->rtpChannel();
        QVERIFY(channel);
        for (int type : { 1, 2, 3 }) {
            RtpPacket packet;
            packet.type = type;
            packet.value = "dropped";
            channel->write(packet);
        }
        QVERIFY(!channel->packetsAvailable());
        QCOMPARE(channel->read().type, 0);
        QVERIFY(manager.takeIncoming() == nullptr);
    }
};

KIVORA_TEST(JingleRtpIceTest)
#include "tst_jinglertpice.moc"
