/*
 * Exercises the session's bits-of-binary handling without a network: storing data, serving it to
 * peers and requesting it from them. Peers' stanzas go in through Client::distribute(), and what
 * the session sends piles up in SessionStream::written, which the tests inspect and empty. A
 * content id is made from the SHA-1 of the data, so a test can compute the id of known bytes with
 * cidOf() and pair it with wrong bytes to play a forger.
 */
#include "memorybobcache.h"
#include "sessionstream.h"
#include "testregistry.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "bobmemorycache.h"
#include "client.h"
#include "jt_bitsofbinary.h"
#include "task.h"

#include <QtCore/QCryptographicHash>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// The genuine content in most tests. Forged cases use the id of these bytes with something else as
// the data.
const QByteArray payload("a small image");

// Builds the id independently of the manager, as the hash name, a plus sign, the lower-case hex
// digest and the fixed domain. Comparing it with BoBData::cid() therefore also checks the form of
// the ids the session makes.
QString cidOf(const QByteArray &data)
{
    return QStringLiteral("sha-1+%1@bob.xmpp.org")
        .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
}

// The document belongs to the caller, which can use it again for the next stanza; a new call
// replaces its content. Namespaces are processed because requests are recognised by theirs.
QDomElement parseXml(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

} // namespace

// The session's bits-of-binary manager, its responder and its request task.
class BitsOfBinaryManagerTest : public QObject {
    Q_OBJECT

private slots:
    void managerStoresOnlyMatchingData()
    {
        Client client;
        MemoryBoBCache cache;
        client.bobManager()->setCache(&cache);

        const BoBData appended = client.bobManager()->append(QByteArray("mine"), QStringLiteral("text/plain"), 60);
        QCOMPARE(client.bobManager()->bobData(appended.cid()).data(), QByteArray("mine"));

        // A hash without bytes leaves nothing to verify, so storing it must not create an entry
        // that looks like an answer.
        BoBData noPayload;
        noPayload.setHash(Hash(Hash::Sha1, payload));
        client.bobManager()->store(noPayload);
        QVERIFY(client.bobManager()->bobData(cidOf(payload)).isNull());

        // Claims the hash of the payload for other bytes. The store has to hash the data itself
        // instead of trusting the claim.
        BoBData forged;
        forged.setHash(Hash(Hash::Sha1, payload));
        forged.setData(QByteArray("something else"));
        client.bobManager()->store(forged);
        QVERIFY(client.bobManager()->bobData(cidOf(payload)).isNull());

        // Made as a copy of the forged item, so changing its data also tests that copies do not
        // affect each other; the last check of this test looks at the forged one again.
        BoBData genuine = forged;
        genuine.setData(payload);
        client.bobManager()->store(genuine);
        QCOMPARE(client.bobManager()->bobData(cidOf(payload)).data(), payload);
        QCOMPARE(forged.data(), QByteArray("something else"));
    }

    void sessionKeepsRecentItemsUntilGivenAStore()
    {
        Client client;
        // No cache has been set here, so this relies on the store the session brings along.
        const BoBData b = client.bobManager()->append(payload, QStringLiteral("image/png"));
        QCOMPARE(b.cid(), cidOf(payload));
        QCOMPARE(client.bobManager()->bobData(b.cid()).data(), payload);

        // Within its size the oldest item goes first; an item larger than all of it is not kept.
        BoBMemoryCache small(nullptr, 20);
        // Gives the item a hash that matches its data, which also serves as the key for get().
        const auto item = [](const QByteArray &data) {
            BoBData d;
            d.setHash(Hash(Hash::Sha1, data));
            d.setData(data);
            return d;
        };
        // Three items of 10 bytes go into a cache of 20. The third would make 30, so the first is
        // dropped and exactly 20 bytes remain.
        small.put(item("0123456789"));
        small.put(item("abcdefghij"));
        small.put(item("ABCDEFGHIJ"));
        QVERIFY(small.get(Hash(Hash::Sha1, "0123456789")).isNull());
        QCOMPARE(small.get(Hash(Hash::Sha1, "abcdefghij")).data(), QByteArray("abcdefghij"));
        QCOMPARE(small.sizeInBytes(), 20);
        // At 21 bytes this item is one over the whole limit. It must be turned away without first
        // evicting what is there, which the check after it shows.
        small.put(item(QByteArray(21, 'x')));
        QVERIFY(small.get(Hash(Hash::Sha1, QByteArray(21, 'x'))).isNull());
        QCOMPARE(small.get(Hash(Hash::Sha1, "ABCDEFGHIJ")).data(), QByteArray("ABCDEFGHIJ"));

        // A store the application gives replaces the session's own.
        MemoryBoBCache cache;
        client.bobManager()->setCache(&cache);
        // Changing the store does not carry items over: this one was appended to the session's own
        // store.
        QVERIFY(client.bobManager()->bobData(b.cid()).isNull());
        client.bobManager()->setCache(nullptr);
    }

