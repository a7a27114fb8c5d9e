#include "fakedns.h"

#include "ndns.h"
#include "srvresolver.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::NameRecord;
using XMPP::NameResolver;
using XMPP::NDns;
using XMPP::SrvResolver;

Q_DECLARE_METATYPE(QList<SrvResolver::Server>)

namespace {

const QByteArray srvName("_xmpp-client._tcp.example.test.");

SrvResolver::Server server(const QString &name, quint16 priority, quint16 weight)
{
    SrvResolver::Server s;
    s.name = name;
    s.priority = priority;
    s.weight = weight;
    return s;
}

QStringList names(const QList<SrvResolver::Server> &servers)
{
    QStringList out;
    for (const SrvResolver::Server &s : servers)
        out += s.name;
    return out;
}

QList<QByteArray> askedNames()
{
    QList<QByteArray> out;
    const auto queries = FakeDns::queries();
    for (const auto &query : queries)
        out += query.first;
    return out;
}

} // namespace

class LegacyDnsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeDns::reset(); }

    void ndnsReportsTheAddressByLaterSignal()
    {
        FakeDns::addAddress("host.test", QHostAddress(QStringLiteral("192.0.2.7")));
        NDns dns;
        QSignalSpy ready(&dns, &NDns::resultsReady);
        dns.lookup(QStringLiteral("host.test"));
        QVERIFY(dns.busy());
        QCOMPARE(ready.count(), 0);
        QVERIFY(ready.wait(2000));
        QVERIFY(!dns.busy());
        QCOMPARE(dns.address(), QHostAddress(QStringLiteral("192.0.2.7")));
        QCOMPARE(FakeDns::queries().at(0).second, 1);
    }

    void ndnsFailureEndsWithNullAddress_data()
    {
        QTest::addColumn<bool>("asError");
        QTest::newRow("empty answer") << false;
        QTest::newRow("error") << true;
    }

    void ndnsFailureEndsWithNullAddress()
    {
        QFETCH(bool, asError);
        FakeDns::addAddress("good.test", QHostAddress(QStringLiteral("192.0.2.1")));
        if (asError)
            FakeDns::setError("bad.test", 1, NameResolver::ErrorTimeout);
        else
            FakeDns::setAnswer("bad.test", 1, FakeDns::Answer());

        NDns dns;
        QSignalSpy ready(&dns, &NDns::resultsReady);
        dns.lookup(QStringLiteral("good.test"));
        QVERIFY(ready.wait(2000));
        // A failure after a success must not leave the earlier answer standing.
        dns.lookup(QStringLiteral("bad.test"));
        QTRY_COMPARE(ready.count(), 2);
        QVERIFY(dns.address().isNull());
        QVERIFY(!dns.busy());
    }

    void ndnsNewLookupReplacesTheRunningOne()
    {
        FakeDns::addAddress("old.test", QHostAddress(QStringLiteral("192.0.2.1")), 20);
        FakeDns::addAddress("new.test", QHostAddress(QStringLiteral("192.0.2.2")), 40);
        NDns dns;
        QSignalSpy ready(&dns, &NDns::resultsReady);
        dns.lookup(QStringLiteral("old.test"));
        dns.lookup(QStringLiteral("new.test"));
        QCOMPARE(FakeDns::runningQueries(), 1);
        QVERIFY(ready.wait(2000));
        KivoraTest::expectNothingFor(40);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(dns.address(), QHostAddress(QStringLiteral("192.0.2.2")));

        dns.lookup(QStringLiteral("old.test"));
        dns.cancel();
        QVERIFY(!dns.busy());
        QCOMPARE(FakeDns::runningQueries(), 0);
        KivoraTest::expectNothingFor(40);
        QCOMPARE(ready.count(), 1);
    }

    void sortServersByPriorityThenWeight_data()
    {
        QTest::addColumn<QList<SrvResolver::Server>>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("priority first, weight breaks ties") << QList<SrvResolver::Server> { server("a", 10, 5),
            server("b", 10, 1), server("c", 5, 50) } << QStringList { "c", "b", "a" };
        QTest::newRow("equal pairs keep their order")
            << QList<SrvResolver::Server> { server("a", 1, 0), server("b", 0, 3), server("c", 1, 0), server("d", 0, 3) }
            << QStringList { "b", "d", "a", "c" };
        QTest::newRow("empty") << QList<SrvResolver::Server>() << QStringList();
    }

    void sortServersByPriorityThenWeight()
    {
        QFETCH(QList<SrvResolver::Server>, input);
        QFETCH(QStringList, expected);
        QCOMPARE(names(SrvResolver::sortServers(input)), expected);
    }

    void srvResolverTriesTargetsInOrderUntilOneAnswers()
    {
        FakeDns::addSrv(srvName, "far.test", 5269, 20, 0);
        FakeDns::addSrv(srvName, "near-heavy.test", 5223, 10, 50);
        FakeDns::addSrv(srvName, "near-light.test", 5222, 10, 1);
        FakeDns::setError("near-light.test", 1, NameResolver::ErrorNoName);
        FakeDns::setAnswer("near-heavy.test", 1, FakeDns::Answer()); // no address either
        FakeDns::addAddress("far.test", QHostAddress(QStringLiteral("192.0.2.20")));

        SrvResolver resolver;
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        resolver.resolve(QStringLiteral("example.test"), QStringLiteral("xmpp-client"), QStringLiteral("tcp"));
        QCOMPARE(ready.count(), 0);
        QVERIFY(ready.wait(2000));
        QCOMPARE(ready.count(), 1);
        QVERIFY(!resolver.failed());
        QCOMPARE(resolver.resultAddress(), QHostAddress(QStringLiteral("192.0.2.20")));
        QCOMPARE(resolver.resultPort(), quint16(5269));
        QCOMPARE(askedNames(), (QList<QByteArray> { srvName, "near-light.test", "near-heavy.test", "far.test" }));
    }

    void srvResolverFailsWhenNoTargetAnswers()
    {
        FakeDns::addSrv(srvName, "one.test", 5222, 0, 0);
        FakeDns::addSrv(srvName, "two.test", 5222, 1, 0);
        SrvResolver resolver;
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        resolver.resolve(QStringLiteral("example.test"), QStringLiteral("xmpp-client"), QStringLiteral("tcp"));
        QVERIFY(ready.wait(2000));
        KivoraTest::expectNothingFor(20);
        QCOMPARE(ready.count(), 1);
        QVERIFY(resolver.failed());
        QVERIFY(resolver.resultAddress().isNull());
        QCOMPARE(resolver.resultPort(), quint16(0));
        QVERIFY(resolver.servers().isEmpty());
        QCOMPARE(askedNames().size(), 3);
    }

    void srvResolverFailsWithoutSrvRecords_data()
    {
        QTest::addColumn<bool>("asError");
        QTest::newRow("empty answer") << false;
        QTest::newRow("error") << true;
    }

    void srvResolverFailsWithoutSrvRecords()
    {
        QFETCH(bool, asError);
        if (asError)
            FakeDns::setError(srvName, 33, NameResolver::ErrorNoName);
        else
            FakeDns::setAnswer(srvName, 33, FakeDns::Answer());
        SrvResolver resolver;
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        resolver.resolve(QStringLiteral("example.test"), QStringLiteral("xmpp-client"), QStringLiteral("tcp"));
        QVERIFY(ready.wait(2000));
        QVERIFY(resolver.failed());
        QVERIFY(resolver.resultAddress().isNull());
        QCOMPARE(askedNames().size(), 1);
    }

    void srvOnlyEndsWithTheSortedServers()
    {
        FakeDns::addSrv(srvName, "b.test", 5223, 10, 9);
        FakeDns::addSrv(srvName, "a.test", 5222, 5, 0);
        SrvResolver resolver;
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        resolver.resolveSrvOnly(QStringLiteral("example.test"), QStringLiteral("xmpp-client"), QStringLiteral("tcp"));
        QVERIFY(ready.wait(2000));
        QVERIFY(!resolver.failed());
        const QList<SrvResolver::Server> servers = resolver.servers();
        QCOMPARE(names(servers), (QStringList { "a.test", "b.test" }));
        QCOMPARE(servers.at(1).port, quint16(5223));
        QCOMPARE(servers.at(1).weight, quint16(9));
        QCOMPARE(askedNames().size(), 1); // no address look-ups
    }

    void srvResolverGivesUpWhenTheTimeLimitPasses()
    {
        FakeDns::Answer slow;
        NameRecord record(QString::fromLatin1(srvName), 60);
        record.setSrvRecord("late.test", 5222, 0, 0);
        slow.records += record;
        slow.delayMs = 100;
        FakeDns::setAnswer(srvName, 33, slow);
        FakeDns::addAddress("late.test", QHostAddress(QStringLiteral("192.0.2.9")));

        SrvResolver resolver;
        resolver.setTimeout(20);
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        resolver.resolve(QStringLiteral("example.test"), QStringLiteral("xmpp-client"), QStringLiteral("tcp"));
        QVERIFY(ready.wait(2000));
        QVERIFY(resolver.failed());
        QCOMPARE(FakeDns::runningQueries(), 0);
        // Past the moment the slow answer would have come.
        KivoraTest::expectNothingFor(120);
        QCOMPARE(ready.count(), 1);
    }

    void recordAnswerWhileIdleIsIgnored()
    {
        SrvResolver resolver;
        QSignalSpy ready(&resolver, &SrvResolver::resultsReady);
        NameRecord record(QString::fromLatin1(srvName), 60);
        record.setSrvRecord("stray.test", 5222, 0, 0);
        QVERIFY(QMetaObject::invokeMethod(
            &resolver, "nndns_resultsReady", Qt::DirectConnection, Q_ARG(QList<XMPP::NameRecord>, { record })));
        QCOMPARE(ready.count(), 0);
        QVERIFY(resolver.servers().isEmpty());
        QVERIFY(FakeDns::queries().isEmpty());
    }
};

KIVORA_TEST(LegacyDnsTest)

#include "tst_legacydns.moc"
