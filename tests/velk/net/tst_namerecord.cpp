#include "namerecord.h"
#include "nameresolver.h"

#include <testregistry.h>

#include <QtNetwork/QHostAddress>
#include <QtTest/QTest>

using XMPP::NameRecord;

class NameRecordTest : public QObject {
    Q_OBJECT

private slots:
    void addressRecordTypeFollowsFamily_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<int>("type");
        QTest::newRow("ipv6") << QHostAddress(QStringLiteral("2001:db8::1")) << int(NameRecord::Aaaa);
        QTest::newRow("ipv4") << QHostAddress(QStringLiteral("192.0.2.1")) << int(NameRecord::A);
        QTest::newRow("null") << QHostAddress() << int(NameRecord::A);
    }

    void addressRecordTypeFollowsFamily()
    {
        QFETCH(QHostAddress, address);
        QFETCH(int, type);
        NameRecord record(QStringLiteral("host"), 60);
        record.setAddressRecord(address);
        QCOMPARE(int(record.type()), type);
        QCOMPARE(record.address(), address);
    }

    void copiesDoNotShareChanges()
    {
        NameRecord a(QStringLiteral("example.com"), 60);
        a.setSrvRecord("xmpp.example.com", 5222, 10, 5);
        NameRecord b = a;
        QCOMPARE(a, b);
        b.setSrvRecord("xmpp.example.com", 5222, 10, 6);
        QCOMPARE(a.weight(), 5);
        QCOMPARE(b.weight(), 6);
        QVERIFY(a != b);

        NameRecord fromNull;
        fromNull.setCnameRecord("alias");
        QVERIFY(!fromNull.isNull());
        QCOMPARE(int(fromNull.type()), int(NameRecord::Cname));
    }

    void equality()
    {
        NameRecord srv(QStringLiteral("o"), 60);
        srv.setSrvRecord("t", 1, 2, 3);
        NameRecord otherOwner(QStringLiteral("p"), 60);
        otherOwner.setSrvRecord("t", 1, 2, 3);
        QVERIFY(srv != otherOwner);

        NameRecord txt1(QStringLiteral("o"), 60);
        txt1.setTxtRecord({ "a", "b" });
        NameRecord txt2(QStringLiteral("o"), 60);
        txt2.setTxtRecord({ "a", "b" });
        QCOMPARE(txt1, txt2);
        txt2.setTxtRecord({ "a" });
        QVERIFY(txt1 != txt2);

        QCOMPARE(NameRecord(), NameRecord());
        QVERIFY(NameRecord() != srv);
        QVERIFY(srv != NameRecord());
    }

    void queryTypeNumbers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("qType");
        QTest::newRow("A") << int(NameRecord::A) << 1;
        QTest::newRow("Aaaa") << int(NameRecord::Aaaa) << 28;
        QTest::newRow("Mx") << int(NameRecord::Mx) << 15;
        QTest::newRow("Srv") << int(NameRecord::Srv) << 33;
        QTest::newRow("Txt") << int(NameRecord::Txt) << 16;
        QTest::newRow("Null") << int(NameRecord::Null) << 10;
        QTest::newRow("Any") << int(NameRecord::Any) << 255;
        QTest::newRow("out of range") << 42 << 1;
        QTest::newRow("negative") << -1 << 1;
    }

    void queryTypeNumbers()
    {
        QFETCH(int, type);
        QFETCH(int, qType);
        QCOMPARE(NameRecord::dnsQueryType(type), qType);
    }

    void debugForm()
    {
        NameRecord srv(QStringLiteral("_xmpp-client._tcp.example.com"), 300);
        srv.setSrvRecord("xmpp.example.com", 5222, 10, 20);
        QString text;
        QDebug(&text) << srv;
        QCOMPARE(text,
            QStringLiteral("XMPP::NameRecord(owner=\"_xmpp-client._tcp.example.com\", "
                           "ttl=300, type=XMPP::NameRecord::Srv, "
                           "name=\"xmpp.example.com\", port=5222, priority=10, "
                           "weight=20) "));

        QString errorText;
        // An unnamed value the type can still hold prints just the prefix.
        const auto unnamed = XMPP::NameResolver::Error(XMPP::NameResolver::ErrorNoLongLived + 1);
        QDebug(&errorText) << XMPP::NameResolver::ErrorNoName << unnamed;
        QCOMPARE(errorText, QStringLiteral("XMPP::NameResolver::ErrorNoName XMPP::NameResolver:: "));
    }
};

KIVORA_TEST(NameRecordTest)

#include "tst_namerecord.moc"