    void serverAnswersFromTheStore()
    {
        SessionStream stream;
        Client client;
        client.setStream(&stream);
        MemoryBoBCache cache;
        client.bobManager()->setCache(&cache);
        const BoBData b = client.bobManager()->append(payload, QStringLiteral("image/png"));
        // Served only to a peer it was offered to.
        client.bobManager()->offer(b.cid(), Jid(QStringLiteral("peer@example/r")));

        QDomDocument doc;
        client.distribute(parseXml(doc,
            QStringLiteral("<iq xmlns='jabber:client' type='get' id='q1' from='peer@example/r'><data "
                           "xmlns='urn:xmpp:bob' cid='%1'/></iq>")
                .arg(b.cid())));
        QCOMPARE(stream.written.size(), 1);
        QDomElement reply = stream.written.takeFirst();
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QCOMPARE(reply.attribute(QStringLiteral("id")), QStringLiteral("q1"));
        QCOMPARE(reply.attribute(QStringLiteral("to")), QStringLiteral("peer@example/r"));
        // Reading the reply's element back into a BoBData undoes the base64 coding, so the
        // comparison is on the raw bytes.
        QCOMPARE(BoBData(reply.firstChildElement(QStringLiteral("data"))).data(), payload);

        // This id was neither stored nor offered. The peer must still get a reply, an error with
        // the same stanza flow as a result.
        client.distribute(parseXml(doc,
            QStringLiteral("<iq xmlns='jabber:client' type='get' id='q2' from='peer@example/r'><data "
                           "xmlns='urn:xmpp:bob' cid='%1'/></iq>")
                .arg(cidOf("unknown"))));
        QCOMPARE(stream.written.size(), 1);
        reply = stream.written.takeFirst();
        QCOMPARE(reply.attribute(QStringLiteral("type")), QStringLiteral("error"));
        Stanza::Error err;
        QVERIFY(err.fromXml(reply.firstChildElement(QStringLiteral("error")), QStringLiteral("jabber:client")));
        QCOMPARE(err.condition, int(Stanza::Error::ItemNotFound));

        // Same tag name but another namespace: the responder must leave the query alone, and here
        // nothing else answers it either.
        client.distribute(parseXml(doc,
            QStringLiteral("<iq xmlns='jabber:client' type='get' id='q3'><data xmlns='urn:other' cid='x'/></iq>")));
        QVERIFY(stream.written.isEmpty());
    }

    // Offers are bounded: the oldest item and an item's oldest peer are no longer served.
    void offersDropTheOldest()
    {
        Client client;
        BoBManager *bob = client.bobManager();
        const Jid peer(QStringLiteral("peer@example.org/r"));
        const Jid kept(QStringLiteral("kept@example.org/r"));
        // Gives a distinct id per number. The loop below counts from 0, so -1 is free for the item
        // that is to survive.
        const auto cid = [](int i) {
            return cidOf(QByteArray::number(i));
        };
        bob->offer(cid(-1), kept);
        // Offers ten more items than the bound, besides item -1. Item 0 must be gone afterwards
        // and the last one, at MaxOfferedItems + 9, still there. Item -1 is renewed after every
        // hundredth item, so it lasts as long as the bound is larger than that gap.
        for (int i = 0; i < BoBManager::MaxOfferedItems + 10; ++i) {
            bob->offer(cid(i), peer);
            // Offered again now and then, it stays among the newest.
            if (i % 100 == 0)
                bob->offer(cid(-1), kept);
        }
        QVERIFY(!bob->isOfferedTo(cid(0), peer));
        QVERIFY(bob->isOfferedTo(cid(BoBManager::MaxOfferedItems + 9), peer));
        QVERIFY(bob->isOfferedTo(cid(-1), kept));

        const QString shared = cidOf("shared");
        const auto peerAt = [](int i) {
            return Jid(QStringLiteral("p%1@example.org/r").arg(i));
        };
        // The same for the peers of one item: five too many are added, so p0 has to go while the
        // last, at MaxPeersPerItem + 4, stays.
        for (int i = 0; i < BoBManager::MaxPeersPerItem + 5; ++i)
            bob->offer(shared, peerAt(i));
        QVERIFY(!bob->isOfferedTo(shared, peerAt(0)));
        QVERIFY(bob->isOfferedTo(shared, peerAt(BoBManager::MaxPeersPerItem + 4)));
    }

