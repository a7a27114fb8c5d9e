/*
 * Checks the Hash and StreamHash classes and the Features set. HashTest computes digests in
 * several ways, compares them with fixed values, and then covers names, the compact "name+hex"
 * form, the XML elements and the choice of an algorithm from a peer's features. FeaturesTest
 * covers membership tests and the mapping between namespaces, numeric ids and display names. The
 * two meet in fastestHash and populateFeatures, where algorithms are announced as feature strings.
 */
#include "testregistry.h"

#include "hash.h"
#include "xmppfeatures.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;

class HashTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the digest of the three bytes "abc" as computed by the named algorithm. The
    // enum travels as an int column and is cast back in the test, so no metatype for Hash::Type is
    // needed.
    void computesEveryAlgorithm_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("abcDigest");

        QTest::newRow("sha-1") << int(Hash::Sha1) << "sha-1"
                               << QByteArray::fromHex("a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("sha-256") << int(Hash::Sha256) << "sha-256"
                                 << QByteArray::fromHex(
                                        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("sha-512") << int(Hash::Sha512) << "sha-512"
                                 << QByteArray::fromHex(
                                        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1"
                                        "a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
        QTest::newRow("sha3-256") << int(Hash::Sha3_256) << "sha3-256"
                                  << QByteArray::fromHex(
                                         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
        QTest::newRow("sha3-512") << int(Hash::Sha3_512) << "sha3-512"
                                  << QByteArray::fromHex(
                                         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af"
                                         "3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
        QTest::newRow("blake2b-256") << int(Hash::Blake2b256) << "blake2b-256"
                                     << QByteArray::fromHex(
                                            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
        QTest::newRow("blake2b-512") << int(Hash::Blake2b512) << "blake2b-512"
                                     << QByteArray::fromHex(
                                            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392a"
                                            "ab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    }

    void computesEveryAlgorithm()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QByteArray, abcDigest);

        const Hash h(Hash::Type(type), QByteArray("abc"));
        QCOMPARE(h.type(), Hash::Type(type));
        QCOMPARE(h.data(), abcDigest);
        QCOMPARE(h.stringType(), name);

        QBuffer buf;
        buf.setData("abc");
        // The device has to be open for reading before it is passed on, since the hash is computed
        // from what can be read from it.
        buf.open(QIODevice::ReadOnly);
        QCOMPARE(Hash(Hash::Type(type), &buf).data(), abcDigest);

        // The same input arrives in pieces, "a", nothing and "bc". The empty piece must be
        // accepted and must not alter the digest, so the result equals the one computed at once.
        StreamHash sh { Hash::Type(type) };
        QVERIFY(sh.addData("a"));
        QVERIFY(sh.addData(QByteArray()));
        QVERIFY(sh.addData("bc"));
        QCOMPARE(sh.final(), h);

        QDomDocument doc;
        const QDomElement el = h.toXml(&doc);
        QCOMPARE(el.tagName(), QStringLiteral("hash"));
        QCOMPARE(el.namespaceURI(), QStringLiteral("urn:xmpp:hashes:2"));
        QCOMPARE(el.attribute(QStringLiteral("algo")), name);
        // The element has to carry both the name and the digest for this to hold, as equality
        // covers the whole hash.
        QCOMPARE(Hash(el), h);
    }

    // MD5 can be computed by callers that ask for it by type, but it has no name. Without a name
    // it can't be written to XML, and neither parseType nor the compact form will recognise it.
    void md5IsComputedButNeverNamed()
    {
        const QByteArray abcDigest = QByteArray::fromHex("900150983cd24fb0d6963f7d28e17f72");
        QCOMPARE(Hash(Hash::Md5, QByteArray("abc")).data(), abcDigest);
        StreamHash sh { Hash::Md5 };
        QVERIFY(sh.addData("ab"));
        QVERIFY(sh.addData("c"));
        const Hash h = sh.final();
        QCOMPARE(h.type(), Hash::Md5);
        QCOMPARE(h.data(), abcDigest);
        QCOMPARE(h.stringType(), QString());
        QDomDocument doc;
        QVERIFY(h.toXml(&doc).isNull());
        QCOMPARE(Hash::parseType(u"md5"), Hash::Unknown);
        // The digest is the right one for "abc", so it is the name that causes the refusal.
        QCOMPARE(Hash::from(QStringLiteral("md5+900150983cd24fb0d6963f7d28e17f72")).type(), Hash::Unknown);
    }

    void emptyInputStillHasADigest()
    {
        // A null byte array is input of length zero, not a failure: SHA-1 still gives its 20
        // bytes.
        const Hash h(Hash::Sha1, QByteArray());
        QCOMPARE(h.type(), Hash::Sha1);
        QCOMPARE(h.data().size(), 20);
    }

    void invalidTypesComputeNothing()
    {
        // Expected messages must be announced before the call that prints them, and a message that
        // never comes fails the test. The texts have to match exactly, including the two spaces
        // after "compute".
        QTest::ignoreMessage(QtDebugMsg, "invalid hash type");
        QTest::ignoreMessage(QtDebugMsg, "failed to compute  hash for 3 bytes");
        const Hash unknown(Hash::Unknown, QByteArray("abc"));
        QCOMPARE(unknown.type(), Hash::Unknown);
        QVERIFY(unknown.data().isEmpty());
        QVERIFY(unknown.stringType().isEmpty());
        QDomDocument doc;
        QVERIFY(unknown.toXml(&doc).isNull());

        QTest::ignoreMessage(QtDebugMsg, "invalid hash type");
        StreamHash sh(Hash::Unknown);
        // Adding nothing succeeds even without a usable algorithm, while the first real byte
        // reports failure. The constructor has already printed its message by now, and final
        // prints another one.
        QVERIFY(sh.addData(QByteArray()));
        QVERIFY(!sh.addData("x"));
        QTest::ignoreMessage(QtDebugMsg, "failed to compute  hash on a stream");
        QCOMPARE(sh.final().type(), Hash::Unknown);
    }

    void namesParseExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        // Only SHA-1 is shown with two spellings; "sha256" without its hyphen is unknown, and so
        // are capitals. Hash names in CapsSpec are matched more loosely, so the two parsers can't
        // stand in for each other.
        QTest::newRow("sha1") << "sha1" << int(Hash::Sha1);
        QTest::newRow("sha-1") << "sha-1" << int(Hash::Sha1);
        QTest::newRow("SHA-1") << "SHA-1" << int(Hash::Unknown);
        QTest::newRow("sha256") << "sha256" << int(Hash::Unknown);
        QTest::newRow("blake2b-512") << "blake2b-512" << int(Hash::Blake2b512);
        QTest::newRow("empty") << "" << int(Hash::Unknown);
    }

    void namesParseExactly()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(Hash::parseType(name), Hash::Type(type));
    }

    void compactFormParses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        // The part before the plus sign is the name and the rest is hex, so "8f35fe" gives three
        // bytes. Such a short value is enough here, because the text is only parsed and nothing is
        // hashed.
        QTest::newRow("sha1") << "sha1+8f35fe" << int(Hash::Sha1) << QByteArray::fromHex("8f35fe");
        QTest::newRow("upper-case hex") << "sha-256+8F35FE" << int(Hash::Sha256) << QByteArray::fromHex("8f35fe");
        QTest::newRow("leading plus") << "+8f35fe" << int(Hash::Unknown) << QByteArray();
        QTest::newRow("no plus") << "sha18f35fe" << int(Hash::Unknown) << QByteArray();
        QTest::newRow("md5") << "md5+8f35fe" << int(Hash::Unknown) << QByteArray();
        // A known name with no digest gives Unknown, not a SHA-1 hash with empty data, so a caller
        // needs to check only the type.
        QTest::newRow("nothing after plus") << "sha1+" << int(Hash::Unknown) << QByteArray();
    }

    void compactFormParses()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        const Hash h = Hash::from(text);
        QCOMPARE(h.type(), Hash::Type(type));
        QCOMPARE(h.data(), data);
    }

    void elementsWithoutDigest()
    {
        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<r xmlns='urn:xmpp:hashes:2'><hash-used algo='sha-256'/><hash algo='sha-256'/></r>"), true);
        // A hash-used element names an algorithm without a digest and is valid like that. A hash
        // element without one is not, and its type becomes Unknown although algo is known.
        const Hash used(doc.documentElement().firstChildElement());
        QCOMPARE(used.type(), Hash::Sha256);
        QVERIFY(used.data().isEmpty());
        QDomDocument out;
        // No digest is stored, and this is what makes toXml write hash-used again in place of
        // hash.
        QCOMPARE(used.toXml(&out).tagName(), QStringLiteral("hash-used"));

        const Hash empty(doc.documentElement().lastChildElement());
        QCOMPARE(empty.type(), Hash::Unknown);
    }

    void fastestHashFollowsPreference()
    {
        Features peer;
        peer.addFeature(QStringLiteral("urn:xmpp:hash-function-text-names:sha-256"));
        peer.addFeature(QStringLiteral("urn:xmpp:hash-function-text-names:blake2b-256"));
        // The peer lists sha-256 first, yet blake2b-256 wins: the choice follows the preference of
        // Hash, not the order of the features.
        QCOMPARE(Hash::fastestHash(peer).type(), Hash::Blake2b256);
        // The general hashes namespace names no algorithm, so there is nothing to choose from.
        QCOMPARE(Hash::fastestHash(Features(QStringLiteral("urn:xmpp:hashes:2"))).type(), Hash::Unknown);

        Features own;
        Hash::populateFeatures(own);
        // The 8 entries are the general namespace and one for each of the seven named algorithms
        // tested above. A newly named algorithm changes this count.
        QCOMPARE(own.list().size(), 8);
        QVERIFY(own.test(QStringLiteral("urn:xmpp:hashes:2")));
        QCOMPARE(Hash::fastestHash(own).type(), Hash::Blake2b512);
    }

    void hashKeysUseTheDigest()
    {
        QHash<Hash, int> table;
        table.insert(Hash(Hash::Sha1, QByteArray("x")), 1);
        QCOMPARE(table.value(Hash(Hash::Sha1, QByteArray("x"))), 1);
        // The same input under another algorithm must be a different key. Lookups also need equal
        // hashes to give equal qHash values, which the line above checks with a separately
        // computed object.
        QVERIFY(!table.contains(Hash(Hash::Sha256, QByteArray("x"))));
    }
};

