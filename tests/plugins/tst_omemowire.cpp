/*
 * Checks the translation between OMEMO structures and their XML, along with the payload cipher and
 * the pubsub stanzas that carry lists and bundles. Reading is tested on hand-written XML,
 * including malformed input. Writing is tested by exact text where the form matters, and by
 * serializing, parsing and reading back where the content matters. Most tests need no account; the
 * bundle test opens a Signal layer in a temporary directory to get real keys.
 */
#include "testregistry.h"

#include "crypto.h"
#include "omemowire.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// Parses with namespace processing on, which the readers need to tell elements of the same name
// apart. Text that is not XML logs a warning and gives a null element. The returned element
// outlives the local document because QDom nodes are reference-counted.
QDomElement element(const QString &xml)
{
    QDomDocument doc;
    if (!doc.setContent(xml, true))
        qWarning() << "not XML:" << xml;
    return doc.documentElement();
}

// Writes the element out and reads it back, as a peer receives it.
QDomElement overTheWire(const QDomElement &e)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no line breaks or spaces, so the parsed copy has no extra whitespace in
    // it.
    e.save(stream, -1);
    return element(text);
}

// Serializes without parsing again, for comparisons with the exact text.
QString text(const QDomElement &e)
{
    QString out;
    QTextStream stream(&out);
    e.save(stream, -1);
    return out;
}

} // namespace

