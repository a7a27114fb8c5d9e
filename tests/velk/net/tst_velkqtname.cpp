/*
 * Checks the asynchronous contract of the name provider: resolve_begin returns an id at once, and
 * the outcome follows later as resolve_resultsReady or resolve_error unless resolve_cancel came
 * first. Each test makes its own provider, so ids and pending questions do not carry over from one
 * to the next. Silence is checked by letting time pass and then counting the signals.
 */
#include "velkqtname.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::NameRecord;
using XMPP::VelkQtName;

// The built-in provider on its own, with questions that never leave the machine.
class VelkQtNameTest : public QObject {
    Q_OBJECT

private slots:
    void idsCountFromZero()
    {
        VelkQtName provider;
        // The event loop does not run in this test, so the provider is also destroyed with both
        // questions still open.
        QCOMPARE(provider.resolve_begin("192.0.2.1", 1, false), 0);
        QCOMPARE(provider.resolve_begin("192.0.2.2", 1, false), 1);
    }

    void addressLiteralAnswersAnyQuestionLater_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("qType");
        QTest::addColumn<int>("type");
        QTest::newRow("ipv4 as SRV") << QByteArray("127.0.0.1") << 33 << int(NameRecord::A);
        QTest::newRow("ipv6 as MX") << QByteArray("::1") << 15 << int(NameRecord::Aaaa);
        QTest::newRow("ipv6 as A") << QByteArray("2001:db8::5") << 1 << int(NameRecord::Aaaa);
    }

    void addressLiteralAnswersAnyQuestionLater()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, qType);
        QFETCH(int, type);

        VelkQtName provider;
        QSignalSpy results(&provider, &VelkQtName::resolve_resultsReady);
        const int id = provider.resolve_begin(name, qType, false);
        // An answer from inside resolve_begin would reach the caller before it knows the id to
        // match it with.
        QCOMPARE(results.count(), 0);
        QVERIFY(results.wait(2000));
        QCOMPARE(results.at(0).at(0).toInt(), id);
        const auto records = results.at(0).at(1).value<QList<NameRecord>>();
        QCOMPARE(records.size(), 1);
        QCOMPARE(int(records.at(0).type()), type);
        QCOMPARE(records.at(0).address(), QHostAddress(QString::fromLatin1(name)));
    }

    void cancelledLiteralSaysNothing()
    {
        VelkQtName provider;
        QSignalSpy results(&provider, &VelkQtName::resolve_resultsReady);
        const int id = provider.resolve_begin("127.0.0.1", 1, false);
        // The answer is already on its way at this point, so cancelling has to hold back a result
        // that needs no lookup.
        provider.resolve_cancel(id);
        provider.resolve_cancel(12345); // unknown ids are ignored
        KivoraTest::expectNothingFor(30);
        QCOMPARE(results.count(), 0);
    }

    void localhostComesWithTheFixedTtl()
    {
        VelkQtName provider;
        QSignalSpy results(&provider, &VelkQtName::resolve_resultsReady);
        provider.resolve_begin("localhost", 1, true);
        QVERIFY(results.wait(5000));
        const auto records = results.at(0).at(1).value<QList<NameRecord>>();
        QVERIFY(!records.isEmpty());
        // There may be several addresses, IPv4 and IPv6, and each must be loopback and carry the
        // same 300 seconds.
        for (const NameRecord &record : records) {
            QCOMPARE(record.ttl(), 300);
            QVERIFY(record.address().isLoopback());
        }
    }

    void cancelledHostLookupSaysNothing()
    {
        VelkQtName provider;
        QSignalSpy results(&provider, &VelkQtName::resolve_resultsReady);
        QSignalSpy errors(&provider, &VelkQtName::resolve_error);
        // Type 28 asks for AAAA. The lookup may go on after the cancel, so the wait below gives a
        // late result time to show up.
        const int id = provider.resolve_begin("localhost", 28, false);
        provider.resolve_cancel(id);
        KivoraTest::expectNothingFor(100);
        QCOMPARE(results.count() + errors.count(), 0);
    }

    void cancelledRecordLookupSaysNothing()
    {
        // Cancelled before its queued start runs, so no question is ever sent.
        VelkQtName provider;
        QSignalSpy results(&provider, &VelkQtName::resolve_resultsReady);
        QSignalSpy errors(&provider, &VelkQtName::resolve_error);
        const int id = provider.resolve_begin("_xmpp-client._tcp.localhost.", 33, false);
        provider.resolve_cancel(id);
        KivoraTest::expectNothingFor(50);
        // The sum is zero only if neither signal came: a cancel is not reported as an error
        // either.
        QCOMPARE(results.count() + errors.count(), 0);
    }

    void supportedTypes_data()
    {
        QTest::addColumn<int>("qType");
        QTest::addColumn<bool>("supported");
        // These are DNS type numbers: A, AAAA, ANY, CNAME, MX, NS, PTR, SRV and TXT.
        for (int t : { 1, 28, 255, 5, 15, 2, 12, 33, 16 })
            QTest::addRow("type %d", t) << t << true;
        QTest::newRow("HINFO") << 13 << false;
        QTest::newRow("NULL") << 10 << false;
    }

    void supportedTypes()
    {
        QFETCH(int, qType);
        QFETCH(bool, supported);
        VelkQtName provider;
        QCOMPARE(provider.canResolveType(qType), supported);
        // The provider answers single questions only; it does not offer to keep watching a name.
        QVERIFY(provider.canResolveOnce());
        QVERIFY(!provider.canResolveLongLived());
    }
};

KIVORA_TEST(VelkQtNameTest)

#include "tst_velkqtname.moc"