class FeaturesTest : public QObject {
    Q_OBJECT

private slots:
    void featureIds_data()
    {
        QTest::addColumn<QStringList>("namespaces");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("disco#info") << QStringList { "http://jabber.org/protocol/disco#info" } << 4
                                    << "Service Discovery";
        // An id stands for exactly one feature: two known ones give -1 and the error text as the
        // name, while none gives 0 and "None".
        QTest::newRow("two features") << QStringList { "jabber:iq:register", "jabber:iq:search" } << -1
                                      << "ERROR: Incorrect usage of Features class";
        QTest::newRow("empty") << QStringList() << 0 << "None";
        // Carbons has an id of its own, 9 in lookupsById, but a set holding only this feature
        // still reports 0. The two directions of the mapping are therefore not mirror images.
        QTest::newRow("carbons only") << QStringList { "urn:xmpp:carbons:2" } << 0 << "None";
        QTest::newRow("add to roster") << QStringList { "kiv:add" } << 10 << "Add to roster";
        QTest::newRow("register in capitals") << QStringList { "JABBER:IQ:REGISTER" } << 0 << "None";
        QTest::newRow("commands") << QStringList { "http://jabber.org/protocol/commands" } << 7 << "Execute command";
    }

    void featureIds()
    {
        QFETCH(QStringList, namespaces);
        QFETCH(int, id);
        QFETCH(QString, name);
        const Features f(namespaces);
        QCOMPARE(f.id(), id);
        QCOMPARE(f.name(), name);
    }

