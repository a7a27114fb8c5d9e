#include "testregistry.h"

#include "client.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "hash.h"
#include "kivaccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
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

    static QString fileRequest(const QString &sid, const QByteArray &data)
    {
        return QStringLiteral(
            "<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='%1'><content creator='initiator' "
            "name='file' senders='responder'><description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file>"
            "<hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>%2</hash></file></description>"
            "<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='ibb-%1' block-size='4096'/></content></jingle>")
            .arg(sid, QString::fromLatin1(XMPP::Hash(XMPP::Hash::Sha256, data).data().toBase64()));
    }

    // The next Jingle request the asked account sent to the asker with this action.
    static bool sentAction(KivAccount *asked, const QString &sid, const QString &action)
    {
        return KivoraTest::waitUntil(
            [&] {
                for (const QString &text : KivoraTest::ringTexts(asked, false)) {
                    if (text.contains(QStringLiteral("sid=\"%1\"").arg(sid))
                        && text.contains(QStringLiteral("action=\"%1\"").arg(action)))
                        return true;
                }
                return false;
            },
            10000);
    }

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

    // A contact asking for a file the user sent it is served without a question; one that
    // was never sent the file is turned down, though the shares hold it.
    void fileRequestsAreServedOnlyToWhomTheFileWasSent()
    {
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        FileSharingManager sharing;
        fixture.environment()->sharing = &sharing;
        const auto [friendly, owner] = fixture.freshPair(QStringLiteral("jf"), QStringLiteral("jo"));
        QVERIFY(friendly && owner);
        KivAccount *other = fixture.loggedIn(fixture.freshUser(QStringLiteral("jx")));
        QVERIFY(other);
        QTemporaryDir dir;
        const QByteArray data("the report Kivora shared");
        const QString path = dir.filePath(QStringLiteral("report.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        const QList<XMPP::Hash> hashes { XMPP::Hash(XMPP::Hash::Sha256, data) };
        QVERIFY(sharing.storeInShares(
            hashes, QByteArray(), { { QStringLiteral("link"), path } }, FileSharingItem::LongMaxAge));
        sharing.recordSharedWith(hashes, XMPP::Jid(friendly->jid().bare()));

        QVERIFY(
            ask(friendly, owner, fileRequest(QStringLiteral("ft-shared"), data)).contains(QStringLiteral("result")));
        QVERIFY(sentAction(owner, QStringLiteral("ft-shared"), QStringLiteral("session-accept")));

        QVERIFY(ask(other, owner, fileRequest(QStringLiteral("ft-stranger"), data)).contains(QStringLiteral("result")));
        QVERIFY(sentAction(owner, QStringLiteral("ft-stranger"), QStringLiteral("session-terminate")));
        QVERIFY(!KivoraTest::ringTexts(owner, false)
                     .filter(QStringLiteral("sid=\"ft-stranger\""))
                     .filter(QStringLiteral("session-accept"))
                     .size());
        fixture.environment()->sharing = nullptr;
    }
};

KIVORA_TEST(AccountJingleServerTest)
#include "tst_accountjingle_server.moc"
