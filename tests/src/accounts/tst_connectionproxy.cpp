/*
 * Checks how proxyForConnection() turns an account's settings, its JID and a proxy lookup into the
 * proxy for a connection. Rows of settings and profile values run through one test body, with a
 * stub lookup holding the profile. An expected type of 0 stands for no proxy, and then only the
 * type and the poll interval are compared. A separate case passes no lookup.
 */
#include "testregistry.h"

#include "connectionproxy.h"
#include "useraccount.h"

#include <QtCore/QUrlQuery>
#include <QtTest/QTest>

namespace {

// Knows one profile, under the id "p1"; for another id it returns false and leaves *found
// untouched. The test fills in profile before the call.
class OneProxy : public ProxyLookup {
public:
    bool findProxy(const QString &id, ProxyProfile *found) const override
    {
        if (id != QLatin1String("p1"))
            return false;
        *found = profile;
        return true;
    }
    ProxyProfile profile;
};

} // namespace

// The proxy an account connects through, from its settings and the proxy profiles.
class ConnectionProxyTest : public QObject {
    Q_OBJECT

private slots:
    void proxyFromTheProfile_data()
    {
        QTest::addColumn<QString>("proxyId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("useHost");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("profileUrl");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<int>("expectedPollSeconds");

        QTest::newRow("no proxy id") << ""
                                     << "http" << false << ""
                                     << "" << 0 << "" << 30;
        QTest::newRow("unknown id") << "p2"
                                    << "http" << false << ""
                                    << "" << 0 << "" << 30;
        // The lookup does find this profile, but its type does not map to a proxy, so the result
        // equals that of an unknown id.
        QTest::newRow("unknown type") << "p1"
                                      << "ftp" << false << ""
                                      << "" << 0 << "" << 30;
        QTest::newRow("http connect") << "p1"
                                      << "http" << false << ""
                                      << "" << 1 << "" << 30;
        QTest::newRow("socks") << "p1"
                               << "socks" << false << ""
                               << "" << 3 << "" << 30;
        QTest::newRow("poll, domain") << "p1"
                                      << "poll" << false << ""
                                      << "http://gw.example/poll" << 2 << "http://gw.example/poll?server=example.org"
                                      << 2;
        QTest::newRow("poll, manual host")
            << "p1"
            << "poll" << true << "xmpp.example.net"
            << "http://gw.example/poll" << 2 << "http://gw.example/poll?server=xmpp.example.net:5223" << 2;
        // useHost decides about the port: the host falls back to the JID's domain, yet :5223 is
        // still appended.
        QTest::newRow("poll, manual host left empty")
            << "p1"
            << "poll" << true << ""
            << "http://gw.example/poll" << 2 << "http://gw.example/poll?server=example.org:5223" << 2;
        // A URL that already has a query goes through unchanged, so the manual host does not show
        // up in it.
        QTest::newRow("poll, query kept")
            << "p1"
            << "poll" << true << "xmpp.example.net"
            << "http://gw.example/poll?to=there" << 2 << "http://gw.example/poll?to=there" << 2;
    }

    void proxyFromTheProfile()
    {
        QFETCH(QString, proxyId);
        QFETCH(QString, type);
        QFETCH(bool, useHost);
        QFETCH(QString, host);
        QFETCH(QString, profileUrl);
        QFETCH(int, expectedType);
        QFETCH(QString, expectedUrl);
        QFETCH(int, expectedPollSeconds);

        UserAccount settings;
        settings.proxyId = proxyId;
        settings.useHost = useHost;
        settings.host = host;
        settings.port = 5223;
        OneProxy lookup;
        lookup.profile.type = type;
        lookup.profile.host = QStringLiteral("proxy.example");
        lookup.profile.port = 3128;
        lookup.profile.url = QUrl(profileUrl);
        lookup.profile.useAuth = true;
        lookup.profile.user = QStringLiteral("u");
        lookup.profile.pass = QStringLiteral("p");

        const XMPP::AdvancedConnector::Proxy proxy
            = proxyForConnection(settings, XMPP::Jid(QStringLiteral("me@example.org")), &lookup);
        QCOMPARE(proxy.type(), expectedType);
        // Compared before the early return, so the rows without a proxy check their 30 seconds
        // too.
        QCOMPARE(proxy.pollInterval(), expectedPollSeconds);
        if (expectedType == 0)
            return;
        QCOMPARE(proxy.host(), QStringLiteral("proxy.example"));
        QCOMPARE(proxy.port(), quint16(3128));
        QCOMPARE(proxy.user(), QStringLiteral("u"));
        QCOMPARE(proxy.pass(), QStringLiteral("p"));
        QCOMPARE(proxy.url().toString(), expectedUrl);
    }

    void noLookupMeansNoProxy()
    {
        UserAccount settings;
        // An id that OneProxy would know, so the missing lookup alone accounts for type 0.
        settings.proxyId = QStringLiteral("p1");
        QCOMPARE(proxyForConnection(settings, XMPP::Jid(QStringLiteral("me@example.org")), nullptr).type(), 0);
    }
};

KIVORA_TEST(ConnectionProxyTest)
#include "tst_connectionproxy.moc"
