/*
 * Checks an account's Jingle handling by putting real stanzas through a local prosody and then
 * looking at the answers, the texts the account sent, and the files that arrive. The first two
 * cases hand-write the request: ask() sends it and returns the immediate answer, and where the
 * decision follows as a separate request, sentAction() polls for that. The room case instead runs
 * whole downloads through FileSharingItem, with a second client in the same process serving the
 * files. The fixture is started once for the class, gets a new contact list before each case and
 * is tidied after it. Sharing managers are locals of a case, lent to the environment by pointer.
 */
#include "testregistry.h"

#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "clientaccount.h"
#include "discoitem.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "filetransferapplication.h"
#include "hash.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "reference.h"
#include "rooms.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"
#include "transfers.h"
#include "windowstandins.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The account's Jingle manager on a private prosody: what it answers, what it leaves
// to the call code, and what it announces.
class AccountJingleServerTest : public QObject {
    Q_OBJECT

    // Sends the request from asker and returns the answer it got, empty when none came.
    static QString ask(KivAccount *asker, KivAccount *asked, const QString &jingle)
    {
        // The counter is static, so ids keep rising across the cases and an answer to an earlier
        // request cannot match. The closing quote in the marker matters too: id="jingle-1" is not
        // found inside id="jingle-10".
        static int counter = 0;
        const QString id = QStringLiteral("jingle-%1").arg(++counter);
        // The three-argument arg() substitutes in one pass, so a percent sign and digit inside the
        // Jingle payload would be left alone. The marker has double quotes although the request is
        // written with single ones, because it is matched against the answer's text.
        return KivoraTest::incomingAfter(asker,
            QStringLiteral("<iq type='set' to='%1' id='%2'>%3</iq>").arg(asked->client()->jid().full(), id, jingle),
            QStringLiteral("id=\"%1\"").arg(id));
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

    // Builds an offer in which the asker is the initiator but senders='responder', so the asked
    // account is the one to send. The file is named by its hash alone, the base64 of the raw
    // SHA-256 digest, with neither name nor size. The sid is used twice: "ft-shared" gives the
    // session that sid and the transport "ibb-ft-shared".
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
        // Polls for up to ten seconds and gives false on timeout. A text already recorded when the
        // call starts counts as well, so each request needs a sid of its own.
        return KivoraTest::waitUntil(
            [&] {
                // Both marks must be in the same text, or the accept of one session could be taken
                // for that of another. With the opening quote included, sid="ft-shared" does not
                // match the transport's sid="ibb-ft-shared".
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
    // start() gives back a text that is empty on success, so a failure shows its reason in the
    // comparison. When initTestCase() fails, Qt Test does not run the cases.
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
        // No session with the sid "nope" was opened, so this checks that a request for a session
        // nobody knows gets an error of its own rather than silence.
        const QString unknown = ask(
            asker, asked, QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='nope'/>"));
        QVERIFY2(unknown.contains(QStringLiteral("unknown-session")), qPrintable(unknown));
        // Leaving calls to other code must not cost the account its Jingle feature in service
        // discovery, since peers look there before they offer a session.
        QVERIFY(asked->client()->makeDiscoResult().features().test(QStringLiteral("urn:xmpp:jingle:1")));
    }

    // A contact asking for a file the user sent it is served without a question; one that
    // was never sent the file is turned down, though the shares hold it.
    void fileRequestsAreServedOnlyToWhomTheFileWasSent()
    {
        // The folder outlives a case, so it is emptied before the manager is made; files left from
        // an earlier case could otherwise affect the result.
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
        // QFile buffers its writes. Closing it puts the bytes on disk before the path is handed to
        // the shares.
        file.close();
        const QList<XMPP::Hash> hashes { XMPP::Hash(XMPP::Hash::Sha256, data) };
        QVERIFY(sharing.storeInShares(
            hashes, QByteArray(), { { QStringLiteral("link"), path } }, FileSharingItem::LongMaxAge));
        // The record is made for the bare address, while the request comes from a full one with a
        // resource, so the match has to disregard the resource. The third account is deliberately
        // left out of the record.
        sharing.recordSharedWith(hashes, XMPP::Jid(friendly->jid().bare()));

        // The result merely acknowledges that the request arrived; the decision comes later in a
        // request from the owner. That is why the refused stranger below also gets a result first,
        // and why sentAction() has to follow in both cases.
        QVERIFY(
            ask(friendly, owner, fileRequest(QStringLiteral("ft-shared"), data)).contains(QStringLiteral("result")));
        QVERIFY(sentAction(owner, QStringLiteral("ft-shared"), QStringLiteral("session-accept")));

        QVERIFY(ask(other, owner, fileRequest(QStringLiteral("ft-stranger"), data)).contains(QStringLiteral("result")));
        QVERIFY(sentAction(owner, QStringLiteral("ft-stranger"), QStringLiteral("session-terminate")));
        // Checked after the terminate has been seen, so the decision has been made by now. The
        // chained filters keep texts that hold both marks, and none may be left: a session
        // accepted first and ended afterwards would fail here.
        QVERIFY(!KivoraTest::ringTexts(owner, false)
                     .filter(QStringLiteral("sid=\"ft-stranger\""))
                     .filter(QStringLiteral("session-accept"))
                     .size());
        fixture.environment()->sharing = nullptr;
    }

    // A file shared in a room comes from the occupant who shared it, though it is in no
    // roster: the account knows it as an occupant of a room it is in.
    void aRoomOccupantIsAnOnlineSourceOfItsSharedFile()
    {
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        FileSharingManager fetchShares;
        fixture.environment()->sharing = &fetchShares;
        // A failed QVERIFY returns from the function at once, and the guard clears the pointer on
        // that path too. It is declared after fetchShares, so it runs before the manager is
        // destroyed.
        const auto unset = qScopeGuard([this] { fixture.environment()->sharing = nullptr; });
        KivAccount *fetcher = fixture.loggedIn(fixture.freshUser(QStringLiteral("jr")));
        QVERIFY(fetcher);
        const KivoraTest::ProsodyServer &server = *fixture.server();
        const QString roomJid = QStringLiteral("shared@") + server.mucDomain();
        RoomWindowStandIn window;
        fetcher->trackDialog(&window, XMPP::Jid(roomJid));
        // Locals are destroyed in reverse order, so the account lets go of the window before the
        // window itself goes.
        const auto untrack = qScopeGuard([&] { fetcher->untrackDialog(&window); });
        // The spy is set up before the join so that an early signal is not lost. For the same
        // reason the check below looks at count() first: wait() alone would wait for another
        // signal and time out.
        QSignalSpy joined(fetcher->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(
            fetcher->groupChatJoin(server.mucDomain(), QStringLiteral("shared"), QStringLiteral("fetch"), QString()));
        // The first occupant makes the new room an instant one, which opens it to others.
        fetcher->client()->send(QStringLiteral("<iq type='set' id='instant' to='%1'><query "
                                               "xmlns='http://jabber.org/protocol/muc#owner'><x "
                                               "xmlns='jabber:x:data' type='submit'/></query></iq>")
                                    .arg(roomJid));
        QVERIFY(joined.count() || joined.wait(10000));

        // The publisher is another user's session, in the room only.
        const QString publisherUser = fixture.freshUser(QStringLiteral("jp"));
        ClientAccount publisher(server, server.account(publisherUser).password);
        auto *jingle = new XMPP::Jingle::Manager(&publisher.client);
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        QVERIFY(publisher.login(XMPP::Jid(publisherUser, server.domain(), QStringLiteral("desk"))));
        publisher.client.setPresence(XMPP::Status(XMPP::Status::Online));
        QVERIFY(publisher.client.groupChatJoin(server.mucDomain(), QStringLiteral("shared"), QStringLiteral("pub")));
        const XMPP::Jid occupant(roomJid + QStringLiteral("/pub"));
        QVERIFY(KivoraTest::waitUntil([&] { return fetcher->rooms()->isOccupant(occupant); }, 10000));
        // The publisher's real address is unknown to the fetcher's contact list, so the downloads
        // below cannot succeed by way of the roster.
        QVERIFY(!fetcher->find(XMPP::Jid(publisher.fullJid().bare())));
        // What each announces, as the room's presences would tell.
        const auto learn = [](XMPP::Client *client, const XMPP::Jid &jid, const XMPP::DiscoItem &item) {
            // Stands in for the discovery exchange: the features are filed under their caps hash
            // first, then the address is tied to that hash. It is done in both directions below,
            // so each client knows what the other's room address supports.
            const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
            XMPP::CapsRegistry::instance()->addEntry(spec, item);
            client->capsManager()->updateCaps(jid, spec);
        };
        learn(fetcher->client(), occupant,
            publisher.client.makeDiscoResult(QStringLiteral("https://kivora.example.org")));
        learn(&publisher.client, XMPP::Jid(roomJid + QStringLiteral("/fetch")),
            fetcher->client()->makeDiscoResult(QStringLiteral("https://kivora.example.org")));

        // The folder is deleted with this object, and the shares are given paths inside it, so it
        // has to live until the last download is done.
        QTemporaryDir dir;
        // The size is 92163 bytes, an odd number, so blocks of any even size end in a partial one.
        // The bytes start uninitialized and the loop fills each of them. The pattern repeats after
        // 251 bytes, out of step with power-of-two blocks: byte 0 is 3 but byte 256 is 38, so
        // swapped neighbouring blocks would change the hash.
        QByteArray data(90 * 1024 + 3, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 7 + 3) % 251);
        const QString path = dir.filePath(QStringLiteral("kivora-minutes.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        XMPP::MediaSharing sharing;
        sharing.file.setName(QStringLiteral("kivora-minutes.bin"));
        sharing.file.setSize(quint64(data.size()));
        sharing.file.setMediaType(QStringLiteral("application/octet-stream"));
        sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, data) });
        // The source names the publisher by its room address, shared@ the room service with the
        // resource "pub", and not by its real one.
        sharing.sources = QStringList { QStringLiteral("xmpp:%1?jingle-ft").arg(occupant.full()) };
        FileSharingManager publishShares;
        QVERIFY(publishShares.storeInShares(sharing.file.hashes(), QByteArray(),
            { { QStringLiteral("link"), path },
                { QStringLiteral("type"), QStringLiteral("application/octet-stream") } },
            FileSharingItem::LongMaxAge));
        // Shared with the room as a whole. The request arrives from the room address ending in
        // "/fetch", whose bare form is this address, so the fetcher needs no record of its own.
        publishShares.recordSharedWith(sharing.file.hashes(), XMPP::Jid(roomJid));
        int served = 0;
        // Counts the sessions the shares agree to serve and declines the rest, so served tells how
        // many downloads really reached the publisher.
        connect(jingle, &XMPP::Jingle::Manager::incomingSession, this, [&](XMPP::Jingle::Session *session) {
            if (publishShares.acceptSharedFileSession(session))
                ++served;
            else
                session->terminate(XMPP::Jingle::Reason::Decline);
        });

        QStringList received;
        // Sender and path are joined into one string, so comparing the list later checks who sent,
        // where it was saved, how many files came and in which order.
        connect(fetcher->transfers(), &Transfers::fileReceived, this, [&](const XMPP::Jid &from, const QString &where) {
            received.append(from.full() + QLatin1Char(' ') + where);
        });
        FileSharingItem item(sharing, occupant, fetcher->client(), &fetchShares);
        // The fetching side must not have the file yet; if it were found locally, the download
        // would prove nothing about the room occupant.
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        item.startDownload();
        QVERIFY(done.wait(60000));
        QCOMPARE(served, 1);
        QCOMPARE(item.storage(), FileSharingItem::CachedFile);
        QFile arrived(item.fileName());
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(arrived.readAll(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256));

        // Our own place in the room is never asked for a file.
        const QByteArray other("what only the room saw");
        XMPP::MediaSharing ours = sharing;
        ours.file.setSize(quint64(other.size()));
        ours.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, other) });
        const XMPP::Jid self(roomJid + QStringLiteral("/fetch"));
        ours.sources = QStringList { QStringLiteral("xmpp:%1?jingle-ft").arg(self.full()) };
        FileSharingItem own(ours, self, fetcher->client(), &fetchShares);
        QSignalSpy ownDone(&own, &FileSharingItem::downloadFinished);
        own.startDownload();
        // downloadFinished comes for a failed attempt too, so the storage check that follows is
        // what tells failure from success.
        QVERIFY(ownDone.wait(10000));
        QCOMPARE(own.storage(), FileSharingItem::RemoteFile);
        QCOMPARE(served, 1);
        // The served count is not enough here: a request to our own room address would go to the
        // fetcher and not to the publisher. The sent texts show whether one went out at all.
        QVERIFY(KivoraTest::ringTexts(fetcher, false)
                    .filter(QStringLiteral("to=\"%1\"").arg(self.full()))
                    .filter(QStringLiteral("session-initiate"))
                    .isEmpty());

