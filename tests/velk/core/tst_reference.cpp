/*
 * Checks how a Reference is read from XML, which input it refuses and what it writes back. One
 * table-driven slot passes a small element per row to fromXml and compares acceptance and the
 * character range. The other slots read or build references with media sharing and inspect the
 * element that toXml makes. The slots share no state beyond one constant file element, and every
 * slot builds its own documents and references.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "reference.h"

#include <QtTest/QTest>

using namespace XMPP;

// A file element that carries a real digest. Rows that splice it in are therefore refused for
// their sources, not for the file. The round trip also expects its name to be read back.
static const QString fileWithDigest
    = QStringLiteral("<file xmlns='urn:xmpp:jingle:apps:file-transfer:5'><name>a.png</name><size>3</size>"
                     "<hash xmlns='urn:xmpp:hashes:2' algo='sha-1'>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</hash></file>");

class ReferenceTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before the slot of the same name without _data, and then runs that slot
    // once per row. The two range columns count only for accepted rows; the zeros in refused rows
    // are fillers that nothing compares.
    void readsOrRejects_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");

        // A reference without a range is valid, and both ends then read as -1, which cannot be
        // mistaken for position 0.
        QTest::newRow("no range") << "<reference type='mention' uri='xmpp:a@b'/>" << true << -1 << -1;
        // A range needs both ends. One attribute alone gets the whole reference refused instead of
        // being read as an open range.
        QTest::newRow("begin only") << "<reference type='mention' uri='xmpp:a@b' begin='3'/>" << false << 0 << 0;
        QTest::newRow("end only") << "<reference type='mention' uri='xmpp:a@b' end='3'/>" << false << 0 << 0;
        QTest::newRow("end before begin") << "<reference type='data' uri='u' begin='5' end='4'/>" << false << 0 << 0;
        // The end is inclusive, so 5 to 5 covers one character. In the row above, 5 to 4 is the
        // first range that runs backwards.
        QTest::newRow("one character") << "<reference type='data' uri='u' begin='5' end='5'/>" << true << 5 << 5;
        QTest::newRow("begin not a number") << "<reference type='data' uri='u' begin='x' end='5'/>" << false << 0 << 0;
        // Type names are compared with case: "Data" is refused although "data" is accepted in
        // other rows.
        QTest::newRow("unknown type") << "<reference type='Data' uri='u'/>" << false << 0 << 0;
        QTest::newRow("no uri") << "<reference type='data'/>" << false << 0 << 0;
        // A media-sharing element in a foreign namespace is skipped as unknown content, so the
        // reference around it still counts.
        QTest::newRow("media sharing in another namespace")
            << "<reference type='data' uri='u'><media-sharing xmlns='urn:other'/></reference>" << true << -1 << -1;
        // Here media-sharing itself is in the right namespace, so its content matters: the foreign
        // source does not count, the source list stays empty, and the whole reference is refused.
        // The + binds tighter than <<, so the pieces are joined before the row receives them.
        QTest::newRow("sources only in a foreign namespace")
            << "<reference type='data' uri='u'><media-sharing xmlns='urn:xmpp:sims:1'>" + fileWithDigest
                + "<sources><reference xmlns='urn:other' type='data' "
                  "uri='http://x'/></sources></media-sharing></reference>"
            << false << 0 << 0;
        // hash-used names an algorithm but holds no digest. The source is valid here, so the file
        // is what gets the row refused.
        QTest::newRow("file without digest") << "<reference type='data' uri='u'><media-sharing xmlns='urn:xmpp:sims:1'>"
                                                "<file xmlns='urn:xmpp:jingle:apps:file-transfer:5'><hash-used "
                                                "xmlns='urn:xmpp:hashes:2' algo='sha-1'/></file>"
                                                "<sources><reference xmlns='urn:xmpp:reference:0' type='data' "
                                                "uri='http://x'/></sources></media-sharing></reference>"
                                             << false << 0 << 0;
        // The nested reference lacks its uri. One bad source is not dropped quietly; it fails the
        // outer reference too.
        QTest::newRow("bad nested source")
            << "<reference type='data' uri='u'><media-sharing xmlns='urn:xmpp:sims:1'>" + fileWithDigest
                + "<sources><reference xmlns='urn:xmpp:reference:0' type='data'/></sources></media-sharing></reference>"
            << false << 0 << 0;
    }

    void readsOrRejects()
    {
        QFETCH(QString, xml);
        QFETCH(bool, accepted);
        QFETCH(int, begin);
        QFETCH(int, end);

        QDomDocument doc;
        const QDomElement e = parseXml(doc,
            QString(xml).replace(QStringLiteral("<reference type"),
                QStringLiteral("<reference xmlns='urn:xmpp:reference:0' type"), Qt::CaseSensitive));
        // Catches a row whose XML does not parse, which could otherwise pass as a refusal by
        // fromXml.
        QVERIFY2(!e.isNull(), qPrintable(xml));
        Reference r;
        QCOMPARE(r.fromXml(e), accepted);
        // isValid has to agree with the result of the read, for refused input as well.
        QCOMPARE(r.isValid(), accepted);
        if (accepted) {
            QCOMPARE(r.begin(), begin);
            QCOMPARE(r.end(), end);
        }
    }

    void mediaSharingRoundTrips()
    {
        QDomDocument doc;
        const QDomElement e = parseXml(doc,
            QStringLiteral("<reference xmlns='urn:xmpp:reference:0' type='data' uri='urn:xmpp:sims:1' begin='0' "
                           "end='4' anchor='m1'>"
                           "<media-sharing xmlns='urn:xmpp:sims:1'>%1<sources>"
                           "<reference xmlns='urn:xmpp:reference:0' type='mention' uri='xmpp:a@b' begin='1' end='2'/>"
                           "<reference xmlns='urn:xmpp:reference:0' type='data' uri='https://example.org/a.png'/>"
                           "</sources></media-sharing></reference>")
                .arg(fileWithDigest));
        Reference r;
        QVERIFY(r.fromXml(e));
        QCOMPARE(r.type(), Reference::Data);
        QCOMPARE(r.anchor(), QStringLiteral("m1"));
        // Only the uri of a nested reference survives as a source. The type and range of the first
        // one, a mention from 1 to 2, are not kept.
        QCOMPARE(r.mediaSharing().sources,
            QStringList({ QStringLiteral("xmpp:a@b"), QStringLiteral("https://example.org/a.png") }));
        QCOMPARE(r.mediaSharing().file.name(), QStringLiteral("a.png"));

        QDomDocument out;
        const QDomElement w = r.toXml(&out);
        // Zero is a real position and must be written; a test for a non-zero value in toXml would
        // lose it.
        QCOMPARE(w.attribute(QStringLiteral("begin")), QStringLiteral("0"));
        QCOMPARE(w.attribute(QStringLiteral("end")), QStringLiteral("4"));
        const QDomElement ms = w.firstChildElement(QStringLiteral("media-sharing"));
        QCOMPARE(ms.namespaceURI(), QStringLiteral("urn:xmpp:sims:1"));
        // The file has to come before the sources in the written element.
        QCOMPARE(ms.firstChildElement().tagName(), QStringLiteral("file"));
        const QDomNodeList sources
            = ms.firstChildElement(QStringLiteral("sources")).elementsByTagName(QStringLiteral("reference"));
        QCOMPARE(sources.count(), 2);
        // The first source was read as a mention but is written as data, because its type was not
        // stored.
        QCOMPARE(sources.item(0).toElement().attribute(QStringLiteral("type")), QStringLiteral("data"));

        // The element has to be placed in the document before toString can print it. Parsing that
        // text with namespace processing on shows that the namespaces survive as text and not just
        // in the DOM tree.
        out.appendChild(w);
        QDomDocument reparsed;
        reparsed.setContent(out.toString(), true);
        Reference again;
        QVERIFY(again.fromXml(reparsed.documentElement()));
        QCOMPARE(again.mediaSharing().sources, r.mediaSharing().sources);
    }

    void writesOnlyWhatIsSet()
    {
        QDomDocument out;
        // A default reference has nothing to say, and toXml answers with a null element instead of
        // an empty tag.
        QVERIFY(Reference().toXml(&out).isNull());

        Reference mention(Reference::Mention, QStringLiteral("xmpp:a@b"));
        const QDomElement w = mention.toXml(&out);
        // Type and uri make two. An unset range or anchor must not show up as begin="-1" or an
        // empty attribute.
        QCOMPARE(w.attributes().count(), 2);
        QCOMPARE(w.attribute(QStringLiteral("type")), QStringLiteral("mention"));

        // Media sharing needs both a file and sources. With the sources missing, toXml leaves the
        // child out, which matches the reading side, where such an element would be refused.
        MediaSharing noSources;
        QDomDocument doc;
        noSources.file = Jingle::FileTransfer::File(parseXml(doc, fileWithDigest));
        Reference r(Reference::Data, QStringLiteral("u"));
        r.setMediaSharing(noSources);
        QVERIFY(r.toXml(&out).firstChildElement().isNull());

        // The opposite half: sources without a file. setMediaSharing replaces the earlier value,
        // so the file set above does not complete this one.
        MediaSharing noFile;
        noFile.sources << QStringLiteral("http://x");
        r.setMediaSharing(noFile);
        QVERIFY(r.toXml(&out).firstChildElement().isNull());
    }
};

// The moc output has to be included after the class, because a Q_OBJECT class defined in a source
// file has no header from which moc could be compiled separately.
KIVORA_TEST(ReferenceTest)
#include "tst_reference.moc"
