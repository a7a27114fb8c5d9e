/*
 * Checks which addresses GuardedFetch counts as public, and that a fetch by name stops before any
 * request goes out when one of the name's addresses is not. FakeDns holds the addresses each row
 * gives the name, and CountingNetwork stands where requests would leave, recording each one. A
 * refused row is judged by the error text, an empty record and a null reply. An allowed row is
 * judged by the URL and Host header of the first recorded request.
 */
#include "fakedns.h"

#include "guardedfetch.h"

#include <testregistry.h>

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// The network's part: every request the guard lets go is written down and answered from
// a data address, so that nothing leaves the machine whatever the guard decides.
class CountingNetwork : public QNetworkAccessManager {
public:
    // The URL shows where the request would have connected, and the raw Host header whom it asks
    // for. rawHeader returns only a header that was set explicitly, so host stays empty if the
    // sender leaves it to Qt.
    struct Sent {
        QUrl url;
        QByteArray host;
    };
    QList<Sent> sent;

protected:
    // QNetworkAccessManager sends get, head, post and the other operations through this one
    // virtual, so overriding it records them all.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        sent.append({ request.url(), request.rawHeader("Host") });
        // The replacement is a fresh request, so no header of the original goes with it. Qt
        // answers the data scheme itself and still finishes the reply through the event loop, as
        // it would a real one.
        return QNetworkAccessManager::createRequest(
            op, QNetworkRequest(QUrl(QStringLiteral("data:text/plain,kivora"))), outgoingData);
    }
};

} // namespace

class GuardedFetchTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before every data row as well as every test function. The name test uses
    // one name throughout, so addresses left from one row would otherwise mix into the next.
    void init() { FakeDns::reset(); }

    // Both sides of the edge of every range that stands for the user's own machine or
    // network, or for no one host, with the mapped and translated forms of the IPv4 ones.
    void addressesAreClassifiedAtTheEdgesOfEachRange_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        // The address doubles as the row's name, so a failure says at once which one was
        // misjudged.
        const auto row = [](const char *address, bool isPublic) {
            QTest::newRow(address) << QString::fromLatin1(address) << isPublic;
        };
        // 0.0.0.0/8
        row("0.0.0.0", false);
        row("0.255.255.255", false);
        row("1.0.0.0", true);
        // 10.0.0.0/8
        row("9.255.255.255", true);
        row("10.0.0.0", false);
        row("10.255.255.255", false);
        row("11.0.0.0", true);
        // 100.64.0.0/10
        row("100.63.255.255", true);
        // A /10 fixes the top two bits of the second octet: 64 is 01000000 and 127 is 01111111, so
        // 100.64 to 100.127 are inside and 100.128 is the first outside.
        row("100.64.0.0", false);
        row("100.127.255.255", false);
        row("100.128.0.0", true);
        // 127.0.0.0/8
        row("126.255.255.255", true);
        row("127.0.0.0", false);
        row("127.255.255.255", false);
        row("128.0.0.0", true);
        // 169.254.0.0/16
        row("169.253.255.255", true);
        row("169.254.0.0", false);
        row("169.254.255.255", false);
        row("169.255.0.0", true);
        // 172.16.0.0/12
        row("172.15.255.255", true);
        // A /12 leaves four bits of the second octet free, which gives 16 to 31.
        row("172.16.0.0", false);
        row("172.31.255.255", false);
        row("172.32.0.0", true);
        // 192.168.0.0/16
        row("192.167.255.255", true);
        row("192.168.0.0", false);
        row("192.168.255.255", false);
        row("192.169.0.0", true);
        // 224.0.0.0/4 and 240.0.0.0/4, up to the broadcast address
        row("223.255.255.255", true);
        row("224.0.0.0", false);
        row("239.255.255.255", false);
        row("240.0.0.0", false);
        row("255.255.255.254", false);
        row("255.255.255.255", false);
        // IPv6 loopback and unspecified
        row("::1", false);
        row("::", false);
        // fc00::/7
        row("fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true);
        // A /7 leaves the lowest bit of the first byte free, so both fc and fd belong to it.
        row("fc00::", false);
        row("fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false);
        // fe80::/10, with the old site-local range above it
        row("fe80::", false);
        row("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false);
        row("fec0::", false);
        row("2001:4860:4860::8888", true);
        // IPv4-mapped forms
        row("::ffff:9.255.255.255", true);
        row("::ffff:10.0.0.0", false);
        row("::ffff:127.0.0.1", false);
        row("::ffff:169.254.169.254", false);
        row("::ffff:172.31.255.255", false);
        row("::ffff:172.32.0.0", true);
        row("::ffff:192.168.0.1", false);
        row("::ffff:100.64.0.0", false);
        row("::ffff:100.128.0.0", true);
        row("::ffff:0.0.0.1", false);
        row("::ffff:224.0.0.1", false);
        row("::ffff:240.0.0.1", false);
        row("::ffff:8.8.8.8", true);
        // NAT64 forms: the last 32 bits decide inside 64:ff9b::/96
        row("64:ff9b::a00:0", false);
        row("64:ff9b::9ff:ffff", true);
        row("64:ff9b::7f00:1", false);
        row("64:ff9b::a9fe:a9fe", false);
        row("64:ff9b::ac10:0", false);
        row("64:ff9b::ac20:0", true);
        row("64:ff9b::c0a8:101", false);
        row("64:ff9b::6440:0", false);
        row("64:ff9b::6480:0", true);
        row("64:ff9b::e000:1", false);
        row("64:ff9b::f000:1", false);
        row("64:ff9b::808:808", true);
    }

    void addressesAreClassifiedAtTheEdgesOfEachRange()
    {
        QFETCH(QString, address);
        const QHostAddress parsed(address);
        // Text that does not parse gives a null address, so a mistyped row fails here and not on
        // the classifier's answer to it.
        QVERIFY2(!parsed.isNull(), qPrintable(address));
        QTEST(GuardedFetch::isPublicAddress(parsed), "isPublic");
    }

    // A name whose answer holds one address of the user's own network is refused before
    // anything goes out, whichever address comes first; a name of public addresses alone
    // is asked at the first of them, under its own name.
    void namesWithAnyPrivateAddressAreRefused_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("refused");
        QTest::newRow("public, then loopback") << QStringList { "203.0.113.5", "127.0.0.1" } << true;
        QTest::newRow("loopback, then public") << QStringList { "127.0.0.1", "203.0.113.5" } << true;
        QTest::newRow("public and a private network") << QStringList { "198.51.100.9", "10.1.2.3" } << true;
        QTest::newRow("public IPv6 and private IPv4") << QStringList { "2001:4860::5", "192.168.1.1" } << true;
        QTest::newRow("public IPv4 and IPv6 loopback") << QStringList { "203.0.113.5", "::1" } << true;
        QTest::newRow("public and a mapped loopback") << QStringList { "203.0.113.5", "::ffff:127.0.0.1" } << true;
        QTest::newRow("public and a translated loopback") << QStringList { "203.0.113.5", "64:ff9b::7f00:1" } << true;
        QTest::newRow("public and unique local") << QStringList { "203.0.113.5", "fd12::1" } << true;
        QTest::newRow("public alone") << QStringList { "203.0.113.5", "198.51.100.9" } << false;
    }

    void namesWithAnyPrivateAddressAreRefused()
    {
        QFETCH(QStringList, addresses);
        QFETCH(bool, refused);
        const QByteArray name = "pics.kivora.example.org";
        // Added in the row's order, which the allowed row relies on when it expects the first
        // address to be asked.
        for (const QString &address : std::as_const(addresses))
            FakeDns::addAddress(name, QHostAddress(address));
        CountingNetwork network;
        // Port 8080 is not the default for http, so it has to show up in both the rewritten URL
        // and the Host header.
        GuardedFetch fetch(
            &network, QNetworkRequest(QUrl(QStringLiteral("http://%1:8080/cat.png").arg(QString::fromLatin1(name)))));
        QSignalSpy finished(&fetch, &GuardedFetch::finished);
        fetch.start(GuardedFetch::Operation::Head);
        // wait() counts only a signal emitted after it begins, so a refusal too has to be reported
        // from the event loop and not from inside start().
        QVERIFY(finished.wait(5000));
        if (refused) {
            QVERIFY2(fetch.errorString().contains(QStringLiteral("local address"))
                    && fetch.errorString().contains(QString::fromLatin1(name)),
                qPrintable(fetch.errorString()));
            QCOMPARE(network.sent.size(), 0);
            QVERIFY(!fetch.reply());
            return;
        }
        // first() must not be called on an empty list, so this comes before the comparisons.
        QVERIFY(!network.sent.isEmpty());
        // The URL carries the address already checked and not the name, so connecting needs no
        // second lookup that could answer differently.
        QCOMPARE(network.sent.first().url.host(), addresses.first());
        QCOMPARE(network.sent.first().url.port(), 8080);
        QCOMPARE(network.sent.first().host, name + ":8080");
    }
};

KIVORA_TEST(GuardedFetchTest)
#include "tst_guardedfetch.moc"