        // The account's transfers told of the download, under the shares' own name for it.
        const QString shares = QFileInfo(FileSharingManager::sharesDirectory()).canonicalFilePath();
        // Still a single entry, although the attempt at our own address has finished in between: a
        // failed download is not reported as received.
        QCOMPARE(received, QStringList { occupant.full() + QLatin1Char(' ') + item.fileName() });
        // Both sides are canonical paths, so a symbolic link on the way to the folder does not
        // make them differ.
        QCOMPARE(QFileInfo(item.fileName()).canonicalPath(), shares);
        // Another file under the same name, one that points out of the folder, gets a file
        // of its own in the shares.
        const QByteArray second = data + QByteArray("and a later page");
        const QString secondPath = dir.filePath(QStringLiteral("kivora-minutes-2.bin"));
        QFile secondFile(secondPath);
        QVERIFY(secondFile.open(QIODevice::WriteOnly) && secondFile.write(second) == second.size());
        secondFile.close();
        XMPP::MediaSharing again = sharing;
        // The last part of the name equals the first file's, and taken literally the path would
        // land in the folder above the shares. The source is kept from the copy; name, size and
        // hash are replaced.
        again.file.setName(QStringLiteral("../kivora-minutes.bin"));
        again.file.setSize(quint64(second.size()));
        again.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, second) });
        QVERIFY(publishShares.storeInShares(again.file.hashes(), QByteArray(),
            { { QStringLiteral("link"), secondPath },
                { QStringLiteral("type"), QStringLiteral("application/octet-stream") } },
            FileSharingItem::LongMaxAge));
        // What was shared is recorded by hash, so the earlier record for the room does not cover
        // this file.
        publishShares.recordSharedWith(again.file.hashes(), XMPP::Jid(roomJid));
        FileSharingItem later(again, occupant, fetcher->client(), &fetchShares);
        QSignalSpy laterDone(&later, &FileSharingItem::downloadFinished);
        later.startDownload();
        QVERIFY(laterDone.wait(60000));
        QCOMPARE(later.storage(), FileSharingItem::CachedFile);
        QCOMPARE(received,
            (QStringList { occupant.full() + QLatin1Char(' ') + item.fileName(),
                occupant.full() + QLatin1Char(' ') + later.fileName() }));
        // Together with the folder check below, this shows that the clash was settled by another
        // name inside the shares, not by overwriting the first file or following the "..".
        QVERIFY(later.fileName() != item.fileName());
        QCOMPARE(QFileInfo(later.fileName()).canonicalPath(), shares);
        QFile laterArrived(later.fileName());
        QVERIFY(laterArrived.open(QIODevice::ReadOnly));
        QCOMPARE(laterArrived.readAll(), second);
    }
};

// The class declares Q_OBJECT in a source file, so the moc output has to be included here, after
// the full class definition.
KIVORA_TEST(AccountJingleServerTest)
#include "tst_accountjingle_server.moc"
