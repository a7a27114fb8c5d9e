/*
 * Checks how BoBData ties a payload to its content id and how it reads and writes the data
 * element. The expected id is built by cidOf straight from QCryptographicHash, so the tests don't
 * lean on the Hash class to confirm itself. Both tests share one constant payload and keep no
 * other state, so they can run in any order.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "bobdata.h"

#include <QtCore/QCryptographicHash>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QByteArray payload("a small image");

QString cidOf(const QByteArray &data)
{
    return QStringLiteral("sha-1+%1@bob.xmpp.org")
        .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
}

} // namespace

class BitsOfBinaryTest : public QObject {
    Q_OBJECT

private slots:
    void contentIdNamesTheSha1()
    {
        BoBData b;
        QVERIFY(b.isNull());
        QVERIFY(b.cid().isEmpty());
        b.setHash(Hash(Hash::Sha1, payload));
        b.setData(payload);
        QCOMPARE(b.cid(), cidOf(payload));

        // A peer may spell the algorithm "sha1" and use capital hex digits. Decoding hex ignores
        // case, so the result must equal the hash of the id written above as "sha-1" with small
        // digits.
        const QString peerCid = QStringLiteral("sha1+%1@bob.xmpp.org")
                                    .arg(QString::fromLatin1(
                                        QCryptographicHash::hash(payload, QCryptographicHash::Sha1).toHex().toUpper()));
        QCOMPARE(BoBData::hashFromCid(peerCid), b.hash());
        QCOMPARE(BoBData::hashFromCid(QStringLiteral("cid:") + b.cid()).type(), Hash::Unknown);
        QCOMPARE(BoBData::hashFromCid(b.cid().replace(QStringLiteral("bob.xmpp.org"), QStringLiteral("BOB.XMPP.ORG")))
                     .type(),
            Hash::Unknown);
        QCOMPARE(
            BoBData::hashFromCid(b.cid().replace(QStringLiteral("bob.xmpp.org"), QStringLiteral("bob.example"))).type(),
            Hash::Unknown);
    }

    void dataElementRoundTrips()
    {
        QDomDocument doc;
        const QString b64 = QString::fromLatin1(payload.toBase64());
        // The 13 payload bytes give 20 Base64 characters, cut here into 5 and 15 by a line feed.
        // The cut falls inside a group of four, so the break has to be dropped before decoding.
        const BoBData split(parseXml(doc,
            QStringLiteral("<data xmlns='urn:xmpp:bob' cid='%1' type='image/png' max-age='-3'>%2\n%3</data>")
                .arg(cidOf(payload), b64.left(5), b64.mid(5))));
        QCOMPARE(split.data(), payload);
        // The negative max-age of -3 is read as 0, not wrapped round to a huge unsigned number,
        // and 0 is what toXml writes again.
        QCOMPARE(split.maxAge(), 0u);
        QCOMPARE(split.type(), QStringLiteral("image/png"));
        QVERIFY(split.matchesHash());

        QDomDocument out;
        const QDomElement e = split.toXml(&out);
        QCOMPARE(e.namespaceURI(), QStringLiteral("urn:xmpp:bob"));
        QCOMPARE(e.attribute(QStringLiteral("max-age")), QStringLiteral("0"));
        QCOMPARE(e.attribute(QStringLiteral("cid")), cidOf(payload));
        QCOMPARE(e.text(), b64);
    }
};

KIVORA_TEST(BitsOfBinaryTest)
#include "tst_bob.moc"