    void tests()
    {
        const Features empty;
        // Asking for all of an empty list is true even on an empty set, whereas testAny with an
        // empty list is false further down, since there is nothing that could match.
        QVERIFY(empty.test(QStringList()));
        QVERIFY(empty.testSet(Features()));
        QVERIFY(!empty.testSet(Features(QStringLiteral("a"))));

        // "a" is given twice but held once, so three strings make a list of 2.
        Features f(QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") });
        QCOMPARE(f.list().size(), 2);
        QVERIFY(f.test(QStringList { QStringLiteral("a"), QStringLiteral("b") }));
        QVERIFY(!f.test(QStringList { QStringLiteral("a"), QStringLiteral("c") }));
        QVERIFY(f.testAny(QStringList { QStringLiteral("c"), QStringLiteral("b") }));
        QVERIFY(!f.testAny(QStringList { QStringLiteral("c") }));
        QVERIFY(!f.testAny(QStringList()));
        // Namespaces are compared with regard to case, so the capital spelling doesn't count as
        // support for registration.
        QVERIFY(!Features(QStringLiteral("JABBER:IQ:REGISTER")).canRegister());
        QVERIFY(Features(QStringLiteral("http://jabber.org/protocol/disco#items")).canDisco());
        QVERIFY(Features(QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5")).hasJingleFT());
    }

    void lookupsById()
    {
        QCOMPARE(Features::featureForId(9), QStringLiteral("urn:xmpp:carbons:2"));
        // -1 and 0 are what id() returns for several features and for none. Neither stands for a
        // namespace, so both give an empty string, as does an id beyond the table for nameForId.
        QVERIFY(Features::featureForId(-1).isEmpty());
        QVERIFY(Features::featureForId(0).isEmpty());
        QVERIFY(Features::nameForId(99).isEmpty());
        QCOMPARE(Features::idForFeature(QStringLiteral("jabber:iq:version")), 8);
    }
};

KIVORA_TEST(HashTest)
KIVORA_TEST(FeaturesTest)
#include "tst_hash.moc"
