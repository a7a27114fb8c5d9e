/*
 * Checks how QCATLSHandler compares a certificate with a host, turns address text into bytes, and
 * behaves when no handshake has taken place. A slot whose name ends in _data fills a table, and Qt
 * Test runs the slot of the same base name once per row, fetching columns by name and type. Each
 * certificate row has the test authority issue a certificate, which is parsed from PEM before it
 * is matched.
 */
#include <qcatlshandler.h>
#include <testcertificateauthority.h>
#include <testregistry.h>

#include <QtCrypto>
#include <QtTest/QTest>

using XMPP::QCATLSHandler;

class TestQcaTlsHandler : public QObject {
    Q_OBJECT
    QCA::Initializer m_init;
    // Members are built in declaration order and destroyed in reverse, so below m_init the
    // authority exists only while QCA is initialised.
    KivoraTest::TestCertificateAuthority m_ca;

private slots:
    void certificateNamesFollowRfc6125_data()
    {
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QStringList>("dnsNames");
        QTest::addColumn<QStringList>("ipAddresses");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("matches");

        const QStringList none;
        QTest::newRow("exact dns name") << "x" << QStringList { "chat.example.org" } << none << "chat.example.org"
                                        << true;
        QTest::newRow("mixed case and trailing dot")
            << "x" << QStringList { "chat.example.org" } << none << "Chat.Example.ORG." << true;
        QTest::newRow("wildcard one label")
            << "x" << QStringList { "*.example.org" } << none << "chat.example.org" << true;
        QTest::newRow("wildcard not the bare domain")
            << "x" << QStringList { "*.example.org" } << none << "example.org" << false;
        QTest::newRow("wildcard not two labels")
            << "x" << QStringList { "*.example.org" } << none << "a.chat.example.org" << false;
        // The star has to be a whole label: ch* is refused although it would cover chat.
        QTest::newRow("partial wildcard refused")
            << "x" << QStringList { "ch*.example.org" } << none << "chat.example.org" << false;
        QTest::newRow("wildcard not in inner label")
            << "x" << QStringList { "chat.*.org" } << none << "chat.example.org" << false;
        // The star stands for exactly one label here too, but a single label after it is too broad
        // a name to accept.
        QTest::newRow("wildcard over top-level") << "x" << QStringList { "*.org" } << none << "example.org" << false;
        // Taken as labels, 127 would fill the star just as chat does above, so the result depends
        // on the host being recognised as an address.
        QTest::newRow("wildcard never an address") << "x" << QStringList { "*.0.0.1" } << none << "127.0.0.1" << false;
        // The two strings are identical and still do not match, because an underscore is not valid
        // in a host name.
        QTest::newRow("underscore never matches")
            << "x" << QStringList { "chat_x.example.org" } << none << "chat_x.example.org" << false;
        // Addresses are compared by value rather than by text: both spellings give the same 16
        // bytes.
        QTest::newRow("ipv6 short vs long") << "x" << none << QStringList { "::1" } << "0:0:0:0:0:0:0:1" << true;
        // The certificate holds 4 bytes and the host gives 16, so they differ although the last
        // four bytes agree.
        QTest::newRow("ipv4 not its mapped ipv6")
            << "x" << none << QStringList { "127.0.0.1" } << "::ffff:127.0.0.1" << false;
        // The common name counts only when the certificate carries neither DNS names nor
        // addresses; the rows below add one or the other and it is ignored.
        QTest::newRow("common name used") << "chat.example.org" << none << none << "chat.example.org" << true;
        // Where a certificate names its hosts, its common name names none of them.
        QTest::newRow("dns name over another common name")
            << "other.example.org" << QStringList { "chat.example.org" } << none << "chat.example.org" << true;
        QTest::newRow("common name ignored beside dns names")
            << "other.example.org" << QStringList { "chat.example.org" } << none << "other.example.org" << false;
        QTest::newRow("common name ignored beside addresses")
            << "other.example.org" << none << QStringList { "127.0.0.1" } << "other.example.org" << false;
        QTest::newRow("address in the common name ignored beside dns names")
            << "127.0.0.1" << QStringList { "chat.example.org" } << none << "127.0.0.1" << false;
        QTest::newRow("address in the common name alone") << "127.0.0.1" << none << none << "127.0.0.1" << true;
    }

    void certificateNamesFollowRfc6125()
    {
        QFETCH(QString, commonName);
        QFETCH(QStringList, dnsNames);
        QFETCH(QStringList, ipAddresses);
        QFETCH(QString, host);
        QFETCH(bool, matches);
        const auto issued = m_ca.issue(commonName, dnsNames, ipAddresses);
        QVERIFY2(!issued.isNull(), qPrintable(m_ca.errorString()));
        const QCA::Certificate cert = QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem));
        QVERIFY(!cert.isNull());
        QCOMPARE(QCATLSHandler::certificateMatchesHost(cert, host), matches);
    }

    void ipAddressTextToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The length is passed explicitly so that the array does not depend on finding a
        // terminating NUL. An empty array in a row means the text is not an address.
        QTest::newRow("v4") << "10.1.2.3" << QByteArray("\x0a\x01\x02\x03", 4);
        QTest::newRow("v4 too large") << "10.1.2.256" << QByteArray();
        QTest::newRow("v6 loopback") << "::1" << QByteArray(15, '\0') + '\x01';
        QTest::newRow("v6 trailing") << "fe80::" << QByteArray("\xfe\x80", 2) + QByteArray(14, '\0');
        // Ten zero bytes, two of ff and the four from the dotted tail make up the 16 bytes.
        QTest::newRow("v6 with v4 tail") << "::ffff:1.2.3.4"
                                         << QByteArray(10, '\0') + QByteArray("\xff\xff\x01\x02\x03\x04", 6);
        // A group holds 16 bits, so ffff is the largest and 10000 is one too many.
        QTest::newRow("v6 group too large") << "1::10000" << QByteArray();
        QTest::newRow("name") << "example.org" << QByteArray();
    }

    void ipAddressTextToBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QCATLSHandler::ipAddressBytes(text), bytes);
    }

    void withoutXmppCheckNothingMatchesAndContinueOnlyOnce()
    {
        auto *tls = new QCA::TLS;
        auto *handler = new QCATLSHandler(tls);
        QVERIFY(!handler->certMatchesHostname());
        int successes = 0;
        connect(handler, &XMPP::TLSHandler::success, this, [&successes]() { ++successes; });
        // No handshake or host check has run on this handler, so the call must not report success.
        handler->continueAfterHandshake();
        QCOMPARE(successes, 0);
        delete tls;
    }
};

KIVORA_TEST(TestQcaTlsHandler)
#include "tst_qcatlshandler.moc"
