/*
 * Checks the entity capabilities hash of a DiscoItem and the CapsSpec that carries it. The small
 * builders make items and forms; capsHash turns them into a sorted text and hashes it, and the
 * result is compared either with fixed strings or with digestOf applied to a text written by hand.
 * The later tests read, write, compare and derive CapsSpec objects. Qt Test runs each slot ending
 * in _data first and then calls the slot of the same name once per row, so the column names and
 * types in such a pair must agree.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "capsspec.h"
#include "discoitem.h"
#include "xdata.h"

#include <QtTest/QTest>

// Test rows are stored as QVariant-like values, so addColumn and QFETCH need a metatype for these
// two classes. The declarations have to stand before the first use in a column.
Q_DECLARE_METATYPE(XMPP::DiscoItem)
Q_DECLARE_METATYPE(XMPP::XData)

using namespace XMPP;

namespace {

typedef DiscoItem::Identity Identity;

// The type defaults to text-single, which matters for FORM_TYPE: a field made without an explicit
// Hidden is an ordinary field that merely has that name.
XData::Field field(const QString &var, const QStringList &values, XData::Field::Type type = XData::Field::TextSingle)
{
    XData::Field f;
    f.setType(type);
    f.setVar(var);
    f.setValue(values);
    return f;
}

// The form type is set apart from the fields, and the expected texts below rely on setFields
// leaving it in place. A null form type gives a form that the hash skips.
XData form(const QString &formType, const XData::FieldList &fields)
{
    XData x(XData::Result);
    x.setRegistrationFormType(formType);
    x.setFields(fields);
    return x;
}

DiscoItem makeItem(const QList<Identity> &identities, const QStringList &features, const QList<XData> &forms = {})
{
    DiscoItem item;
    item.setIdentities(identities);
    item.setFeatures(Features(features));
    item.setExtensions(forms);
    return item;
}

// Already in sorted order, so the two fixed strings below don't test the sorting of features; the
// "worked example" row does, by listing urn:b before urn:a.
const QStringList xepFeatures { QStringLiteral("http://jabber.org/protocol/caps"),
    QStringLiteral("http://jabber.org/protocol/disco#info"), QStringLiteral("http://jabber.org/protocol/disco#items"),
    QStringLiteral("http://jabber.org/protocol/muc") };

// The digest of a verification text written out by hand.
QString digestOf(const QString &text, QCryptographicHash::Algorithm algorithm)
{
    // Base64 is taken over the raw digest bytes, not over their hex form, so SHA-1 gives 28
    // characters. The text is hashed as UTF-8.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toBase64());
}

} // namespace

class CapsTest : public QObject {
    Q_OBJECT

private slots:
    // A simple and a complex announcement; data/capshash.py prints their verification
    // strings, computed apart from this code.
    void matchesIndependentlyComputedStrings()
    {
        const DiscoItem simple = makeItem(
            { { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Kivora 0.9.1") } },
            xepFeatures);
        QCOMPARE(simple.capsHash(QCryptographicHash::Sha1), QStringLiteral("4UakmIP8wn9Pt0iuiK60rwsaEKs="));

        // The two ip_version values are given in the wrong order on purpose of sorting: the hashed
        // text must hold ipv4 before ipv6.
        const XData info = form(QStringLiteral("urn:xmpp:dataforms:softwareinfo"),
            { field(QStringLiteral("ip_version"), { QStringLiteral("ipv6"), QStringLiteral("ipv4") },
                  XData::Field::TextMulti),
                field(QStringLiteral("os"), { QStringLiteral("Linux") }),
                field(QStringLiteral("os_version"), { QStringLiteral("6.1") }),
                field(QStringLiteral("software"), { QStringLiteral("Kivora") }),
                field(QStringLiteral("software_version"), { QStringLiteral("0.11") }) });
        // Category and type are equal in both identities, so the language decides: "el" must come
        // before "en" although it is listed second. The Greek name also makes the result depend on
        // hashing UTF-8 bytes.
        const DiscoItem complex = makeItem(
            { { QStringLiteral("client"), QStringLiteral("pc"), QStringLiteral("en"), QStringLiteral("Kivora 0.11") },
                { QStringLiteral("client"), QStringLiteral("pc"), QStringLiteral("el"),
                    QStringLiteral("Κιβόρα 0.11") } },
            xepFeatures, { info });
        QCOMPARE(complex.capsHash(QCryptographicHash::Sha1), QStringLiteral("NqrZo+2UlvfudqXbWZ20RPuioQU="));
    }

    void verificationText_data()
    {
        QTest::addColumn<DiscoItem>("item");
        QTest::addColumn<QString>("text");

        // Even an item with nothing in it yields one "<", so its hash is that of a one-character
        // text and not an empty string.
        QTest::newRow("nothing") << DiscoItem() << QStringLiteral("<");
        QTest::newRow("worked example") << makeItem(
            { { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Tester") } },
            { QStringLiteral("urn:b"), QStringLiteral("urn:a") },
            { form(QStringLiteral("urn:t"), { field(QStringLiteral("os"), { QStringLiteral("Linux") }) }) })
                                        << QStringLiteral("client/pc//Tester<urn:a<urn:b<urn:t<os<Linux<");
        // Identities are compared member by member. Comparing the joined strings would put "a-/b"
        // before "a/Z", because "-" sorts before "/", while the category "a" alone sorts before
        // "a-". Capitals come first by code point, so "Z" precedes "z". The "%1" in a name has to
        // survive, which rules out passing the text through a later QString::arg.
        QTest::newRow("identities by member, capitals first, duplicates kept, % kept") << makeItem(
            { { QStringLiteral("a-"), QStringLiteral("b"), QString(), QString() },
                { QStringLiteral("a"), QStringLiteral("z"), QString(), QStringLiteral("%1 <x>") },
                { QStringLiteral("a"), QStringLiteral("Z"), QString(), QString() },
                { QStringLiteral("a"), QStringLiteral("Z"), QString(), QString() } },
            {}) << QStringLiteral("a/Z//<a/Z//<a/z//%1 <x><a-/b//<");
        // The first form has no form type and is skipped with all its fields. In the second, the
        // first "empty" field has no values and leaves no trace, so the later "empty" field isn't
        // a duplicate. Neither FORM_TYPE field appears as a field of its own, and the values
        // "late" and "early" come out sorted.
        QTest::newRow("form without form type and valueless fields add nothing")
            << makeItem({}, {},
                   { form(QString(), { field(QStringLiteral("x"), { QStringLiteral("1") }) }),
                       form(QStringLiteral("urn:f"),
                           { field(QStringLiteral("empty"), {}), field(QStringLiteral("b"), { QStringLiteral("2") }),
                               field(QStringLiteral("FORM_TYPE"), { QStringLiteral("urn:f") }, XData::Field::Hidden),
                               field(QStringLiteral("FORM_TYPE"), { QStringLiteral("other") }),
                               field(QStringLiteral("empty"), { QStringLiteral("late"), QStringLiteral("early") }) }) })
            << QStringLiteral("urn:f<b<2<empty<early<late<");
        // Forms are sorted by form type, so urn:a precedes urn:z. The value "2" occurs twice and
        // is written twice, as values are sorted but not made unique.
        QTest::newRow("forms in form type order, equal values kept") << makeItem({}, {},
            { form(QStringLiteral("urn:z"), { field(QStringLiteral("v"), { QStringLiteral("1") }) }),
                form(QStringLiteral("urn:a"),
                    { field(QStringLiteral("v"), { QStringLiteral("2"), QStringLiteral("2") }) }) })
                                                                     << QStringLiteral("urn:a<v<2<2<urn:z<v<1<");
    }

    void verificationText()
    {
        QFETCH(DiscoItem, item);
        QFETCH(QString, text);
        // Only digests can be compared here, so a failure shows two Base64 strings and not where
        // the texts differ. Hashing the same text with two algorithms shows that the text doesn't
        // depend on the algorithm.
        QCOMPARE(item.capsHash(QCryptographicHash::Sha1), digestOf(text, QCryptographicHash::Sha1));
        QCOMPARE(item.capsHash(QCryptographicHash::Sha256), digestOf(text, QCryptographicHash::Sha256));
    }

    void illFormedFormsGiveNoHash_data()
    {
        QTest::addColumn<QList<XData>>("forms");

        // The form type alone makes the clash; the fields "a" and "b" differ.
        QTest::newRow("two forms of one type")
            << QList<XData> { form(QStringLiteral("urn:t"), { field(QStringLiteral("a"), { QStringLiteral("1") }) }),
                   form(QStringLiteral("urn:t"), { field(QStringLiteral("b"), { QStringLiteral("2") }) }) };
        QTest::newRow("valued field twice") << QList<XData> { form(QStringLiteral("urn:t"),
            { field(QStringLiteral("a"), { QStringLiteral("1") }),
                field(QStringLiteral("a"), { QStringLiteral("2") }) }) };
        // Order matters: here the valued field comes first and the empty one after it spoils the
        // hash, whereas the empty field before a valued one in the rows above is harmless.
        QTest::newRow("valued field then valueless") << QList<XData> { form(QStringLiteral("urn:t"),
            { field(QStringLiteral("a"), { QStringLiteral("1") }), field(QStringLiteral("a"), {}) }) };
    }

    void illFormedFormsGiveNoHash()
    {
        QFETCH(QList<XData>, forms);
        QVERIFY(makeItem({}, {}, forms).capsHash(QCryptographicHash::Sha1).isEmpty());
    }

    void formTypeMustComeFromHiddenField()
    {
        QDomDocument doc;
        // This FORM_TYPE field has no type='hidden', so it doesn't name the form. The form then
        // counts as one without a form type and adds nothing, field "a" included, which leaves the
        // text "<".
        const DiscoItem item = DiscoItem::fromDiscoInfoResult(parseXml(doc,
            QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info'>"
                           "<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE'><value>urn:t</value></field>"
                           "<field var='a'><value>1</value></field></x></query>")));
        QCOMPARE(item.capsHash(QCryptographicHash::Sha1), digestOf(QStringLiteral("<"), QCryptographicHash::Sha1));
    }

    void readsAnnouncements_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("extensions");

        QTest::newRow("sha-1") << "node='n' ver='v' hash='sha-1'" << int(QCryptographicHash::Sha1) << true
                               << QStringList();
        // Hash names are matched without regard to case here, but the spelling must be in the
        // table: "sha1" without the hyphen in a row below is not.
        QTest::newRow("capitals") << "node='n' ver='v' hash='SHA-256'" << int(QCryptographicHash::Sha256) << true
                                  << QStringList();
        QTest::newRow("md5 still accepted")
            << "node='n' ver='v' hash='md5'" << int(QCryptographicHash::Md5) << true << QStringList();
        QTest::newRow("name outside table")
            << "node='n' ver='v' hash='sha1'" << CapsSpec::invalidAlgorithm << false << QStringList();
        // The double space must not produce an empty extension between "a" and "b".
        QTest::newRow("legacy without hash")
            << "node='n' ver='v' ext='a  b c'" << CapsSpec::invalidAlgorithm << false
            << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
        // Without a ver attribute nothing else is taken over: the known hash name still gives the
        // invalid algorithm, and the ext list stays empty.
        QTest::newRow("no ver") << "node='n' hash='sha-1' ext='a'" << CapsSpec::invalidAlgorithm << false
                                << QStringList();
    }

    void readsAnnouncements()
    {
        QFETCH(QString, attributes);
        QFETCH(int, algorithm);
        QFETCH(bool, valid);
        QFETCH(QStringList, extensions);

        QDomDocument doc;
        const CapsSpec spec = CapsSpec::fromXml(
            parseXml(doc, QStringLiteral("<c xmlns='http://jabber.org/protocol/caps' %1/>").arg(attributes)));
        QCOMPARE(spec.hashAlgorithm(), algorithm);
        QCOMPARE(spec.isValid(), valid);
        QCOMPARE(spec.extensions(), extensions);
        // An invalid spec flattens to an empty string even when node and ver were both given, as
        // in the "name outside table" row.
        QCOMPARE(spec.flatten(), valid ? QStringLiteral("n#v") : QString());
    }

    void writesAnnouncement()
    {
        QDomDocument doc;
        const QDomElement c
            = CapsSpec(QStringLiteral("https://kivora.example"), QCryptographicHash::Sha1, QStringLiteral("ver="))
                  .toXml(&doc);
        QCOMPARE(c.namespaceURI(), QStringLiteral("http://jabber.org/protocol/caps"));
        QCOMPARE(c.tagName(), QStringLiteral("c"));
        QCOMPARE(c.attribute(QStringLiteral("hash")), QStringLiteral("sha-1"));
        QCOMPARE(c.attribute(QStringLiteral("node")), QStringLiteral("https://kivora.example"));
        QCOMPARE(c.attribute(QStringLiteral("ver")), QStringLiteral("ver="));
        QVERIFY(!c.hasAttribute(QStringLiteral("ext")));

        // A default spec still writes the hash attribute, with an empty value, so a reader finds
        // it present but naming no algorithm.
        const QDomElement none = CapsSpec().toXml(&doc);
        QVERIFY(none.hasAttribute(QStringLiteral("hash")));
        QVERIFY(none.attribute(QStringLiteral("hash")).isEmpty());
    }

    void comparesWithoutExtensions()
    {
        QDomDocument doc;
        const CapsSpec withExt
            = CapsSpec::fromXml(parseXml(doc, QStringLiteral("<c node='n' ver='v' hash='sha-1' ext='x y'/>")));
        const CapsSpec plain(QStringLiteral("n"), QCryptographicHash::Sha1, QStringLiteral("v"));
        QVERIFY(withExt == plain);
        QVERIFY(!(withExt < plain) && !(plain < withExt));

        // The order is node, then version, then algorithm. Here the node decides, although both
        // later members point the other way.
        QVERIFY(CapsSpec(QStringLiteral("a"), 6, QStringLiteral("z"))
            < CapsSpec(QStringLiteral("b"), 1, QStringLiteral("a")));
        // With equal nodes the version decides before the algorithm. "B" is less than "a" only by
        // code point; a locale-aware or case-blind comparison would turn this round.
        QVERIFY(CapsSpec(QStringLiteral("a"), 6, QStringLiteral("B"))
            < CapsSpec(QStringLiteral("a"), 1, QStringLiteral("a")));
        QVERIFY(CapsSpec(QStringLiteral("a"), 1, QStringLiteral("v"))
            < CapsSpec(QStringLiteral("a"), 2, QStringLiteral("v")));
        QVERIFY(CapsSpec(QStringLiteral("a"), 1, QStringLiteral("v"))
            != CapsSpec(QStringLiteral("a"), 2, QStringLiteral("v")));
    }

    void specFromOwnDiscoItem()
    {
        DiscoItem item = makeItem(
            { { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Kivora 0.9.1") } },
            xepFeatures);
        item.setNode(QStringLiteral("http://code.example/#0.9.1"));
        CapsSpec spec(item, QCryptographicHash::Sha1);
        QCOMPARE(spec.node(), QStringLiteral("http://code.example/"));
        QCOMPARE(spec.version(), QStringLiteral("4UakmIP8wn9Pt0iuiK60rwsaEKs="));
        QCOMPARE(spec.flatten(), QStringLiteral("http://code.example/#4UakmIP8wn9Pt0iuiK60rwsaEKs="));
        spec.resetVersion();
        QVERIFY(!spec.isValid());

        // Nothing to hash with: no version, so never announced.
        QVERIFY(CapsSpec(item, CapsSpec::invalidAlgorithm).version().isEmpty());
    }

    void specTravelsInQueuedSignals()
    {
        // Looking the type up by name works only if it has been registered under exactly this
        // name. The last two checks hold only if the metatype knows the equality and less-than
        // operators.
        const QMetaType type = QMetaType::fromName("XMPP::CapsSpec");
        QVERIFY(type.isValid());
        QVERIFY(type.isEqualityComparable());
        QVERIFY(type.isOrdered());
    }
};

KIVORA_TEST(CapsTest)

#include "tst_caps.moc"
