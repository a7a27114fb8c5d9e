#include "fakedns.h"

#include "addressresolver.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::AddressResolver;

class AddressResolverTest : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeDns::reset(); }

    void ipv6AddressesComeFirst()
    {
        FakeDns::addAddress("both.test", QHostAddress(QStringLiteral("2001:db8::1")), 30);
        FakeDns::addAddress("both.test", QHostAddress(QStringLiteral("2001:db8::2")), 30);
        FakeDns::addAddress("both.test", QHostAddress(QStringLiteral("192.0.2.1")));

        AddressResolver resolver;
        QSignalSpy results(&resolver, &AddressResolver::resultsReady);
        resolver.start(QStringLiteral("both.test"));
        QVERIFY(results.wait(2000));
        QCOMPARE(results.at(0).at(0).value<QList<QHostAddress>>(),
            (QList<QHostAddress> { QHostAddress(QStringLiteral("2001:db8::1")),
                QHostAddress(QStringLiteral("2001:db8::2")), QHostAddress(QStringLiteral("192.0.2.1")) }));
        // Both queries ran at once: the A answer came first and was held back.
        QCOMPARE(FakeDns::queries().size(), 2);
        KivoraTest::expectNothingFor(40);
        QCOMPARE(results.count(), 1);
    }

    void oneFamilyFailingStillGivesTheOther()
    {
        FakeDns::addAddress("v4.test", QHostAddress(QStringLiteral("192.0.2.1")));
        AddressResolver resolver;
        QSignalSpy results(&resolver, &AddressResolver::resultsReady);
        QSignalSpy errors(&resolver, &AddressResolver::error);
        resolver.start(QStringLiteral("v4.test"));
        QVERIFY(results.wait(2000));
        QCOMPARE(results.at(0).at(0).value<QList<QHostAddress>>(),
            QList<QHostAddress> { QHostAddress(QStringLiteral("192.0.2.1")) });
        QCOMPARE(errors.count(), 0);
    }

    void bothFailingIsAnError()
    {
        AddressResolver resolver;
        QSignalSpy errors(&resolver, &AddressResolver::error);
        resolver.start(QStringLiteral("nowhere.test"));
        QVERIFY(errors.wait(2000));
        QCOMPARE(errors.at(0).at(0).value<AddressResolver::Error>(), AddressResolver::ErrorGeneric);
    }

    void literalIsAnsweredFromTheEventLoop()
    {
        AddressResolver resolver;
        QSignalSpy results(&resolver, &AddressResolver::resultsReady);
        resolver.start(QStringLiteral("::1"));
        QCOMPARE(results.count(), 0);
        QVERIFY(results.wait(2000));
        QCOMPARE(results.at(0).at(0).value<QList<QHostAddress>>(),
            QList<QHostAddress> { QHostAddress(QHostAddress::LocalHostIPv6) });
        QVERIFY(FakeDns::queries().isEmpty());
    }

    void stopSilencesTheLookup()
    {
        FakeDns::addAddress("both.test", QHostAddress(QStringLiteral("192.0.2.1")), 20);
        AddressResolver resolver;
        QSignalSpy results(&resolver, &AddressResolver::resultsReady);
        QSignalSpy errors(&resolver, &AddressResolver::error);
        resolver.start(QStringLiteral("both.test"));
        resolver.stop();
        QCOMPARE(FakeDns::runningQueries(), 0);
        KivoraTest::expectNothingFor(60);
        QCOMPARE(results.count() + errors.count(), 0);
    }
};

KIVORA_TEST(AddressResolverTest)

#include "tst_addressresolver.moc"
