/*
 * Checks how a file description for a Jingle transfer is read from XML, refused, changed through
 * setters and written back. Reading goes through readFileChildren(), which wraps the given
 * children in a file element; writing goes through writtenOverWire(), so that the assertions look
 * at what a peer would parse. A bad size, name, range attribute or top-level hash makes the whole
 * File null, while a bad date or a bad hash inside a range costs just that item. Several tests
 * close the circle by reading, writing and comparing canonical XML.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "jinglefiletransfer.h"
#include "xmppfeatures.h"

#include <QtTest/QTest>

using namespace XMPP;
using XMPP::Jingle::FileTransfer::File;
using XMPP::Jingle::FileTransfer::Range;

namespace {

const QString ftNS = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");
const QString sha1Of3Bytes
    = QStringLiteral("<hash xmlns='urn:xmpp:hashes:2' algo='sha-1'>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</hash>");

// Children without a namespace of their own inherit the file-transfer one from the wrapper.
// Hashes, thumbnails and amplitudes therefore have to bring their xmlns along to be recognized.
File readFileChildren(const QString &children)
{
    QDomDocument doc;
    return File(parseXml(doc, QStringLiteral("<file xmlns='%1'>%2</file>").arg(ftNS, children)));
}

// Writes the File and reads the text back as a peer would receive it.
QDomElement writtenOverWire(const File &file, QDomDocument &wire)
{
    QDomDocument out;
    const QDomElement el = file.toXml(&out);
    // A File that writes nothing gives a null element, which is passed on as it is, so a test sees
    // the absence and there is no attempt to send it.
    if (el.isNull())
        return el;
    // The document out lasts for this call alone, so the text is read back into the caller's
    // document, which has to outlive the use of the returned element.
    return overTheWire(wire, el);
}

// Keeps document order and repeated names, so one comparison covers which children were written,
// how many times and in what sequence.
QStringList fileChildNames(const QDomElement &el)
{
    QStringList names;
    for (QDomElement c = el.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    return names;
}

} // namespace

class JingleFileTest : public QObject {
    Q_OBJECT

private slots:
    // A row that expects false means the whole description is refused. Rows that expect true
    // include damaged optional content that reading leaves out or ignores.
    void readsOrRefuses_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("valid");

        // Nothing is mandatory when reading: a file element without children is a valid File, not
        // a null one.
        QTest::newRow("no children") << QString() << true;
        // The size has to be plain digits. Trailing letters and either sign are refused, while
        // zero is accepted as the size of an empty file.
        QTest::newRow("size 12a") << "<size>12a</size>" << false;
        QTest::newRow("size -1") << "<size>-1</size>" << false;
        QTest::newRow("size +5") << "<size>+5</size>" << false;
        QTest::newRow("size 0") << "<size>0</size>" << true;
        // A length of zero is refused, although a range without a length is fine: leaving the
        // attribute out is the way to give no length.
        QTest::newRow("range length 0") << "<range length='0'/>" << false;
        QTest::newRow("range offset -1") << "<range offset='-1'/>" << false;
        QTest::newRow("range length -50") << "<range offset='100' length='-50'/>" << false;
        QTest::newRow("range offset not a number") << "<range offset='x'/>" << false;
        QTest::newRow("lone range") << "<range/>" << true;
        // A date is only shown: one that does not parse is left out, the file stays.
        QTest::newRow("date not ISO") << "<date>yesterday</date>" << true;
        // The text carries both an offset and a "Z", which is not one valid zone, so the date
        // counts as unreadable.
        QTest::newRow("date with an offset and a Z") << "<date>2026-12-29T17:22:20.674223+00:00Z</date>" << true;
        QTest::newRow("empty date") << "<date/>" << true;
        // The digest is the same text as in the accepted SHA-1 hash, so the algorithm name alone
        // makes the difference.
        QTest::newRow("md5 hash") << "<hash xmlns='urn:xmpp:hashes:2' algo='md5'>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</hash>"
                                  << false;
        QTest::newRow("md5 hash-used") << "<hash-used xmlns='urn:xmpp:hashes:2' algo='md5'/>" << false;
        // A hash element promises a digest and is refused without one. An element that merely
        // names the algorithm is hash-used, which needs no content.
        QTest::newRow("hash without digest") << "<hash xmlns='urn:xmpp:hashes:2' algo='sha-1'/>" << false;
        // Inside a range an unsupported hash is skipped and the file stays valid, unlike the same
        // element directly below the file.
        QTest::newRow("md5 inside range")
            << "<range><hash xmlns='urn:xmpp:hashes:2' algo='md5'>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</hash></range>" << true;
        // The element is recognized by namespace as well as by name, so this is foreign content to
        // be ignored, whatever its algo says.
        QTest::newRow("hash in another namespace") << "<hash xmlns='urn:other' algo='md5'>x</hash>" << true;
        // An empty name is refused although a missing one is accepted: a name that was sent has to
        // be usable.
        QTest::newRow("empty name") << "<name/>" << false;
        QTest::newRow("name ..") << "<name>..</name>" << false;
        QTest::newRow("name .") << "<name>.</name>" << false;
        // What follows the last slash is empty, so no file name remains after the folders are cut
        // off.
        QTest::newRow("name ending in a folder") << "<name>a/b/</name>" << false;
    }

    void readsOrRefuses()
    {
        QFETCH(QString, children);
        QFETCH(bool, valid);
        const File f = readFileChildren(children);
        QCOMPARE(f.isValid(), valid);
        QCOMPARE(f.isNull(), !valid);
        // A refused File must expose nothing, so that a caller who forgets to check validity finds
        // no half-read name, size or hash.
        if (!valid) {
            QVERIFY(f.name().isEmpty());
            QVERIFY(!f.size());
            QVERIFY(f.hashes().isEmpty());
        }
    }

    // The kept column is the last component, or empty when that component cannot serve as a file
    // name.
    void keepsOnlyTheLastNameComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");

        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        // The folders are dropped, so a name sent by a peer cannot lead out of the folder it is
        // saved in. A leading dot in the remaining name is allowed.
        QTest::newRow("climbing up") << "../../.bashrc"
                                     << ".bashrc";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "passwd";
        // Backslashes separate folders too, whatever system the test runs on, since the sender's
        // system may differ from the receiver's.
        QTest::newRow("backslashes") << "C:\\Users\\kivora\\notes.txt"
                                     << "notes.txt";
        // The last separator of either kind counts: after the final backslash "d.bin" is left.
        QTest::newRow("mixed") << "a\\b/c\\d.bin"
                               << "d.bin";
        // Two dots are a problem only as the entire component. Within a longer name they are
        // ordinary characters.
        QTest::newRow("dots inside") << "x..y"
                                     << "x..y";
        QTest::newRow("ends in ..") << "a/.." << QString();
        QTest::newRow("ends in a backslash") << "a\\" << QString();
    }

    void keepsOnlyTheLastNameComponent()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);

        // The name is escaped so that a special character in a row could not break the XML around
        // it.
        const File read = readFileChildren(QStringLiteral("<name>%1</name>").arg(name.toHtmlEscaped()));
        // Reading and setting differ on an unusable name: here the whole File is refused, while
        // setName() below leaves a valid File with an empty name.
        QCOMPARE(read.isValid(), !kept.isEmpty());
        QCOMPARE(read.name(), kept);

        File set;
        set.setName(name);
        QVERIFY(set.isValid());
        QCOMPARE(set.name(), kept);
    }

    void writesChildrenInFixedOrder()
    {
        // The children come in an order unlike the written one, so the expected sequence can come
        // only from the writer. The same hash is inserted twice, once inside the range and once
        // directly in the file.
        const File f
            = readFileChildren(QStringLiteral("<amplitudes xmlns='urn:audio:amplitudes'>AQID</amplitudes>"
                                              "<thumbnail xmlns='urn:xmpp:thumbs:1' uri='cid:sha1+ab@bob.xmpp.org' "
                                              "mime-type='image/png' width='64' height='48'/>"
                                              "<range offset='100' length='50'>%1</range>"
                                              "<size>3</size><name>a.png</name><media-type>image/png</media-type>"
                                              "<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-256'/>%1"
                                              "<desc>Kivora logo</desc><date>2024-05-01T10:20:30Z</date>")
                                   .arg(sha1Of3Bytes));
        QVERIFY(f.isValid());
        // "AQID" is base64 for the three bytes 1, 2 and 3, so this shows that the content is
        // decoded and not kept as text.
        QCOMPARE(f.amplitudes(), QByteArray("\x01\x02\x03"));
        // The size may be absent, so its presence is checked before the value is read. An absent
        // size is different from a size of 0.
        QVERIFY(f.size());
        QCOMPARE(*f.size(), quint64(3));
        QCOMPARE(f.range().offset, quint64(100));
        QCOMPARE(f.range().length, quint64(50));
        QCOMPARE(f.range().hashes.size(), 1);
        QCOMPARE(f.thumbnail().width, quint32(64));

        QDomDocument wire;
        const QDomElement w = writtenOverWire(f, wire);
        QCOMPARE(w.namespaceURI(), ftNS);
        // The two hash elements stand together, hash-used first, as in the input, while the other
        // children have moved to their places in the sequence.
        QCOMPARE(fileChildNames(w),
            QStringList({ "date", "desc", "hash-used", "hash", "media-type", "name", "size", "range", "thumbnail",
                "amplitudes" }));

        QDomDocument expectedDoc;
        // The thumbnail was read with the attribute mime-type but is expected back as media-type,
        // so reading accepts a spelling that writing does not use.
        const QDomElement expected = parseXml(expectedDoc,
            QStringLiteral("<file xmlns='%1'><date>2024-05-01T10:20:30Z</date><desc>Kivora logo</desc>"
                           "<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-256'/>%2"
                           "<media-type>image/png</media-type><name>a.png</name><size>3</size>"
                           "<range offset='100' length='50'>%2</range>"
                           "<thumbnail xmlns='urn:xmpp:thumbs:1' uri='cid:sha1+ab@bob.xmpp.org' "
                           "media-type='image/png' width='64' height='48'/>"
                           "<amplitudes xmlns='urn:audio:amplitudes'>AQID</amplitudes></file>")
                .arg(ftNS, sha1Of3Bytes));
        // Comparing canonical forms checks namespaces, attributes and content without depending on
        // how the text happens to be serialized.
        QCOMPARE(canonicalXml(w), canonicalXml(expected));
    }

    void dateKeepsItsZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("writtenBack");

        // An offset of +02:00 is 2 × 3600 = 7200 seconds. The fraction of a second is accepted
        // when reading and not written back.
        QTest::newRow("offset with fraction") << "2024-05-01T10:20:30.123+02:00" << 7200 << "2024-05-01T10:20:30+02:00";
        // For -05:30 the sign covers the minutes too: -(5 × 3600 + 30 × 60) = -19800 seconds.
        QTest::newRow("negative offset") << "2024-05-01T10:20:30-05:30" << -19800 << "2024-05-01T10:20:30-05:30";
        QTest::newRow("utc") << "2024-05-01T10:20:30Z" << 0 << "2024-05-01T10:20:30Z";
    }

    void dateKeepsItsZone()
    {
        QFETCH(QString, text);
        QFETCH(int, offsetSeconds);
        QFETCH(QString, writtenBack);

        File f = readFileChildren(QStringLiteral("<date>%1</date>").arg(text));
        QVERIFY(f.isValid());
        // Date and time are the ones written in the text, not converted to UTC or local time. With
        // the offset kept beside them, the same text can be written again.
        QCOMPARE(f.date().date(), QDate(2024, 5, 1));
        QCOMPARE(f.date().time(), QTime(10, 20, 30));
        QCOMPARE(f.date().offsetFromUtc(), offsetSeconds);

        f.addHash(Hash(Hash::Sha256, QByteArray("x")));
        QDomDocument wire;
        QCOMPARE(writtenOverWire(f, wire).firstChildElement(QStringLiteral("date")).text(), writtenBack);
    }

    void dateWithoutZoneIsLocal()
    {
        const File f = readFileChildren(QStringLiteral("<date>2024-05-01T10:20:30</date>"));
        // The expected value is built as local time too, so the test gives the same verdict in
        // whatever zone it runs.
        QCOMPARE(f.date(), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::LocalTime));
    }

    // Only the bad field goes: the rest of the description is read as sent.
    void badDateLeavesTheRestOfTheFile()
    {
        const File f = readFileChildren(
            QStringLiteral("<date>2026-12-29T17:22:20.674223+00:00Z</date><name>kivora-notes.txt</name>"
                           "<size>2048</size><media-type>text/plain</media-type>")
            + sha1Of3Bytes);
        QVERIFY(f.isValid());
        QVERIFY(!f.date().isValid());
        QCOMPARE(f.name(), QStringLiteral("kivora-notes.txt"));
        // The fallback of 0 makes a missing size fail this comparison without reading an absent
        // value.
        QCOMPARE(f.size().value_or(0), quint64(2048));
        QCOMPARE(f.mediaType(), QStringLiteral("text/plain"));
        QCOMPARE(f.hash().type(), Hash::Sha1);

        File noDate = f;
        QDomDocument wire;
        // With no readable date the element is left out altogether, rather than written empty or
        // with the text that was refused.
        QVERIFY(writtenOverWire(noDate, wire).firstChildElement(QStringLiteral("date")).isNull());
    }

    // The expected texts are compared exactly, so rewording a message means changing its row here.
    void refusalSaysWhy_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("why");

        QTest::newRow("size") << "<size>-1</size>"
                              << "unreadable file size";
        QTest::newRow("name") << "<name>..</name>"
                              << "unusable file name";
        // The message names the attribute, not just the element, which tells a bad offset from a
        // bad length.
        QTest::newRow("range") << "<range offset='x'/>"
                               << "unreadable range offset";
        // The algorithm is quoted in the message. One wording covers both causes, an unknown
        // algorithm and a missing digest.
        QTest::newRow("hash") << "<hash-used xmlns='urn:xmpp:hashes:2' algo='md5'/>"
                              << "unsupported or empty hash \"md5\"";
    }

    void refusalSaysWhy()
    {
        QFETCH(QString, children);
        QFETCH(QString, why);
        QDomDocument doc;
        QString refusal;
        // The reason comes back through the optional second argument; the other tests leave it out
        // and look at validity alone.
        const File f(parseXml(doc, QStringLiteral("<file xmlns='%1'>%2</file>").arg(ftNS, children)), &refusal);
        QVERIFY(f.isNull());
        QCOMPARE(refusal, why);
    }

    // XEP-0082 dates carry a zone: a local time goes out in UTC with "Z".
    void localDateIsWrittenInUtc()
    {
        const QDateTime local(QDate(2026, 12, 29), QTime(17, 20, 49), Qt::LocalTime);
        File f;
        f.setName(QStringLiteral("kivora.txt"));
        f.setDate(local);
        QDomDocument wire;
        const QString text = writtenOverWire(f, wire).firstChildElement(QStringLiteral("date")).text();
        // The text is derived from the same local time, so the expectation holds in any zone the
        // test runs in. The check for a final "Z" below pins the form itself.
        QCOMPARE(text, local.toUTC().toString(Qt::ISODate));
        QVERIFY2(text.endsWith(QLatin1Char('Z')), qPrintable(text));
        // Reading the text back gives the same instant. The time has no milliseconds, so the ISO
        // form loses nothing.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODate), local);
    }

    void rangeIsWrittenBack_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("writtenBack");

        // An empty range still says something, namely that ranges are supported, so it must not
        // vanish when written.
        QTest::newRow("lone range stays empty") << "<range/>"
                                                << "<range/>";
        // The attributes are listed here in the opposite order; the comparison of canonical forms
        // does not depend on it.
        QTest::newRow("offset and length") << "<range offset='100' length='50'/>"
                                           << "<range length='50' offset='100'/>";
        // Of the three hash elements one survives: md5 is unsupported, and hash-used has no digest
        // to check the range with. The range has no length, so none is written.
        QTest::newRow("unknown range hash skipped")
            << "<range offset='7'><hash xmlns='urn:xmpp:hashes:2' algo='md5'>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</hash>"
               "<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-1'/>"
                + sha1Of3Bytes + "</range>"
            << "<range offset='7'>" + sha1Of3Bytes + "</range>";
    }

    void rangeIsWrittenBack()
    {
        QFETCH(QString, range);
        QFETCH(QString, writtenBack);

        File f = readFileChildren(range + QStringLiteral("<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-256'/>"));
        QVERIFY(f.isValid());
        // This has to hold for the range without attributes as well, which is why support is a
        // question of its own and cannot be read off the offset or length.
        QVERIFY(f.rangeSupported());
        QDomDocument wire;
        const QDomElement r = writtenOverWire(f, wire).firstChildElement(QStringLiteral("range"));
        QDomDocument expectedDoc;
        // The expected range is wrapped in a file element to inherit the same namespace as the
        // written one, then taken out again for the comparison.
        const QDomElement expected
            = parseXml(expectedDoc, QStringLiteral("<file xmlns='%1'>%2</file>").arg(ftNS, writtenBack))
                  .firstChildElement();
        QCOMPARE(canonicalXml(r), canonicalXml(expected));
    }

    void settersMakeRangesAndHashes()
    {
        File f;
        // A default File is null, and the first setter turns it into a valid one. That differs
        // from reading a file element without children, which is valid at once.
        QVERIFY(f.isNull());
        f.setName(QStringLiteral("a.txt"));
        f.setSize(5);
        // Without any hash it is written all the same, for peers that know no hash function.
        QDomDocument plain;
        QCOMPARE(fileChildNames(writtenOverWire(f, plain)), QStringList({ "name", "size" }));

        // A default Range has neither offset nor length, so it is written as an empty range
        // element that merely announces support.
        f.setRange(Range());
        // The chosen hash has an algorithm but no digest yet, so it is written as hash-used and
        // not as hash.
        f.addHash(Hash::fastestHash(Features(QStringLiteral("urn:xmpp:hash-function-text-names:sha-256"))));
        QDomDocument wire;
        const QDomElement w = writtenOverWire(f, wire);
        QCOMPARE(fileChildNames(w), QStringList({ "hash-used", "name", "size", "range" }));
        QCOMPARE(w.firstChildElement(QStringLiteral("hash-used")).attribute(QStringLiteral("algo")),
            QStringLiteral("sha-256"));
        QVERIFY(w.firstChildElement(QStringLiteral("hash-used")).text().isEmpty());
        QVERIFY(!w.firstChildElement(QStringLiteral("range")).hasAttributes());

        const File back(w);
        // The announced algorithm survives the trip and counts among hashes(), but not among the
        // computed ones, because no digest came with it.
        QVERIFY(back.hashes() == f.hashes());
        QVERIFY(!back.hasComputedHashes());
        QVERIFY(back.computedHashes().isEmpty());
        QVERIFY(back.size());
        QCOMPARE(*back.size(), quint64(5));
    }

    void hashLookup()
    {
        const File f = readFileChildren(QStringLiteral("<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-256'/>")
            + sha1Of3Bytes + QStringLiteral("<hash xmlns='urn:xmpp:hashes:2' algo='sha-512'>AQID</hash>"));
        QCOMPARE(f.hashes().size(), 3);
        // Without an argument hash() gives the first entry in document order, even one that has no
        // digest.
        QCOMPARE(f.hash().type(), Hash::Sha256);
        QVERIFY(f.hash().data().isEmpty());
        QCOMPARE(f.hash(Hash::Sha512).data(), QByteArray("\x01\x02\x03"));
        // A lookup that finds nothing gives a Hash of type Unknown, so callers have to check the
        // type. A file without hashes gives the same answer below.
        QCOMPARE(f.hash(Hash::Blake2b256).type(), Hash::Unknown);
        // Of the three entries the hash-used one is left out, so the first computed hash is the
        // SHA-1 one, although hash() gives SHA-256.
        QCOMPARE(f.computedHashes().size(), 2);
        QCOMPARE(f.computedHashes().first().type(), Hash::Sha1);
        QVERIFY(f.hasComputedHashes());

        QCOMPARE(readFileChildren(QString()).hash().type(), Hash::Unknown);
        QVERIFY(!readFileChildren(QString()).size());
    }

    void offeredHashFollowsPeerFeatures_data()
    {
        QTest::addColumn<QStringList>("algorithms");
        QTest::addColumn<QString>("offered");

        // The rows list the winner in differing positions, so the choice follows a ranking of the
        // algorithms and not the order in which the peer names them.
        QTest::newRow("sha-1 and sha-256") << QStringList { "sha-256", "sha-1" } << "sha-1";
        QTest::newRow("sha-512 over sha-256") << QStringList { "sha-256", "sha-512" } << "sha-512";
        QTest::newRow("blake2b-256 over sha-1") << QStringList { "sha-1", "blake2b-256" } << "blake2b-256";
        QTest::newRow("sha3 only") << QStringList { "sha3-256", "sha3-512" } << "sha3-512";
        // The peer supports hashes in general but names no algorithm, so there is nothing to
        // offer.
        QTest::newRow("no hash feature") << QStringList() << QString();
    }

    void offeredHashFollowsPeerFeatures()
    {
        QFETCH(QStringList, algorithms);
        QFETCH(QString, offered);

        Features peer(QStringLiteral("urn:xmpp:hashes:2"));
        for (const QString &a : algorithms)
            peer.addFeature(QStringLiteral("urn:xmpp:hash-function-text-names:") + a);
        File f;
        f.setName(QStringLiteral("a.txt"));
        // Without a common algorithm this still adds the Hash that was returned, and nothing may
        // be written for it.
        f.addHash(Hash::fastestHash(peer));

        QDomDocument wire;
        const QDomElement w = writtenOverWire(f, wire);
        const QDomElement h = w.firstChildElement(QStringLiteral("hash-used"));
        // A null element has an empty attribute, so this comparison also works for the row that
        // offers nothing; the next line then confirms that the element is absent.
        QCOMPARE(h.attribute(QStringLiteral("algo")), offered);
        QCOMPARE(h.isNull(), offered.isEmpty());
        // No digest has been calculated at this point, so a hash element would claim a result that
        // does not exist.
        QCOMPARE(fileChildNames(w).contains(QStringLiteral("hash")), false);
    }

    void amplitudesNeedTheirNamespace()
    {
        // Without its own xmlns the element falls into the file-transfer namespace and is ignored,
        // giving an empty array, although its content would decode.
        QCOMPARE(readFileChildren(QStringLiteral("<amplitudes>AQID</amplitudes>")).amplitudes(), QByteArray());
        QCOMPARE(
            readFileChildren(QStringLiteral("<amplitudes xmlns='urn:audio:amplitudes'>AQID</amplitudes>")).amplitudes(),
            QByteArray("\x01\x02\x03"));
    }

    void copiesDetachOnWrite()
    {
        File a = readFileChildren(QStringLiteral("<name>a.txt</name>"));
        // The copy is taken before the changes and has to keep the name and the absent size it had
        // then, while the original shows the new values.
        const File b = a;
        a.setName(QStringLiteral("b.txt"));
        a.setSize(9);
        QCOMPARE(b.name(), QStringLiteral("a.txt"));
        QVERIFY(!b.size());
        QCOMPARE(a.name(), QStringLiteral("b.txt"));
    }
};

KIVORA_TEST(JingleFileTest)
#include "tst_jinglefile.moc"
