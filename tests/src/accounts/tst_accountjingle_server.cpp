#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtTest/QTest>

// The account's Jingle manager on a private prosody: what it answers, what it leaves
// to the call code, and what it announces.
class AccountJingleServerTest : public QObject {
    Q_OBJECT

    // Sends the request from asker and returns the answer it got, empty when none came.
    static QString ask(KivAccount *asker, KivAccount *asked, const QString &jingle)
    {
        static int counter = 0;
        const QString id = QStringLiteral("jingle-%1").arg(++counter);
        asker->client()->send(
            QStringLiteral("<iq type='set' to='%1' id='%2'>%3</iq>").arg(asked->client()->jid().full(), id, jingle));
        QString answer;
        (void)KivoraTest::waitUntil(
            [asker, id, &answer] {
                answer = KivoraTest::ringTexts(asker, true).filter(QStringLiteral("id=\"%1\"").arg(id)).value(0);
                return !answer.isEmpty();
            },
            10000);
        return answer;
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void callsAreLeftToTheCallCode()
    {
        const auto [asker, asked] = fixture.freshPair(QStringLiteral("ja"), QStringLiteral("jb"));
        QVERIFY(asker && asked);
        QVERIFY(asked->client()->jingleManager());
        const QString initiate = QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='call1'><content creator='initiator' "
            "name='voice'><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>"
            "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1'/></content></jingle>");
        // The call code reads the offer: one without payload types or ICE credentials is
        // refused as malformed, and the file-transfer side never sees it.
        const QString offered = ask(asker, asked, initiate);
        QVERIFY2(offered.contains(QStringLiteral("<error code=\"400\"/>")), qPrintable(offered));
        const QString unknown = ask(
            asker, asked, QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='nope'/>"));
        QVERIFY2(unknown.contains(QStringLiteral("unknown-session")), qPrintable(unknown));
        QVERIFY(asked->client()->makeDiscoResult().features().test(QStringLiteral("urn:xmpp:jingle:1")));
    }
};

KIVORA_TEST(AccountJingleServerTest)
#include "tst_accountjingle_server.moc"
