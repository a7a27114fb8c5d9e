#include "fakedns.h"

#include "nameresolver.h"
#include "netglobal.h"
#include "netglobal_p.h"
#include "velknetprovider.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QPluginLoader>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::NameRecord;
using XMPP::NameResolver;

class NameResolverTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeDns::reset(); }

    void registryPutsStaticProvidersFirst()
    {
        const QList<XMPP::VelkNetProvider *> first = XMPP::netProviders();
        const QList<XMPP::VelkNetProvider *> second = XMPP::netProviders();
        QCOMPARE(first, second);
        // The test's static fake first, the built-in name provider last.
        QVERIFY(first.size() >= 2);
        QCOMPARE(first.first()->metaObject()->className(), "FakeDnsProvider");
        QCOMPARE(first.last()->metaObject()->className(), "XMPP::VelkQtNameProvider");

        // The static object that is no provider was offered, refused and left alive.
        bool found = false;
        const QObjectList statics = QPluginLoader::staticInstances();
        for (QObject *object : statics)
            found = found || qstrcmp(object->metaObject()->className(), "NotAProviderPlugin") == 0;
        QVERIFY(found);
    }

    void answersArriveBySignal()
    {
        FakeDns::addAddress("host.test", QHostAddress(QStringLiteral("192.0.2.7")));
        NameResolver resolver;
        QSignalSpy results(&resolver, &NameResolver::resultsReady);
        resolver.start("host.test");
        QCOMPARE(results.count(), 0); // never from inside start()
        QVERIFY(results.wait(2000));
        const auto records = results.at(0).at(0).value<QList<NameRecord>>();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).address(), QHostAddress(QStringLiteral("192.0.2.7")));
    }

    void errorsArriveBySignal()
    {
        NameResolver resolver;
        QSignalSpy errors(&resolver, &NameResolver::error);
        resolver.start("missing.test");
        QVERIFY(errors.wait(2000));
        QCOMPARE(errors.at(0).at(0).value<NameResolver::Error>(), NameResolver::ErrorNoName);
    }

    void emptyAnswerIsAResult()
    {
        FakeDns::setAnswer("empty.test", 1, FakeDns::Answer());
        NameResolver resolver;
        QSignalSpy results(&resolver, &NameResolver::resultsReady);
        QSignalSpy errors(&resolver, &NameResolver::error);
        resolver.start("empty.test");
        QVERIFY(results.wait(2000));
        QVERIFY(results.at(0).at(0).value<QList<NameRecord>>().isEmpty());
        QCOMPARE(errors.count(), 0);
    }

    void restartCancelsTheOldQuery()
    {
        FakeDns::addAddress("old.test", QHostAddress(QStringLiteral("192.0.2.1")));
        FakeDns::addAddress("new.test", QHostAddress(QStringLiteral("192.0.2.2")), 50);
        NameResolver resolver;
        QSignalSpy results(&resolver, &NameResolver::resultsReady);
        resolver.start("old.test");
        resolver.start("new.test");
        QCOMPARE(FakeDns::runningQueries(), 1);
        QVERIFY(results.wait(2000));
        KivoraTest::expectNothingFor(20);
        QCOMPARE(results.count(), 1);
        const auto records = results.at(0).at(0).value<QList<NameRecord>>();
        QCOMPARE(records.at(0).address(), QHostAddress(QStringLiteral("192.0.2.2")));
    }

    void receiverMayRestartOrDeleteTheResolver()
    {
        FakeDns::addAddress("a.test", QHostAddress(QStringLiteral("192.0.2.1")));
        FakeDns::addAddress("b.test", QHostAddress(QStringLiteral("192.0.2.2")));
        auto *resolver = new NameResolver;
        QList<QHostAddress> seen;
        connect(resolver, &NameResolver::resultsReady, this, [&seen, resolver](const QList<NameRecord> &records) {
            seen += records.at(0).address();
            if (seen.size() == 1)
                resolver->start("b.test");
            else
                delete resolver;
        });
        resolver->start("a.test");
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1), QHostAddress(QStringLiteral("192.0.2.2")));
        QCOMPARE(FakeDns::runningQueries(), 0);
    }

    void deletingARunningResolverCancelsIt()
    {
        FakeDns::addAddress("slow.test", QHostAddress(QStringLiteral("192.0.2.1")), 30);
        auto *resolver = new NameResolver;
        resolver->start("slow.test");
        QCOMPARE(FakeDns::runningQueries(), 1);
        delete resolver;
        QCOMPARE(FakeDns::runningQueries(), 0);
        KivoraTest::expectNothingFor(60); // the provider's late answer finds nobody and is dropped
        QCOMPARE(FakeDns::runningQueries(), 0);
    }

    void longLivedQueryEndsWithItsFirstError()
    {
        FakeDns::addAddress("live.test", QHostAddress(QStringLiteral("192.0.2.1")));
        NameResolver resolver;
        QSignalSpy results(&resolver, &NameResolver::resultsReady);
        QSignalSpy errors(&resolver, &NameResolver::error);
        resolver.start("live.test", NameRecord::A, NameResolver::LongLived);
        QVERIFY(errors.wait(2000));
        QCOMPARE(results.count(), 2);
        QCOMPARE(errors.count(), 1);
    }

    void recordTypeMapsToQueryType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("qType");
        QTest::newRow("Any") << int(NameRecord::Any) << 255;
        QTest::newRow("Srv") << int(NameRecord::Srv) << 33;
        QTest::newRow("outside the table") << 11 << 1;
    }

    void recordTypeMapsToQueryType()
    {
        QFETCH(int, type);
        QFETCH(int, qType);
        NameResolver resolver;
        resolver.start("any.test", NameRecord::Type(type));
        QCOMPARE(FakeDns::queries().size(), 1);
        QCOMPARE(FakeDns::queries().at(0).second, qType);
    }

    void teardownGivesAFreshManagerAndLeavesResolversIdle()
    {
        FakeDns::addAddress("after.test", QHostAddress(QStringLiteral("192.0.2.9")));
        auto *orphan = new NameResolver;
        orphan->start("after.test");
        const int made = FakeDns::providersMade();

        XMPP::teardownNetGlobal();

        // Stopping or deleting a resolver whose manager is gone must be harmless.
        orphan->stop();
        delete orphan;

        NameResolver resolver;
        QSignalSpy results(&resolver, &NameResolver::resultsReady);
        resolver.start("after.test");
        QVERIFY(results.wait(2000));
        QCOMPARE(FakeDns::providersMade(), made + 1);
    }

    void resolverOutlivingTeardownHearsNothingMore()
    {
        FakeDns::addAddress("late.test", QHostAddress(QStringLiteral("192.0.2.9")), 20);
        auto *resolver = new NameResolver;
        QSignalSpy results(resolver, &NameResolver::resultsReady);
        resolver->start("late.test");
        XMPP::teardownNetGlobal();
        KivoraTest::expectNothingFor(60);
        QCOMPARE(results.count(), 0);
        delete resolver;
    }
};

KIVORA_TEST(NameResolverTest)

#include "tst_nameresolver.moc"
