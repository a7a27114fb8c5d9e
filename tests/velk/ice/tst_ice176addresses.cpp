/*
 * Feeds address lists to Ice176Addresses::orderByScope and compares the result as text, so a lost
 * scope id such as "%kivd0" fails as well as a wrong order.
 */
#include "ice176addresses.h"

#include <testregistry.h>

#include <QtTest/QTest>

using namespace XMPP;

class TestIce176Addresses : public QObject {
    Q_OBJECT
private slots:
    void ordersLinkLocalPrivateGlobal_data();
    void ordersLinkLocalPrivateGlobal();
};

void TestIce176Addresses::ordersLinkLocalPrivateGlobal_data()
{
    QTest::addColumn<QStringList>("discovered");
    QTest::addColumn<QStringList>("ordered");
    // Link-local comes first, then private, then global, which moves 2001:db8::1 from second place
    // to last.
    QTest::newRow("scopes and families") << QStringList { "10.0.0.1", "2001:db8::1", "fe80::1%kivd0", "192.168.1.2" }
                                         << QStringList { "fe80::1%kivd0", "10.0.0.1", "192.168.1.2", "2001:db8::1" };
    QTest::newRow("IPv6 ahead of IPv4 in a scope") << QStringList { "203.0.113.5", "2001:db8::7", "169.254.1.1",
        "fe80::2%kivd0" } << QStringList { "fe80::2%kivd0", "169.254.1.1", "2001:db8::7", "203.0.113.5" };
    QTest::newRow("equal scope and family keep discovery order")
        << QStringList { "172.32.0.1", "192.168.1.9", "172.16.0.1", "10.1.1.1", "172.31.255.1" }
        << QStringList { "192.168.1.9", "172.16.0.1", "10.1.1.1", "172.31.255.1", "172.32.0.1" };
}

void TestIce176Addresses::ordersLinkLocalPrivateGlobal()
{
    QFETCH(QStringList, discovered);
    QFETCH(QStringList, ordered);
    QList<QHostAddress> in;
    for (const QString &text : discovered)
        in.append(QHostAddress(text));
    QStringList out;
    for (const QHostAddress &a : Ice176Addresses::orderByScope(in))
        out.append(a.toString());
    QCOMPARE(out, ordered);
}

KIVORA_TEST(TestIce176Addresses)
#include "tst_ice176addresses.moc"
