/*
 * Checks which network access manager an account's file uploads use after its settings are
 * applied. The account starts with plain settings and the environment's manager, is given a proxy
 * lookup, and then receives the row's settings. The upload manager either has no manager of its
 * own, or has a separate one whose proxy must match the profile. Finally the upload proxy is
 * switched off to see that the separate manager is dropped.
 */
#include "testregistry.h"

#include "accountenvironment.h"
#include "client.h"
#include "connectionproxy.h"
#include "httpfileuploadmanager.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "useraccount.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtTest/QTest>

namespace {

// Knows a single profile, under the id p1. For another id it returns false and leaves the output
// untouched, which is what the row with p2 relies on.
class UploadProxyLookup : public ProxyLookup {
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

class NetworkEnvironment : public AccountEnvironment {
public:
    QNetworkAccessManager *networkAccessManager() const override { return &network; }
    // Mutable because the const getter has to hand out a non-const pointer to it.
    mutable QNetworkAccessManager network;
};

} // namespace

// Which HTTP client the account's uploads go through: the program's, or one through the
// account's proxy.
class UploadNetworkAccessTest : public QObject {
    Q_OBJECT

private slots:
    void uploadsFollowTheProxySettings_data()
    {
        QTest::addColumn<bool>("useProxyForUpload");
        QTest::addColumn<QString>("proxyId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("useAuth");
        QTest::addColumn<bool>("ownAccess");
        // Compared only when the account has its own manager, so the 0 in the first two rows is
        // never looked at.
        QTest::addColumn<int>("proxyType");

        QTest::newRow("no proxy id") << true << ""
                                     << "http" << false << false << 0;
        QTest::newRow("proxy not for uploads") << false << "p1"
                                               << "http" << false << false << 0;
        QTest::newRow("http") << true << "p1"
                              << "http" << false << true << int(QNetworkProxy::HttpProxy);
        QTest::newRow("socks with login") << true << "p1"
                                          << "socks" << true << true << int(QNetworkProxy::Socks5Proxy);
        // A polling gateway carries XMPP only; a profile that is gone means no proxy, as at login.
        QTest::newRow("poll") << true << "p1"
                              << "poll" << false << true << int(QNetworkProxy::NoProxy);
        QTest::newRow("profile gone") << true << "p2"
                                      << "http" << false << true << int(QNetworkProxy::NoProxy);
    }

    void uploadsFollowTheProxySettings()
    {
        QFETCH(bool, useProxyForUpload);
        QFETCH(QString, proxyId);
        QFETCH(QString, type);
        QFETCH(bool, useAuth);
        QFETCH(bool, ownAccess);
        QFETCH(int, proxyType);

        NetworkEnvironment environment;
        KivContactList contactList(&environment);
        UserAccount settings;
        settings.id = QStringLiteral("upload-account");
        settings.jid = QStringLiteral("kivora@example.org");
        auto *account = new KivAccount(settings, &contactList);
        UploadProxyLookup lookup;
        lookup.profile = { type, QStringLiteral("proxy.example.org"), 3128, QUrl(), useAuth, QStringLiteral("user"),
            QStringLiteral("secret") };
        // The settings carry just a proxy id, so the lookup must be in place before they are
        // applied below.
        account->setProxyLookup(&lookup);
        // The program's HTTP client is the session's from the start.
        QCOMPARE(account->client()->networkAccessManager(), &environment.network);

        settings.useProxyForUpload = useProxyForUpload;
        settings.proxyId = proxyId;
        account->setUserAccount(settings);
        QNetworkAccessManager *own = account->client()->httpFileUploadManager()->networkAccessManager();
        QCOMPARE(own != nullptr, ownAccess);
        if (own) {
            QVERIFY(own != &environment.network);
            QCOMPARE(int(own->proxy().type()), proxyType);
            // With NoProxy the profile's host and port are not expected on the manager, although
            // the lookup for the poll row does return them.
            if (proxyType != QNetworkProxy::NoProxy) {
                QCOMPARE(own->proxy().hostName(), QStringLiteral("proxy.example.org"));
                QCOMPARE(own->proxy().port(), quint16(3128));
                // The profile holds a user name in every row; useAuth alone decides whether it
                // reaches the proxy. The http row therefore expects an empty name.
                QCOMPARE(own->proxy().user(), useAuth ? QStringLiteral("user") : QString());
            }
        }

        // Switched off again, uploads go back to the program's client.
        settings.useProxyForUpload = false;
        account->setUserAccount(settings);
        QCOMPARE(account->client()->httpFileUploadManager()->networkAccessManager(), nullptr);
        // The lookup was passed by address and is destroyed before the contact list, so the
        // account is deleted while both are alive.
        delete account;
    }
};

KIVORA_TEST(UploadNetworkAccessTest)
#include "tst_uploadnetworkaccess.moc"