// The XML of device lists, bundles and encrypted messages, and the payload cipher.
class OmemoWireTest : public QObject {
    Q_OBJECT
private slots:
    void readsDeviceLists_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QList<uint32_t>>("ids");
        QTest::addColumn<QStringList>("labels");
        const QString head = QStringLiteral("<list xmlns='eu.siacs.conversations.axolotl'>");
        // The second id is the largest that 32 bits can hold; reading it through a signed type
        // would lose it.
        QTest::newRow("plain") << head + "<device id='1'/><device id='4294967295'/></list>"
                               << QList<uint32_t> { 1, 4294967295u } << QStringList();
        // An empty label counts as none, so only device 7 appears among the labels.
        QTest::newRow("labels") << head + "<device id='7' label='Kivora phone'/><device id='8' label=''/></list>"
                                << QList<uint32_t> { 7, 8 } << QStringList { QStringLiteral("7=Kivora phone") };
        // Text, a negative number and a missing attribute all read as 0. The devices are not
        // skipped, but as ids form a set the three become a single entry.
        QTest::newRow("id that is no number")
            << head + "<device id='x12'/><device id='-3'/><device/></list>" << QList<uint32_t> { 0 } << QStringList();
        QTest::newRow("other children") << head + "<item id='5'/><device id='6'/></list>" << QList<uint32_t> { 6 }
                                        << QStringList();
        QTest::newRow("empty") << head + "</list>" << QList<uint32_t>() << QStringList();
    }
    void readsDeviceLists()
    {
        QFETCH(QString, xml);
        QFETCH(QList<uint32_t>, ids);
        QFETCH(QStringList, labels);
        const wire::DeviceList list = wire::readDeviceList(element(xml));
        // The column is a list and the result a set, so the order of the devices in the XML is not
        // checked.
        QCOMPARE(list.ids, QSet<uint32_t>(ids.cbegin(), ids.cend()));
        QStringList read;
        // Labels are flattened to texts such as "7=Kivora phone". No row has more than one, so the
        // order of iteration doesn't matter.
        for (auto it = list.labels.cbegin(); it != list.labels.cend(); ++it)
            read << QString::number(it.key()) + QLatin1Char('=') + it.value();
        QCOMPARE(read, labels);
    }

    // The ids are given as 42, 7 and written as 7, 42: ascending order makes the output the same
    // for the same set, whatever order it was filled in.
    void writesDeviceListsWithoutLabels()
    {
        QDomDocument doc;
        const QDomElement list = wire::writeDeviceList(doc, { 42, 7 });
        QCOMPARE(text(list),
            QStringLiteral("<list xmlns=\"eu.siacs.conversations.axolotl\"><device id=\"7\"/><device "
                           "id=\"42\"/></list>"));
        QCOMPARE(wire::readDeviceList(overTheWire(list)).ids, QSet<uint32_t>({ 7, 42 }));
    }

    // Uses a generated bundle, so the Base64 coding is tried on real key bytes. The pre-keys are
    // compared as a whole, which covers their ids, contents and order.
    void bundlesRoundTrip()
    {
        QTemporaryDir dir;
        Signal signal(std::make_shared<Crypto>(), dir.path(), QStringLiteral("wire"));
        const Bundle bundle = signal.buildBundle();
        QDomDocument doc;
        const Bundle read = wire::readBundle(overTheWire(wire::writeBundle(doc, bundle)));
        QVERIFY(read.isValid());
        QCOMPARE(read.signedPreKeyId, bundle.signedPreKeyId);
        QCOMPARE(read.signedPreKeyPublic, bundle.signedPreKeyPublic);
        QCOMPARE(read.signedPreKeySignature, bundle.signedPreKeySignature);
        QCOMPARE(read.identityKey, bundle.identityKey);
        QCOMPARE(read.preKeys, bundle.preKeys);
    }

    // Every row starts from the same complete bundle and leaves out or empties one part; only the
    // row with line breaks keeps them all. The keys here are three bytes long, so validity depends
    // on each part being present and not on its length.
    void incompleteBundlesAreNotValid_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        const QString spk = QStringLiteral("<signedPreKeyPublic signedPreKeyId='3'>BQID</signedPreKeyPublic>");
        const QString sig = QStringLiteral("<signedPreKeySignature>c2ln</signedPreKeySignature>");
        const QString ik = QStringLiteral("<identityKey>BQkK</identityKey>");
        const QString pks = QStringLiteral("<prekeys><preKeyPublic preKeyId='1'>BQEC</preKeyPublic></prekeys>");
        const QString head = QStringLiteral("<bundle xmlns='eu.siacs.conversations.axolotl'>");
        QTest::newRow("complete") << head + spk + sig + ik + pks + "</bundle>" << true;
        // Peers may wrap or indent Base64 text. The whitespace, even inside the value, has to be
        // ignored.
        QTest::newRow("Base64 with line breaks")
            << head + spk + sig + "<identityKey>\n BQ\n kK \n</identityKey>" + pks + "</bundle>" << true;
        QTest::newRow("no identity key") << head + spk + sig + pks + "</bundle>" << false;
        QTest::newRow("empty signature") << head + spk + "<signedPreKeySignature/>" + ik + pks + "</bundle>" << false;
        QTest::newRow("no pre-keys") << head + spk + sig + ik + "<prekeys/></bundle>" << false;
        // An id alone does not make a pre-key: without key data the bundle is treated as if it had
        // none.
        QTest::newRow("empty pre-key") << head + spk + sig + ik
                + "<prekeys><preKeyPublic preKeyId='1'></preKeyPublic></prekeys></bundle>"
                                       << false;
    }
    void incompleteBundlesAreNotValid()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        const Bundle bundle = wire::readBundle(element(xml));
        QCOMPARE(bundle.isValid(), valid);
        // Fields are compared only for valid bundles. For the row with line breaks this also
        // proves that the key decodes to the same bytes as in the unbroken form.
        if (valid) {
            QCOMPARE(bundle.signedPreKeyId, 3u);
            QCOMPARE(bundle.identityKey, QByteArray::fromHex("05090a"));
        }
    }

    // Covers the spellings of the prekey attribute. XML allows both "true" and "1" for a true
    // boolean; other text, or no attribute, means false.
    void encryptedElementsCarryOneKeyPerDevice_data()
    {
        QTest::addColumn<QString>("prekey");
        QTest::addColumn<bool>("isPreKey");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("false") << QStringLiteral("false") << false;
        QTest::newRow("yes") << QStringLiteral("yes") << false;
        QTest::newRow("absent") << QString() << false;
    }
    void encryptedElementsCarryOneKeyPerDevice()
    {
        QFETCH(QString, prekey);
        QFETCH(bool, isPreKey);
        // A null string stands for the absent attribute, which differs from one with an empty
        // value, so the whole attribute is left out of the XML.
        const QString attribute = prekey.isNull() ? QString() : QStringLiteral(" prekey='%1'").arg(prekey);
        // The header is awkward on purpose: another device's key comes first, the iv stands
        // between keys, and device 6 has two entries, of which the first carries the attribute
        // under test.
        const QString xml = QStringLiteral("<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='11'>"
                                           "<key rid='5'>AAAA</key><iv>aXZpdml2aXZpdml2</iv><key rid='6'%1>Ym9i</key>"
                                           "<key rid='6'>c2Vjb25k</key></header><payload>cGF5</payload></encrypted>")
                                .arg(attribute);
        const wire::EncryptedMessage message = wire::readEncrypted(element(xml), 6);
        QCOMPARE(message.header.sid, 11u);
        // The literal is 13 characters long; left(12) cuts it to the length of the iv.
        QCOMPARE(message.header.iv, QByteArray("ivivivivivivi").left(12));
        // Only entries for the device asked about are kept, and of its two the first wins, so the
        // data is "bob" and not "second".
        QCOMPARE(message.header.keys.size(), 1);
        QCOMPARE(message.header.keys.first().data, QByteArray("bob"));
        QCOMPARE(message.header.keys.first().isPreKey, isPreKey);
        QVERIFY(message.hasPayload);
        QCOMPARE(message.payload, QByteArray("pay"));
        // A message that holds nothing for this device still reads, with an empty key list. That
        // is how a caller notices that it was not encrypted for it.
        QVERIFY(wire::readEncrypted(element(xml), 7).header.keys.isEmpty());
    }

    // Follows a message through writing and reading back. Two keys are written, but a reader sees
    // only the one for its own device id.
    void writtenMessagesReadBack()
    {
        wire::EncryptedMessage message;
        message.header.sid = 99;
        message.header.iv = QByteArray(12, 'v');
        message.header.keys = { { 5, true, "five" }, { 6, false, "six" } };
        QDomDocument doc;
        const QDomElement written = wire::writeEncrypted(doc, message);
        // The path is encrypted, header, then the first key; the search by name passes over the
        // iv, which is written before the keys.
        const QDomElement five = written.firstChildElement().firstChildElement(QStringLiteral("key"));
        QCOMPARE(five.attribute(QStringLiteral("rid")), QStringLiteral("5"));
        QCOMPARE(five.attribute(QStringLiteral("prekey")), QStringLiteral("true"));
        // A normal message is marked by leaving the attribute out, not by writing "false".
        QVERIFY(!five.nextSiblingElement().hasAttribute(QStringLiteral("prekey")));
        QCOMPARE(written.firstChildElement().firstChildElement().tagName(), QStringLiteral("iv"));
        // A key-transport message has no payload.
        QVERIFY(written.firstChildElement(QStringLiteral("payload")).isNull());
        const wire::EncryptedMessage read = wire::readEncrypted(overTheWire(written), 6);
        QCOMPARE(read.header.sid, 99u);
        QCOMPARE(read.header.keys.first().data, QByteArray("six"));
        QVERIFY(!read.hasPayload);

        QDomElement stanza = doc.createElement(QStringLiteral("message"));
        stanza.appendChild(written);
        wire::appendCompanions(stanza);
        // Everything before the closing encrypted tag is cut away, so the comparison covers just
        // the companions and their order: the hint to store the message, the name of the
        // encryption, and the body for clients that can't decrypt.
        QCOMPARE(text(stanza).remove(0, text(stanza).indexOf(QLatin1String("</encrypted>"))),
            QStringLiteral("</encrypted><store xmlns=\"urn:xmpp:hints\"/><encryption "
                           "xmlns=\"urn:xmpp:eme:0\" namespace=\"eu.siacs.conversations.axolotl\"/><body>You "
                           "received a message encrypted with OMEMO but your client doesn't support OMEMO or its "
                           "support is currently disabled.</body></message>"));
    }

    // The authentication tag can travel in two places: behind the key, as sealPayload puts it, or
    // behind the ciphertext. The length of the key material decides which is meant: 32 bytes are
    // key and tag, 16 bytes are the key alone.
    void payloadTagsFromEitherPlace()
    {
        Crypto crypto;
        const QString plain = QStringLiteral("héllo ✓");
        const wire::SealedPayload sealed = wire::sealPayload(crypto, plain);
        QCOMPARE(sealed.keyMaterial.size(), 32);
        QCOMPARE(sealed.iv.size(), 12);
        // The ciphertext is as long as the UTF-8 text, not the string: the accented letter takes
        // two bytes and the check mark three, so 7 characters become 10 bytes.
        QCOMPARE(sealed.ciphertext.size(), plain.toUtf8().size());
        QCOMPARE(wire::openPayload(crypto, sealed.keyMaterial, sealed.iv, sealed.ciphertext), plain);
        // Senders that keep the tag on the payload send a bare 16-byte key.
        const QByteArray key = sealed.keyMaterial.left(16);
        // Moves the 16-byte tag from the key to the end of the ciphertext, 26 bytes in all.
        const QByteArray tagged = sealed.ciphertext + sealed.keyMaterial.mid(16);
        QCOMPARE(wire::openPayload(crypto, key, sealed.iv, tagged), plain);
        // With a bare key the last 16 bytes must be the tag. Ten bytes, or the five below, are too
        // short to hold one, and have to fail before anything is cut off them.
        QVERIFY(wire::openPayload(crypto, key, sealed.iv, sealed.ciphertext).isNull());
        QVERIFY(wire::openPayload(crypto, key, sealed.iv, QByteArray(5, 'x')).isNull());
        QByteArray wrongKey = sealed.keyMaterial;
        // Changes one bit in the key half and leaves the tag intact, so the failure comes from
        // authentication and not from a wrong length.
        wrongKey[0] = char(wrongKey.at(0) ^ 1);
        QVERIFY(wire::openPayload(crypto, wrongKey, sealed.iv, sealed.ciphertext).isNull());
        // An empty body is a text, not a failure.
        const wire::SealedPayload empty = wire::sealPayload(crypto, QString());
        const QString opened = wire::openPayload(crypto, empty.keyMaterial, empty.iv, empty.ciphertext);
        // A null string means failure and an empty one an empty text, so callers must test
        // isNull(); isEmpty() would confuse the two.
        QVERIFY(!opened.isNull());
        QVERIFY(opened.isEmpty());
    }

    void readsCarbonCopies_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("innerId");
        QTest::addColumn<bool>("sent");
        // The delay element stands before the message, so the reader has to look for the message
        // by name rather than take the first child.
        const QString inner = QStringLiteral("<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' "
                                             "stamp='2026-12-29T17:22:20Z'/><message id='m1'/></forwarded>");
        QTest::newRow("sent")
            << QStringLiteral("<message><sent xmlns='urn:xmpp:carbons:2'>%1</sent></message>").arg(inner)
            << QStringLiteral("m1") << true;
        QTest::newRow("received after other children")
            << QStringLiteral("<message><stanza-id xmlns='urn:xmpp:sid:0' id='s'/><received "
                              "xmlns='urn:xmpp:carbons:2'>%1</received></message>")
                   .arg(inner)
            << QStringLiteral("m1") << false;
        // From here on each row breaks one condition, such as a namespace or the outer tag, or has
        // no carbon at all. Matching by name alone would accept the three rows that still contain
        // a forwarded message.
        QTest::newRow("forward of another namespace")
            << QStringLiteral("<message><sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:example:other'>"
                              "<message id='m1'/></forwarded></sent></message>")
            << QString() << false;
        QTest::newRow("carbons element of another namespace")
            << QStringLiteral("<message><sent xmlns='urn:xmpp:carbons:1'>%1</sent></message>").arg(inner) << QString()
            << false;
        QTest::newRow("no message") << QStringLiteral("<iq><sent xmlns='urn:xmpp:carbons:2'>%1</sent></iq>").arg(inner)
                                    << QString() << false;
        QTest::newRow("plain message") << QStringLiteral("<message id='m1'><body>hi</body></message>") << QString()
                                       << false;
    }

    // The message a carbon carries is found wherever the server put the copy.
    void readsCarbonCopies()
    {
        QFETCH(QString, xml);
        QFETCH(QString, innerId);
        QFETCH(bool, sent);
        const wire::CarbonCopy copy = wire::carbonCopy(element(xml));
        // Rows without a copy have no inner id. For those the message must be null and sent must
        // be false, even where the XML has an element named sent.
        QCOMPARE(copy.message.isNull(), innerId.isEmpty());
        QCOMPARE(copy.message.attribute(QStringLiteral("id")), innerId);
        QCOMPARE(copy.sent, sent);
    }

    void pubsubRequests()
    {
        // Request stanzas are built as text, so the quotes and line breaks are part of what is
        // compared.
        QCOMPARE(wire::itemsRequestStanza(QStringLiteral("r1"), QStringLiteral("alice@example.org/Kivora"),
                     QStringLiteral("alice@example.org"), wire::deviceListNode()),
            QStringLiteral("<iq id='r1' from='alice@example.org/Kivora' to='alice@example.org' type='get'>\n"
                           "<pubsub xmlns='http://jabber.org/protocol/pubsub'>\n"
                           "<items node='eu.siacs.conversations.axolotl.devicelist'/>\n</pubsub>\n</iq>\n"));
        // A resource may hold any character; it must not end the attribute.
        const QString hostile = wire::itemsRequestStanza(QStringLiteral("r2"),
            QStringLiteral("a@example.org/x' y='<z>"), QStringLiteral("b@example.org"), wire::bundleNode(42));
        QDomDocument doc;
        // Parsing is the real check: an unescaped quote or angle bracket would break the XML or
        // turn the rest of the resource into an attribute y. Reading from back unchanged shows
        // that nothing was dropped or escaped twice.
        QVERIFY(doc.setContent(hostile));
        QCOMPARE(doc.documentElement().attribute(QStringLiteral("from")), QStringLiteral("a@example.org/x' y='<z>"));
        QVERIFY(!doc.documentElement().hasAttribute(QStringLiteral("y")));
        QCOMPARE(doc.documentElement().firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            QStringLiteral("eu.siacs.conversations.axolotl.bundles:42"));

        QDomDocument listDoc;
        const QString publish
            = wire::publishStanza(QStringLiteral("p1"), wire::writeDeviceList(listDoc, { 3 }), wire::deviceListNode());
        // Only the beginning and the end are compared as text. What lies between comes from
        // serializing the list and is checked by parsing it.
        QVERIFY2(publish.startsWith(QStringLiteral("<iq id='p1' type='set'>\n<pubsub "
                                                   "xmlns='http://jabber.org/protocol/pubsub'>\n <publish node=")),
            qPrintable(publish));
        QVERIFY(publish.endsWith(QStringLiteral("</publish>\n</pubsub>\n</iq>\n")));
        QVERIFY(doc.setContent(publish, true));
        // Steps down from iq through pubsub and publish to the item.
        const QDomElement item = doc.documentElement().firstChildElement().firstChildElement().firstChildElement();
        QCOMPARE(item.tagName(), QStringLiteral("item"));
        // Without the last argument the item has no id at all, rather than an empty one, which
        // leaves the choice to the server.
        QVERIFY(!item.hasAttribute(QStringLiteral("id")));
        QCOMPARE(wire::readDeviceList(item.firstChildElement()).ids, QSet<uint32_t>({ 3 }));

        // The item id is escaped like the other attributes: an apostrophe in it must come back
        // unchanged.
        const QString current = wire::publishStanza(QStringLiteral("p2"), wire::writeDeviceList(listDoc, { 3 }),
            wire::deviceListNode(), QStringLiteral("cur'rent"));
        QVERIFY(doc.setContent(current, true));
        QCOMPARE(doc.documentElement().firstChildElement().firstChildElement().firstChildElement().attribute(
                     QStringLiteral("id")),
            QStringLiteral("cur'rent"));

        // Deleting a node needs the owner namespace of pubsub, unlike requesting and publishing,
        // which use the plain one.
        QCOMPARE(wire::deleteNodeStanza(QStringLiteral("d1"), wire::bundleNode(5)),
            QStringLiteral("<iq id='d1' type='set'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><delete "
                           "node='eu.siacs.conversations.axolotl.bundles:5'/></pubsub></iq>"));
        // The feature is the name of the device list node with "+notify" added; announcing it asks
        // a server to send changes of that node.
        QCOMPARE(wire::notifyFeature(), QStringLiteral("eu.siacs.conversations.axolotl.devicelist+notify"));
    }
};

KIVORA_TEST(OmemoWireTest)
#include "tst_omemowire.moc"
