#include "fakedns.h"

#include "serviceresolver.h"
#include "weightednamerecordlist.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::NameRecord;
using XMPP::ServiceBoundRecord;
using XMPP::ServiceResolver;
using XMPP::WeightedNameRecordList;

namespace {

quint64 g_draw = 0;
quint64 g_lastHighest = 0;

quint64 scriptedDraw(quint64 highest)
{
    g_lastHighest = highest;
    return qMin(g_draw, highest);
}

ServiceBoundRecord srv(
    const QByteArray &target, int priority, int weight, const QString &service = QStringLiteral("xmpp-client"))
{
    NameRecord record(QStringLiteral("_xmpp-client._tcp.example.test"), 60);
    record.setSrvRecord(target, 5222, priority, weight);
    return ServiceBoundRecord(service, record);
}

QByteArrayList drain(WeightedNameRecordList &list)
{
    QByteArrayList targets;
    for (ServiceBoundRecord next = list.takeNext(); !next.record.isNull(); next = list.takeNext())
        targets += next.record.name();
    return targets;
}

// Collects the candidates a resolver hands out; asks for the next one after each.
struct Candidates {
    explicit Candidates(ServiceResolver *resolver)
        : ready(resolver, &ServiceResolver::resultReady)
        , errors(resolver, &ServiceResolver::error)
        , srvReady(resolver, &ServiceResolver::srvReady)
        , srvFailed(resolver, &ServiceResolver::srvFailed)
    {
    }

    QString at(int i) const
    {
        const QList<QVariant> args = ready.at(i);
        return args.at(0).value<QHostAddress>().toString() + QLatin1Char(' ')
            + QString::number(args.at(1).value<quint16>()) + QLatin1Char(' ') + args.at(3).toString();
    }

    QSignalSpy ready;
    QSignalSpy errors;
    QSignalSpy srvReady;
    QSignalSpy srvFailed;
};

} // namespace

class ServiceResolverTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeDns::reset(); }

    void lowerPriorityNeverComesFirst()
    {
        for (quint64 draw : { 0, 1, 30, 60 }) {
            WeightedNameRecordList list;
            list.setDraw(scriptedDraw);
            g_draw = draw;
            list.append(srv("zero", 10, 0));
            list.append(srv("sixty", 10, 60));
            list.append(srv("later", 20, 0));
            const QByteArrayList order = drain(list);
            QCOMPARE(order.size(), 3);
            QCOMPARE(order.last(), QByteArray("later"));
        }
    }

    // RFC 2782: draw 0..sum inclusive; pick the first record whose running sum reaches it.
    void weightedPickFollowsRfc2782_data()
    {
        QTest::addColumn<quint64>("draw");
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("0 picks the zero weight") << quint64(0) << QByteArray("zero");
        QTest::newRow("1 picks weight 10") << quint64(1) << QByteArray("ten");
        QTest::newRow("10 picks weight 10") << quint64(10) << QByteArray("ten");
        QTest::newRow("11 picks weight 20") << quint64(11) << QByteArray("twenty");
        QTest::newRow("30, the sum itself, picks weight 20") << quint64(30) << QByteArray("twenty");
    }

    void weightedPickFollowsRfc2782()
    {
        QFETCH(quint64, draw);
        QFETCH(QByteArray, first);
        WeightedNameRecordList list;
        list.setDraw(scriptedDraw);
        g_draw = draw;
        list.append(srv("twenty", 1, 20));
        list.append(srv("zero", 1, 0));
        list.append(srv("ten", 1, 10));
        QCOMPARE(list.takeNext().record.name(), first);
        QCOMPARE(g_lastHighest, quint64(30)); // the sum is a possible draw
    }

    void zeroWeightsComeNewestFirst()
    {
        WeightedNameRecordList list;
        list.append(srv("one", 1, 0));
        list.append(srv("two", 1, 0));
        list.append(srv("three", 1, 0));
        QCOMPARE(drain(list), QByteArrayList({ "three", "two", "one" }));
    }

    void duplicatesAreHandedOutOnce()
    {
        WeightedNameRecordList list;
        list.append(srv("same", 1, 5));
        list.append(srv("same", 1, 5));
        list.append(srv("same", 1, 5, QStringLiteral("xmpps-client")));
        QCOMPARE(drain(list).size(), 2);
        QVERIFY(list.takeNext().record.isNull());
    }

    void copiesPickIndependently()
    {
        WeightedNameRecordList list;
        list.append(srv("a", 1, 1));
        list.append(srv("b", 2, 1));
        list.append(srv("c", 3, 1));
        QCOMPARE(list.takeNext().record.name(), QByteArray("a"));
        WeightedNameRecordList copy = list;
        QCOMPARE(drain(copy), QByteArrayList({ "b", "c" }));
        QCOMPARE(drain(list), QByteArrayList({ "b", "c" }));
    }

    void queriesEveryServiceByAbsoluteName()
    {
        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start(
            { QStringLiteral("a"), QStringLiteral("b") }, QStringLiteral("tcp"), QStringLiteral("d.test"), 65535);
        QVERIFY(c.errors.wait(2000));
        QCOMPARE(c.srvFailed.count(), 1);
        QCOMPARE(FakeDns::queries().at(0), qMakePair(QByteArray("_a._tcp.d.test."), 33));
        QCOMPARE(FakeDns::queries().at(1), qMakePair(QByteArray("_b._tcp.d.test."), 33));
    }

    void servicesMixByPriorityAndKeepTheirLabels()
    {
        FakeDns::addSrv("_xmpps-client._tcp.d.test.", "tls.d.test", 5223, 5, 0);
        FakeDns::addSrv("_xmpp-client._tcp.d.test.", "plain.d.test", 5222, 10, 0);
        FakeDns::addAddress("tls.d.test", QHostAddress(QStringLiteral("2001:db8::1")));
        FakeDns::addAddress("plain.d.test", QHostAddress(QStringLiteral("2001:db8::2")));

        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start({ QStringLiteral("xmpp-client"), QStringLiteral("xmpps-client") }, QStringLiteral("tcp"),
            QStringLiteral("d.test"), 65535);
        QVERIFY(c.ready.wait(2000));
        QCOMPARE(c.srvReady.count(), 1);
        QCOMPARE(c.at(0), QStringLiteral("2001:db8::1 5223 xmpps-client"));
        QCOMPARE(c.ready.at(0).at(2).toString(), QStringLiteral("tls.d.test"));
        resolver.try_next(); // no A fallback for tls.d.test, so the next target
        QTRY_COMPARE(c.ready.count(), 2);
        QCOMPARE(c.at(1), QStringLiteral("2001:db8::2 5222 xmpp-client"));
    }

    void withoutSrvTheDomainItselfIsTried()
    {
        FakeDns::setAnswer("_xmpp-client._tcp.d.test.", 33, FakeDns::Answer());
        FakeDns::addAddress("d.test", QHostAddress(QStringLiteral("2001:db8::7")));
        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("d.test"), 5222);
        QVERIFY(c.ready.wait(2000));
        QCOMPARE(c.srvReady.count(), 1);
        QCOMPARE(c.at(0), QStringLiteral("2001:db8::7 5222 "));
        QCOMPARE(FakeDns::queries().last(), qMakePair(QByteArray("d.test"), 28));
    }

    void port65535MeansNoFallbackTarget()
    {
        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("d.test"), 65535);
        QVERIFY(c.errors.wait(2000));
        QCOMPARE(c.srvFailed.count(), 1);
        QCOMPARE(c.ready.count(), 0);
        QCOMPARE(c.errors.at(0).at(0).value<ServiceResolver::Error>(), ServiceResolver::NoTargetLeft);

        resolver.try_next();
        QCOMPARE(c.errors.count(), 2);
    }

    void emptyServiceListEndsWithASignal_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("fallback port") << 5222 << true;
        QTest::newRow("no fallback") << 65535 << false;
    }

    void emptyServiceListEndsWithASignal()
    {
        QFETCH(int, port);
        QFETCH(bool, candidate);
        FakeDns::addAddress("d.test", QHostAddress(QStringLiteral("2001:db8::7")));
        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start(QStringList(), QStringLiteral("tcp"), QStringLiteral("d.test"), port);
        QCOMPARE(c.srvFailed.count(), 0); // not from inside start()
        QTRY_COMPARE(c.srvFailed.count(), 1);
        QTRY_COMPARE(c.ready.count() + c.errors.count(), 1);
        QCOMPARE(c.ready.count(), candidate ? 1 : 0);
    }

    void preferredFamilyFirstThenOneFallback()
    {
        FakeDns::setAnswer("_xmpp-client._tcp.d.test.", 33, FakeDns::Answer());
        FakeDns::addSrv("_xmpp-client._tcp.d.test.", "t1.d.test", 5222, 1, 0);
        FakeDns::addSrv("_xmpp-client._tcp.d.test.", "t2.d.test", 5222, 2, 0);
        FakeDns::addAddress("t1.d.test", QHostAddress(QStringLiteral("2001:db8::1")));
        FakeDns::addAddress("t1.d.test", QHostAddress(QStringLiteral("2001:db8::2")));
        FakeDns::addAddress("t1.d.test", QHostAddress(QStringLiteral("192.0.2.1")));
        FakeDns::addAddress("t2.d.test", QHostAddress(QStringLiteral("192.0.2.2")));

        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("d.test"), 65535);
        const QStringList expected
            = { QStringLiteral("2001:db8::1 5222 xmpp-client"), QStringLiteral("2001:db8::2 5222 xmpp-client"),
                  QStringLiteral("192.0.2.1 5222 xmpp-client"), QStringLiteral("192.0.2.2 5222 xmpp-client") };
        for (int i = 0; i < expected.size(); ++i) {
            QTRY_COMPARE(c.ready.count(), i + 1);
            QCOMPARE(c.at(i), expected.at(i));
            resolver.try_next();
        }
        QTRY_COMPARE(c.errors.count(), 1);
        QCOMPARE(c.ready.count(), expected.size());
    }

    void singleFamilyPoliciesNeverFallBack_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("qType");
        QTest::newRow("OnlyIPv4") << int(ServiceResolver::OnlyIPv4) << 1;
        QTest::newRow("OnlyIPv6") << int(ServiceResolver::OnlyIPv6) << 28;
        QTest::newRow("HappyEyeballs looks up A") << int(ServiceResolver::HappyEyeballs) << 1;
    }

    void singleFamilyPoliciesNeverFallBack()
    {
        QFETCH(int, policy);
        QFETCH(int, qType);
        ServiceResolver resolver;
        resolver.setFamilyPolicy(ServiceResolver::FamilyPolicy(policy));
        Candidates c(&resolver);
        resolver.start(QStringLiteral("nowhere.test"), 5222);
        QVERIFY(c.errors.wait(2000));
        QCOMPARE(FakeDns::queries(), (QList<QPair<QByteArray, int>> { { "nowhere.test", qType } }));
    }

    void splitResolversShareTheTargets()
    {
        for (const char *t : { "t1.d.test", "t2.d.test", "t3.d.test" }) {
            FakeDns::addSrv("_xmpp-client._tcp.d.test.", t, 5222, 1, 10);
            FakeDns::addAddress(t, QHostAddress(QStringLiteral("192.0.2.1")));
            FakeDns::addAddress(t, QHostAddress(QStringLiteral("2001:db8::1")));
        }
        ServiceResolver resolver;
        resolver.setFamilyPolicy(ServiceResolver::HappyEyeballs);
        QSignalSpy srvReady(&resolver, &ServiceResolver::srvReady);
        QSignalSpy errors(&resolver, &ServiceResolver::error);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("d.test"), 65535);
        QVERIFY(srvReady.wait(2000));
        KivoraTest::expectNothingFor(10);
        QCOMPARE(FakeDns::queries().size(), 1); // it waits for the split
        QCOMPARE(errors.count(), 0);

        const auto split = resolver.split_by_family();
        for (ServiceResolver *half : { split.first, split.second }) {
            Candidates c(half);
            QSet<QString> hosts;
            half->try_next();
            for (int i = 0; i < 3; ++i) {
                QTRY_COMPARE(c.ready.count(), i + 1);
                hosts.insert(c.ready.at(i).at(2).toString());
                const auto address = c.ready.at(i).at(0).value<QHostAddress>();
                QCOMPARE(address.protocol(),
                    half == split.first ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol);
                half->try_next();
            }
            QTRY_COMPARE(c.errors.count(), 1);
            QCOMPARE(hosts.size(), 3);
        }
    }

    void internationalNamesGoOutAsAce()
    {
        ServiceResolver resolver;
        Candidates c(&resolver);
        resolver.start({ QStringLiteral("xmpp-client") }, QStringLiteral("tcp"), QStringLiteral("bücher.test"), 5222);
        QVERIFY(c.errors.wait(2000));
        const auto asked = FakeDns::queries();
        QCOMPARE(asked.at(0).first, QByteArray("_xmpp-client._tcp.xn--bcher-kva.test."));
        for (const auto &query : asked)
            QVERIFY2(!query.first.contains(char(0xc3)), query.first.constData());
        QVERIFY(asked.contains(qMakePair(QByteArray("xn--bcher-kva.test"), 28)));
    }
};

KIVORA_TEST(ServiceResolverTest)

#include "tst_serviceresolver.moc"