    void requestUsesTheStoreFirst()
    {
        SessionStream stream;
        Client client;
        client.setStream(&stream);
        MemoryBoBCache cache;
        client.bobManager()->setCache(&cache);
        const BoBData b = client.bobManager()->append(payload, QStringLiteral("image/png"));

        auto *task = new JT_BitsOfBinary(client.rootTask());
        // The spy must exist before go(), since a request answered from the store finishes inside
        // that call and the signal would be missed.
        QSignalSpy finished(task, &Task::finished);
        task->get(Jid(QStringLiteral("peer@example/r")), b.cid());
        // The task's result is read after it has finished, so it is started with go(false), as in
        // the other tests here.
        task->go(false);
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QCOMPARE(task->data().data(), payload);
        QVERIFY(stream.written.isEmpty());
    }

    // In both rows the answer names the requested id; the bytes alone decide. The success column
    // also says whether the data may end up in the store.
    void requestFetchesAndStoresVerifiedData_data()
    {
        QTest::addColumn<QByteArray>("answered");
        QTest::addColumn<bool>("success");
        QTest::newRow("genuine") << payload << true;
        QTest::newRow("forged") << QByteArray("not what was asked for") << false;
    }

    void requestFetchesAndStoresVerifiedData()
    {
        QFETCH(QByteArray, answered);
        QFETCH(bool, success);

        SessionStream stream;
        Client client;
        client.setStream(&stream);
        MemoryBoBCache cache;
        client.bobManager()->setCache(&cache);

        auto *task = new JT_BitsOfBinary(client.rootTask());
        QSignalSpy finished(task, &Task::finished);
        task->get(Jid(QStringLiteral("peer@example/r")), cidOf(payload));
        task->go(false);
        QCOMPARE(stream.written.size(), 1);
        const QDomElement request = stream.written.first();
        QCOMPARE(request.attribute(QStringLiteral("type")), QStringLiteral("get"));
        const QDomElement data = request.firstChildElement(QStringLiteral("data"));
        QCOMPARE(data.namespaceURI(), QStringLiteral("urn:xmpp:bob"));
        QCOMPARE(data.attribute(QStringLiteral("cid")), cidOf(payload));

        // The answer has to repeat the id the session chose, so it is taken from the request that
        // was sent.
        const QString id = request.attribute(QStringLiteral("id"));
        QDomDocument doc;
        // The places are, in order, the stanza id, the sender, the content id and the base64 data.
        const QString reply = QStringLiteral("<iq xmlns='jabber:client' type='result' id='%1' from='%2'><data "
                                             "xmlns='urn:xmpp:bob' cid='%3' type='image/png'>%4</data></iq>");
        // An answer from somebody else is not the answer.
        client.distribute(parseXml(doc,
            reply.arg(id, QStringLiteral("other@example/r"), cidOf(payload), QString::fromLatin1(payload.toBase64()))));
        // That answer had the right stanza id and the genuine bytes, so the sender was the one
        // thing wrong with it. The task must go on waiting.
        QCOMPARE(finished.count(), 0);

        client.distribute(parseXml(doc,
            reply.arg(id, QStringLiteral("peer@example/r"), cidOf(payload), QString::fromLatin1(answered.toBase64()))));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(task->success(), success);
        // Forged data must fail the task and also stay out of the store, where later requests
        // would find it without asking a peer.
        QCOMPARE(!client.bobManager()->bobData(cidOf(payload)).isNull(), success);
    }

    void requestReportsTheStanzaError()
    {
        SessionStream stream;
        Client client;
        client.setStream(&stream);
        auto *task = new JT_BitsOfBinary(client.rootTask());
        task->get(Jid(QStringLiteral("peer@example/r")), cidOf(payload));
        task->go(false);
        const QString id = stream.written.first().attribute(QStringLiteral("id"));
        QDomDocument doc;
        client.distribute(parseXml(doc,
            QStringLiteral("<iq xmlns='jabber:client' type='error' id='%1' from='peer@example/r'><error type='cancel'>"
                           "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(id)));
        QVERIFY(!task->success());
        // The error element has no code attribute, so the 404 has to be derived from the
        // item-not-found condition.
        QCOMPARE(task->statusCode(), 404);
        QCOMPARE(task->error().condition, int(Stanza::Error::ItemNotFound));
    }
};

KIVORA_TEST(BitsOfBinaryManagerTest)
#include "tst_bob.moc"
