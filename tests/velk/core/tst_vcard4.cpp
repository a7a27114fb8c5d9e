/*
 * Checks that a vCard 4 card survives being read from XML, edited, written, saved to a file and
 * converted to and from the vcard-temp form. Most tests are driven by a table: a function ending
 * in _data fills rows, and the function of the same name fetches one row at a time. The rows hold
 * XML fragments, which the helpers at the top wrap in a root element, parse and bring into one
 * canonical text, so input and expectation compare as strings. Other tests look at the typed
 * values, sharing between copies, and file handling directly.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "vcard.h"
#include "vcard4.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace XMPP;

namespace {

// Property elements in the rows carry no xmlns of their own, apart from one row that sets it on
// purpose, so they inherit this one from the wrapper.
const QString vcard4NS = QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");

// arg() runs on the opening tag before the inner text is appended, so a percent sign in a row is
// not taken for a placeholder.
QString wrapCard(const QString &inner)
{
    return QStringLiteral("<vcard xmlns='%1'>").arg(vcard4NS) + inner + QStringLiteral("</vcard>");
}

// The parsed document ends with this call, so the returned card has to hold its values without the
// caller keeping any XML around.
VCard4 readCard(const QString &inner)
{
    QDomDocument doc;
    return VCard4::fromXmlElement(parseXml(doc, wrapCard(inner)));
}

// The card as written and sent, read back as a peer would parse it.
QString writtenCard(const VCard4 &card)
{
    QDomDocument doc;
    const QDomElement e = card.toXmlElement(doc);
    // A null card gives a null element, as nullCard checks, and there is then nothing to send. The
    // early return keeps a null element away from overTheWire.
    if (e.isNull())
        return QString();
    QDomDocument wire;
    return canonicalXml(overTheWire(wire, e));
}

// The expectation passes through the same canonical form as writtenCard, so rows may quote and
// split their XML freely without affecting the comparison.
QString expectedCard(const QString &inner)
{
    QDomDocument doc;
    return canonicalXml(parseXml(doc, wrapCard(inner)));
}

// A file that cannot be opened and a file with no content both give an empty array, so callers
// that need to tell them apart check existence themselves, as nullCardLeavesTheFile does.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Success means that write() took every byte. The QFile closes as it goes out of scope, so a
// caller can open the path again as soon as this returns.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Callers pass 0 for a property that states no preference, and 1 or more for one that does; a
// lower number ranks higher.
VCard4::TextProperty textWithPref(const QString &value, int pref)
{
    VCard4::TextProperty p;
    p.value = value;
    p.parameters.pref = pref;
    return p;
}

VCard tempCard(const QString &inner)
{
    QDomDocument doc;
    return VCard::fromXml(
        parseXml(doc, QStringLiteral("<vCard xmlns='vcard-temp'>") + inner + QStringLiteral("</vCard>")));
}

// Has no null guard such as writtenCard has. convertsBetweenTheForms checks both the source card
// and the converted card for null before it passes them here.
QString writtenTemp(const VCard &card)
{
    QDomDocument doc;
    const QDomElement e = card.toXml(&doc);
    QDomDocument wire;
    return canonicalXml(overTheWire(wire, e));
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The vcard-temp card a conversion row starts from; null when it starts from vCard 4.
struct ConversionSource {
    // Rows made by fromV4 leave this default-constructed, and isNull() on it is what picks the
    // branch in convertsBetweenTheForms.
    VCard card;
};

} // namespace

// Needed before the type can be used in addColumn and QFETCH. The macro specialises a Qt template,
// so it has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(ConversionSource)

class VCard4Test : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a fragment to read with the fragment expected on writing. Where the two
    // differ, the row pins down a rule of the reader or writer. An empty second column means that
    // the property disappears and a bare vcard element is left.
    void writesWhatItRead_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");

        const QString fnA = QStringLiteral("<text>A</text>");
        QTest::newRow("empty parameters are not written") << "<fn><parameters/><text>A</text></fn>"
                                                          << "<fn><text>A</text></fn>";
        // "abc" leaves the preference unstated. As no other parameter is set, the whole parameters
        // element goes too, as in the row above.
        QTest::newRow("pref that is not a number") << "<fn><parameters><pref>abc</pref></parameters><text>A</text></fn>"
                                                   << "<fn><text>A</text></fn>";
        // The reader takes a value nested in a typed child as well as bare text, but the writer
        // uses only the bare form. The language row below shows the same rule.
        QTest::newRow("pref inside an integer element")
            << "<fn><parameters><pref><integer>1</integer></pref></parameters><text>A</text></fn>"
            << "<fn><parameters><pref>1</pref></parameters><text>A</text></fn>";
        QTest::newRow("language tag inside language")
            << "<fn><parameters><language><language-tag>de</language-tag></language></parameters>" + fnA + "</fn>"
            << "<fn><parameters><language>de</language></parameters>" + fnA + "</fn>";
        // Types from separate type elements are collected into one list in document order, and
        // come out in a single type element: home, work, then x-a.
        QTest::newRow("type elements merge")
            << "<fn><parameters><type><text>home</text><text>work</text></type><type><text>x-a</text></type>"
               "</parameters>"
                + fnA + "</fn>"
            << "<fn><parameters><type><text>home</text><text>work</text><text>x-a</text></type></parameters>" + fnA
                + "</fn>";
        QTest::newRow("two pids") << "<fn><parameters><pid>1</pid><pid>2.1</pid></parameters>" + fnA + "</fn>"
                                  << "<fn><parameters><pid>1</pid><pid>2.1</pid></parameters>" + fnA + "</fn>";
        // The writer has its own fixed parameter order: language, altid, pid, pref, type, geo, tz,
        // label. The input is shuffled to prove it, and its calscale is not carried over.
        QTest::newRow("parameters in the written order")
            << "<fn><parameters><label>L</label><tz>Europe/Berlin</tz><geo>geo:1,2</geo><type><text>work</text>"
               "</type><pref>2</pref><pid>3</pid><altid>1</altid><language>en</language><calscale>x</calscale>"
               "</parameters>"
                + fnA + "</fn>"
            << "<fn><parameters><language>en</language><altid>1</altid><pid>3</pid><pref>2</pref><type><text>work"
               "</text></type><geo>geo:1,2</geo><tz>Europe/Berlin</tz><label>L</label></parameters>"
                + fnA + "</fn>";
        // One value is kept per phone. A usable uri beats the text even when the text comes first
        // in the element.
        QTest::newRow("tel with uri and text keeps the uri") << "<tel><text>123</text><uri>tel:+49-123</uri></tel>"
                                                             << "<tel><uri>tel:+49-123</uri></tel>";
        // The presence of a uri element is not enough to win. An empty one here, and ":x" in the
        // next row, both count as no uri, so the reader falls back to the text.
        QTest::newRow("tel with an empty uri keeps the text") << "<tel><uri/><text>123</text></tel>"
                                                              << "<tel><text>123</text></tel>";
        QTest::newRow("tel with a uri that does not parse keeps the text") << "<tel><uri>:x</uri><text>123</text></tel>"
                                                                           << "<tel><text>123</text></tel>";
        QTest::newRow("tz with a uri that does not parse keeps the offset")
            << "<tz><uri>:x</uri><utc-offset>+0100</utc-offset></tz>"
            << "<tz><utc-offset>+0100</utc-offset></tz>";
        QTest::newRow("tel parameters come first")
            << "<tel><text>1</text><parameters><type><text>cell</text></type></parameters></tel>"
            << "<tel><parameters><type><text>cell</text></type></parameters><text>1</text></tel>";
        // The offset comes first in the input, yet the text is kept: the choice follows a ranking
        // of the kinds of value, not document order.
        QTest::newRow("tz text wins over offset")
            << "<tz><utc-offset>-0500</utc-offset><text>America/New_York</text></tz>"
            << "<tz><text>America/New_York</text></tz>";
        QTest::newRow("tz uri") << "<tz><uri>https://example.org/tz/berlin</uri></tz>"
                                << "<tz><uri>https://example.org/tz/berlin</uri></tz>";
        // A time zone without a value is kept as an offset of zero and written as +0000. A
        // birthday without a value is dropped instead, as a later row shows.
        QTest::newRow("tz without a value") << "<tz/>"
                                            << "<tz><utc-offset>+0000</utc-offset></tz>";
        QTest::newRow("two surnames") << "<n><surname>A</surname><surname>B</surname></n>"
                                      << "<n><surname>A</surname><surname>B</surname></n>";
        // For n and adr the parameters follow the components, while for fn and tel they come
        // first. Components are put in a fixed order, and an unknown one such as x-other is lost.
        QTest::newRow("name components in order, parameters last")
            << "<n><parameters><altid>1</altid></parameters><suffix>Jr.</suffix><given>G</given>"
               "<surname>S</surname><x-other>o</x-other></n>"
            << "<n><surname>S</surname><given>G</given><suffix>Jr.</suffix><parameters><altid>1</altid>"
               "</parameters></n>";
        // Parameters alone do not keep a name alive: with no component filled, n is not written.
        // The emptiness rows count the same card as empty.
        QTest::newRow("name with only parameters") << "<n><parameters><pref>1</pref></parameters></n>"
                                                   << "";
        // The card holds a single name and the first n element sets it; later ones are ignored.
        // Full names are a list, so the next row keeps both.
        QTest::newRow("only the first name") << "<n><surname>A</surname></n><n><surname>B</surname></n>"
                                             << "<n><surname>A</surname></n>";
        QTest::newRow("two full names in order") << "<fn><text>A</text></fn><fn><text>B</text></fn>"
                                                 << "<fn><text>A</text></fn><fn><text>B</text></fn>";
        QTest::newRow("address with only a country")
            << "<adr><parameters><type><text>home</text></type></parameters><country>DE</country></adr>"
            << "<adr><country>DE</country><parameters><type><text>home</text></type></parameters></adr>";
        QTest::newRow("address with only parameters")
            << "<adr><parameters><type><text>home</text></type></parameters></adr>"
            << "";
        // A date without a year has no QDate to hold it. The property then has no value and is not
        // written; the raw text is not kept as a fallback either.
        QTest::newRow("bday date that does not parse") << "<bday><date>--0415</date></bday>"
                                                       << "";
        // The date is taken although the date-time stands first in the element.
        QTest::newRow("bday date wins over date-time")
            << "<bday><date-time>2000-01-01T10:00:00Z</date-time><date>1990-05-20</date></bday>"
            << "<bday><date>1990-05-20</date></bday>";
        QTest::newRow("bday date-time in UTC") << "<bday><date-time>2000-01-01T10:00:00Z</date-time></bday>"
                                               << "<bday><date-time>2000-01-01T10:00:00Z</date-time></bday>";
        QTest::newRow("anniversary time with parameters")
            << "<anniversary><parameters><altid>1</altid></parameters><time>10:30:00</time></anniversary>"
            << "<anniversary><parameters><altid>1</altid></parameters><time>10:30:00</time></anniversary>";
        QTest::newRow("bday text") << "<bday><text>circa 1800</text></bday>"
                                   << "<bday><text>circa 1800</text></bday>";
        // The altid does not save the property: a birthday is written only if it has a value.
        QTest::newRow("bday without value") << "<bday><parameters><altid>1</altid></parameters></bday>"
                                            << "";
        // Entries are keyed by source id, so the second entry for id 1 replaces the first and one
        // element comes out. This is the reverse of n, where the first one read stays.
        QTest::newRow("clientpidmap keeps the later uri")
            << "<clientpidmap><sourceid>1</sourceid><uri>urn:uuid:a</uri></clientpidmap>"
               "<clientpidmap><sourceid>1</sourceid><uri>urn:uuid:b</uri></clientpidmap>"
            << "<clientpidmap><sourceid>1</sourceid><uri>urn:uuid:b</uri></clientpidmap>";
        QTest::newRow("lang") << "<lang><language-tag>de</language-tag></lang>"
                              << "<lang><language-tag>de</language-tag></lang>";
        // Only language-tag is read. The property itself still counts, so it is written with an
        // empty tag rather than dropped.
        QTest::newRow("lang has no text fallback") << "<lang><text>de</text></lang>"
                                                   << "<lang><language-tag/></lang>";
        // Sex letters are accepted in either case and written in upper case. A letter that is not
        // known, as in the next row, leaves the sex unset and, with no identity, nothing to write.
        QTest::newRow("sex in lower case with identity")
            << "<gender><sex>f</sex><identity><text>woman</text></identity></gender>"
            << "<gender><sex>F</sex><identity><text>woman</text></identity></gender>";
        QTest::newRow("unknown sex letter") << "<gender><sex>x</sex></gender>"
                                            << "";
        // With an identity present the gender is written, and the sex element stays as an empty
        // placeholder in front of it.
        QTest::newRow("identity without a sex code")
            << "<gender><sex/><identity><text>agender</text></identity></gender>"
            << "<gender><sex/><identity><text>agender</text></identity></gender>";
        QTest::newRow("rev") << "<rev><timestamp>2024-03-01T12:30:45Z</timestamp></rev>"
                             << "<rev><timestamp>2024-03-01T12:30:45Z</timestamp></rev>";
        QTest::newRow("rev without timestamp") << "<rev/>"
                                               << "";
        // These three hold one value each and come out as kind, prodid, uid whatever their order
        // in the input. The urn stays a uri, while the plain uid of the next row stays a text.
        QTest::newRow("kind, uid and prodid")
            << "<prodid><text>Kivora</text></prodid><uid><uri>urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6</uri>"
               "</uid><kind><text>individual</text></kind>"
            << "<kind><text>individual</text></kind><prodid><text>Kivora</text></prodid>"
               "<uid><uri>urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6</uri></uid>";
        QTest::newRow("uid as text") << "<uid><text>kivora 17</text></uid>"
                                     << "<uid><text>kivora 17</text></uid>";
        // Properties are matched by their local name alone, so a foreign xmlns on the child does
        // not hide it, and it is written back in the vCard 4 namespace. The namespace of the card
        // element itself does count; see elementOutsideTheNamespaceReadsAsEmptyCard.
        QTest::newRow("properties of any namespace") << "<fn xmlns='urn:example:other'><text>A</text></fn>"
                                                     << "<fn><text>A</text></fn>";
        // List properties are kept by their presence, even with no value. The nickname, itself a
        // list of texts, gets no child at all, while note, url and photo each get an empty value
        // element.
        QTest::newRow("values that are empty are still written")
            << "<nickname/><note/><url/><photo/>"
            << "<nickname/><note><text/></note><url><uri/></url><photo><uri/></photo>";
        // The input is the exact reverse of the expected order, so a writer that merely echoed the
        // order of reading would fail. A property added to the writer belongs in both columns, at
        // mirrored places.
        QTest::newRow("properties in the written order")
            << "<adr><locality>Town</locality></adr><rev><timestamp>2020-01-01T00:00:00Z</timestamp></rev>"
               "<source><uri>https://example.org/card</uri></source><sound><uri>https://example.org/s.ogg</uri>"
               "</sound><tz><text>Europe/Berlin</text></tz><related><text>friend</text></related>"
               "<photo><uri>https://example.org/p.png</uri></photo><member><uri>xmpp:m@example.org</uri>"
               "</member><logo><uri>https://example.org/l.png</uri></logo><lang><language-tag>en"
               "</language-tag></lang><key><text>k</text></key><impp><uri>xmpp:a@example.org</uri></impp>"
               "<geo><uri>geo:1,2</uri></geo><clientpidmap><sourceid>2</sourceid><uri>urn:x</uri>"
               "</clientpidmap><caluri><uri>https://example.org/c</uri></caluri><caladruri>"
               "<uri>mailto:c@example.org</uri></caladruri><fburl><uri>https://example.org/fb</uri></fburl>"
               "<categories><text>a</text></categories><gender><sex>M</sex></gender><anniversary>"
               "<date>2001-02-03</date></anniversary><bday><date>1970-01-01</date></bday>"
               "<url><uri>https://example.org</uri></url><note><text>n</text></note><role><text>r</text></role>"
               "<title><text>t</text></title><org><text>o</text></org><tel><text>1</text></tel>"
               "<email><text>a@example.org</text></email><nickname><text>nick</text></nickname>"
               "<n><given>G</given></n><fn><text>F</text></fn>"
            << "<fn><text>F</text></fn><n><given>G</given></n><nickname><text>nick</text></nickname>"
               "<email><text>a@example.org</text></email><tel><text>1</text></tel><org><text>o</text></org>"
               "<title><text>t</text></title><role><text>r</text></role><note><text>n</text></note>"
               "<url><uri>https://example.org</uri></url><bday><date>1970-01-01</date></bday><anniversary>"
               "<date>2001-02-03</date></anniversary><gender><sex>M</sex></gender><categories><text>a</text>"
               "</categories><fburl><uri>https://example.org/fb</uri></fburl><caladruri>"
               "<uri>mailto:c@example.org</uri></caladruri><caluri><uri>https://example.org/c</uri></caluri>"
               "<clientpidmap><sourceid>2</sourceid><uri>urn:x</uri></clientpidmap><geo><uri>geo:1,2</uri>"
               "</geo><impp><uri>xmpp:a@example.org</uri></impp><key><text>k</text></key><lang>"
               "<language-tag>en</language-tag></lang><logo><uri>https://example.org/l.png</uri></logo>"
               "<member><uri>xmpp:m@example.org</uri></member><photo><uri>https://example.org/p.png</uri>"
               "</photo><related><text>friend</text></related><tz><text>Europe/Berlin</text></tz><sound>"
               "<uri>https://example.org/s.ogg</uri></sound><source><uri>https://example.org/card</uri>"
               "</source><rev><timestamp>2020-01-01T00:00:00Z</timestamp></rev><adr><locality>Town</locality>"
               "</adr>";
    }

    // Goes through the whole path: parse, store, write, send, parse again. It cannot tell in which
    // form a value was stored meanwhile, which is what readsTheValueOfEachKind is for.
    void writesWhatItRead()
    {
        QFETCH(QString, input);
        QFETCH(QString, written);
        QCOMPARE(writtenCard(readCard(input)), expectedCard(written));
    }

    // Looks at stored values through the getters. std::get throws when the variant holds another
    // alternative, so each such call also checks that the value was stored as the right type.
    void readsTheValueOfEachKind()
    {
        const VCard4 card = readCard(QStringLiteral(
            "<tel><parameters><type><text>home</text></type><pref>1</pref></parameters><text>123</text></tel>"
            "<tel><uri>tel:+49-123</uri></tel>"
            "<tz><text>Europe/Berlin</text></tz><tz><uri>https://example.org/tz</uri></tz>"
            "<tz><utc-offset>+0530</utc-offset></tz>"
            "<bday><date>1990-05-20</date></bday><anniversary><date-time>2000-01-01T10:00:00Z</date-time>"
            "</anniversary>"
            "<n><surname>Doe</surname><given>Jo</given><given>Ann</given></n>"
            "<adr><street>Main St 1</street><code>12345</code></adr>"
            "<nickname><text>a</text><text>b</text></nickname>"
            "<impp><uri>xmpp:jo@example.org</uri></impp>"
            "<gender><sex>f</sex></gender>"
            "<kind><text>individual</text></kind><uid><uri>urn:uuid:1</uri></uid><prodid><text>P</text></prodid>"));
        QVERIFY(!card.isNull());

        // The size is compared before the list is indexed, because QCOMPARE leaves the function on
        // failure and the index below is then not reached.
        const VCard4::UriOrTextProperties phones = card.phones();
        QCOMPARE(phones.size(), 2);
        QCOMPARE(phones[0].parameters.type, QStringList { QStringLiteral("home") });
        QCOMPARE(phones[0].parameters.pref, 1);
        QCOMPARE(std::get<QString>(phones[0].value), QStringLiteral("123"));
        QCOMPARE(std::get<QUrl>(phones[1].value), QUrl(QStringLiteral("tel:+49-123")));

        const VCard4::TimeZoneProperties zones = card.timeZones();
        QCOMPARE(zones.size(), 3);
        QCOMPARE(std::get<QString>(zones[0].value), QStringLiteral("Europe/Berlin"));
        QCOMPARE(std::get<QUrl>(zones[1].value), QUrl(QStringLiteral("https://example.org/tz")));
        // Offsets are stored in seconds: +0530 is 5 * 3600 + 30 * 60 = 19800.
        QCOMPARE(std::get<int>(zones[2].value), 19800);

        QCOMPARE(std::get<QDate>(card.bday().value), QDate(1990, 5, 20));
        QCOMPARE(std::get<QDateTime>(card.anniversary().value), QDateTime(QDate(2000, 1, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(card.name().value.surname, QStringList { QStringLiteral("Doe") });
        QCOMPARE(card.name().value.given, (QStringList { QStringLiteral("Jo"), QStringLiteral("Ann") }));
        // value(0) yields a default-constructed property when the list is empty, so an address
        // that was not read shows up as a failed comparison instead of an out-of-range access.
        QCOMPARE(card.addresses().value(0).value.street, QStringList { QStringLiteral("Main St 1") });
        QCOMPARE(card.addresses().value(0).value.code, QStringList { QStringLiteral("12345") });
        QCOMPARE(card.nickName().value(0).value, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
        QCOMPARE(card.impp().value(0).value, QUrl(QStringLiteral("xmpp:jo@example.org")));
        // The input has a lower-case f.
        QCOMPARE(card.sex(), VCard4::Sex::Female);
        QCOMPARE(card.kind(), QStringLiteral("individual"));
        // The uid was given as a uri, but the getter hands it out as a plain string.
        QCOMPARE(card.uid(), QStringLiteral("urn:uuid:1"));
        QCOMPARE(card.prodid(), QStringLiteral("P"));
    }

    // Columns are the text read, the seconds it must give, and the text written from those
    // seconds. Text that cannot be read gives 0, which is written as +0000.
    void utcOffset_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("written");

        // The sign applies to the whole sum: -(5 * 3600) = -18000.
        QTest::newRow("west") << "-0500" << -18000 << "-0500";
        QTest::newRow("east with minutes") << "+0530" << 19800 << "+0530";
        // Minutes may be left out when reading, but the written form has all four digits.
        QTest::newRow("hours only") << "+05" << 18000 << "+0500";
        // The minutes are expected straight after the hours. The colon stands in their place, so
        // they count as zero and only the five hours remain, -18000.
        QTest::newRow("colon loses the minutes") << "-05:30" << -18000 << "-0500";
        // The sign is required. Without it the whole offset is refused, hours included, not just
        // read as positive.
        QTest::newRow("no sign") << "0530" << 0 << "+0000";
        // A second sign among the digits must not be taken as part of a number, which a plain
        // integer conversion of "-5" would do.
        QTest::newRow("sign inside the digits") << "+-500" << 0 << "+0000";
        QTest::newRow("empty") << "" << 0 << "+0000";
        // Two digits of hours are taken up to 99: 99 * 3600 + 59 * 60 = 356400 + 3540 = 359940.
        QTest::newRow("largest") << "+9959" << 359940 << "+9959";
        // Minutes of 60 are out of range and dropped, while the hours stay: 99 * 3600 = 356400, so
        // the text written is +9900.
        QTest::newRow("minutes past 59") << "+9960" << 356400 << "+9900";
    }

    void utcOffset()
    {
        QFETCH(QString, offset);
        QFETCH(int, seconds);
        QFETCH(QString, written);

        const VCard4 card = readCard(QStringLiteral("<tz><utc-offset>%1</utc-offset></tz>").arg(offset));
        // Even an offset that cannot be read leaves one time zone property in the card, holding
        // zero.
        QCOMPARE(card.timeZones().size(), 1);
        QCOMPARE(std::get<int>(card.timeZones()[0].value), seconds);
        QCOMPARE(writtenCard(card), expectedCard(QStringLiteral("<tz><utc-offset>%1</utc-offset></tz>").arg(written)));
    }

    // Values set from code are not limited to what two digits of hours can express, so the writer
    // has to cope with the full range of int.
    void writesOffsetsBeyondADay()
    {
        VCard4 card;
        // This is -94559 seconds. 26 hours and 15 minutes are written, the 59 odd seconds are cut
        // off, and the minus sign appears once, in front.
        card.addTimeZone(-(26 * 3600 + 15 * 60 + 59));
        // The lowest int has no positive counterpart in int, so negating it in that type would
        // overflow. Its size, 2147483648, is 596523 hours (2147482800 seconds) with 848 seconds
        // left, which is 14 full minutes. That gives 596523 followed by 14.
        card.addTimeZone(std::numeric_limits<int>::min());
        QCOMPARE(writtenCard(card),
            expectedCard(QStringLiteral("<tz><utc-offset>-2615</utc-offset></tz>"
                                        "<tz><utc-offset>-59652314</utc-offset></tz>")));
    }

    // A uri is either inline data, filling mediaType and data, or a reference, filling the QUrl. A
    // data URI that is refused fills none of them. The last column is what toString() and the
    // written element give.
    void inlineData_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QUrl>("reference");
        QTest::addColumn<QString>("written");

        // Four base64 digits carry three bytes, here all zero, so the value also shows that zero
        // bytes are kept as data.
        QTest::newRow("png") << "data:image/png;base64,AAAA"
                             << "image/png" << QByteArray(3, '\0') << QUrl() << "data:image/png;base64,AAAA";
        // Line breaks and spaces within and around the base64 text are ignored when reading, and
        // the text is written back without them.
        QTest::newRow("folded base64 with spaces around")
            << "data:image/gif;base64,\n  S2l2\nb3Jh \n"
            << "image/gif" << QByteArray("Kivora") << QUrl() << "data:image/gif;base64,S2l2b3Jh";
        // The base64 marker has to follow the media type directly. This row and the next two are
        // refused: they start with "data:" yet do not fit the form, and they are not kept as
        // references either, so an empty uri is written.
        QTest::newRow("another parameter before base64") << "data:image/png;charset=x;base64,AAAA"
                                                         << "" << QByteArray() << QUrl() << "";
        QTest::newRow("no media type") << "data:;base64,AAAA"
                                       << "" << QByteArray() << QUrl() << "";
        QTest::newRow("not base64") << "data:text/plain,Kivora"
                                    << "" << QByteArray() << QUrl() << "";
        QTest::newRow("a reference") << "https://example.org/a.png"
                                     << "" << QByteArray() << QUrl(QStringLiteral("https://example.org/a.png"))
                                     << "https://example.org/a.png";
        // The "data:" prefix is matched in lower case only, so this text goes to QUrl as a
        // reference. The expected string is passed through QUrl as well, because QUrl normalises
        // what it takes in, such as the case of the scheme.
        QTest::newRow("upper-case prefix is a reference")
            << "DATA:image/png;base64,AAAA"
            << "" << QByteArray() << QUrl(QStringLiteral("DATA:image/png;base64,AAAA"), QUrl::TolerantMode)
            << QUrl(QStringLiteral("DATA:image/png;base64,AAAA"), QUrl::TolerantMode).toString();
    }

    void inlineData()
    {
        QFETCH(QString, uri);
        QFETCH(QString, mediaType);
        QFETCH(QByteArray, data);
        QFETCH(QUrl, reference);
        QFETCH(QString, written);

        // Escaping keeps the fragment well-formed should a row's uri contain an ampersand or an
        // angle bracket; the same holds for the expected text below.
        const VCard4 card = readCard(QStringLiteral("<photo><uri>%1</uri></photo>").arg(uri.toHtmlEscaped()));
        // A refused data URI empties the value but leaves the photo property in the list.
        QCOMPARE(card.photo().size(), 1);
        const VCard4::UriOrData value = card.photo()[0].value;
        QCOMPARE(value.mediaType, mediaType);
        QCOMPARE(value.data, data);
        QCOMPARE(value.uri, reference);
        QCOMPARE(value.toString(), written);
        QCOMPARE(writtenCard(card),
            expectedCard(QStringLiteral("<photo><uri>%1</uri></photo>").arg(written.toHtmlEscaped())));
    }

    // Inline data from outside is bounded like the vcard-temp binaries: above the cap it
    // is dropped before it is decoded.
    void inlineDataAboveTheCapIsDropped()
    {
        // The cap is inclusive: a value of exactly MaxBinarySize bytes must still be decoded in
        // full.
        const QByteArray atCap(XMPP::VCard::MaxBinarySize, 'k');
        const QString kept = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(atCap.toBase64());
        QCOMPARE(VCard4::UriOrData(kept).data.size(), atCap.size());

        // Three bytes more, not one: base64 turns each group of three bytes into four characters
        // and pads the last group, so one extra byte can leave the encoded length unchanged. Three
        // extra bytes lengthen it by four characters whatever the cap is, so a check on the
        // encoded text can see it.
        const QString tooLarge = QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1(QByteArray(XMPP::VCard::MaxBinarySize + 3, 'k').toBase64());
        // Has to come before the constructor that logs. It also works as a check, since Qt Test
        // fails the function if the announced message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("data URI dropped")));
        const VCard4::UriOrData dropped(tooLarge);
        QVERIFY(dropped.data.isEmpty());
        // The media type goes together with the data, so a dropped value does not look like an
        // image of zero bytes.
        QVERIFY(dropped.mediaType.isEmpty());
    }

    // Bytes without a media type cannot form a data URI that the reader would accept (see the "no
    // media type" row above), so an empty uri is written in their place.
    void inlineDataWithoutMediaTypeIsWrittenEmpty()
    {
        VCard4 card;
        card.setPhoto(VCard4::UriOrData(QByteArray("Kivora"), QString()));
        QCOMPARE(writtenCard(card), expectedCard(QStringLiteral("<photo><uri/></photo>")));
        // setPhoto replaces the photo set before, so only the new one is expected.
        card.setPhoto(VCard4::UriOrData(QByteArray(3, '\0'), QStringLiteral("image/png")));
        QCOMPARE(
            writtenCard(card), expectedCard(QStringLiteral("<photo><uri>data:image/png;base64,AAAA</uri></photo>")));
    }

    // Rows marked true are those where reading left nothing behind. The name, birthday and gender
    // count by their value, so parameters or unreadable text alone do not make a card non-empty.
    void emptiness_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("empty");

        QTest::newRow("no property") << "" << true;
        QTest::newRow("name with only parameters") << "<n><parameters><pref>1</pref></parameters></n>" << true;
        QTest::newRow("bday that does not parse") << "<bday><date>--0415</date></bday>" << true;
        QTest::newRow("unknown sex") << "<gender><sex>x</sex></gender>" << true;
        QTest::newRow("unknown element") << "<x-kivora><text>a</text></x-kivora>" << true;
        QTest::newRow("identity alone") << "<gender><sex/><identity><text>a</text></identity></gender>" << false;
        QTest::newRow("sex") << "<gender><sex>U</sex></gender>" << false;
        QTest::newRow("bday text") << "<bday><text>spring</text></bday>" << false;
        QTest::newRow("kind") << "<kind><text>org</text></kind>" << false;
        QTest::newRow("uid") << "<uid><text>1</text></uid>" << false;
        QTest::newRow("prodid") << "<prodid><text>1</text></prodid>" << false;
        QTest::newRow("rev") << "<rev><timestamp>2020-01-01T00:00:00Z</timestamp></rev>" << false;
        QTest::newRow("clientpidmap") << "<clientpidmap><sourceid>1</sourceid><uri>u</uri></clientpidmap>" << false;
        // Addresses and sources are lists and count by presence: one entry makes the card
        // non-empty even if that entry has nothing in it.
        QTest::newRow("empty address") << "<adr/>" << false;
        QTest::newRow("empty source") << "<source/>" << false;
        QTest::newRow("one surname") << "<n><surname>A</surname></n>" << false;
    }

    void emptiness()
    {
        QFETCH(QString, input);
        QFETCH(bool, empty);

        const VCard4 card = readCard(input);
        // Null and empty are different states. A card read from an element is not null even when
        // no property was found in it.
        QVERIFY(!card.isNull());
        QCOMPARE(card.isEmpty(), empty);
    }

    // The namespace of the card element decides whether its children are looked at. The lower-case
    // fn would match a vCard 4 property by name, so it proves that the children were skipped and
    // not merely unknown.
    void elementOutsideTheNamespaceReadsAsEmptyCard()
    {
        QDomDocument doc;
        const VCard4 card(
            parseXml(doc, QStringLiteral("<vCard xmlns='vcard-temp'><fn><text>A</text></fn><FN>A</FN></vCard>")));
        QVERIFY(!card.isNull());
        QVERIFY(card.isEmpty());
        QVERIFY(card.fullName().isEmpty());
    }

    // A null card has no record behind it. The getters must still work and give empty values, and
    // only a setter may create the record.
    void nullCard()
    {
        VCard4 card;
        QVERIFY(card.isNull());
        QVERIFY(card.isEmpty());
        QDomDocument doc;
        QVERIFY(card.toXmlElement(doc).isNull());
        QVERIFY(card.phones().isEmpty());
        // The untouched value holds a null QDateTime; with any other alternative in the variant,
        // std::get would throw here.
        QVERIFY(std::get<QDateTime>(card.bday().value).isNull());
        QVERIFY(card.name().value.isEmpty());
        // Detaching gives a shared card its own record. With no record there is nothing to copy,
        // and the call must not create one.
        card.detach();
        QVERIFY(card.isNull());

        // Any setter creates the record, even one given an empty list. From here on the card is
        // empty instead of null, and so it is written as a bare vcard element.
        card.setPhones({});
        QVERIFY(!card.isNull());
        QVERIFY(card.isEmpty());
        QCOMPARE(writtenCard(card), expectedCard(QString()));
    }

    // Copies are handles to one record and writing does not separate them. Code that wants an
    // independent copy has to call detach() first.
    void copiesShareOneRecord()
    {
        VCard4 first = readCard(QStringLiteral("<title><text>Old</text></title>"));
        const VCard4 second = first;
        // The change goes through first but is read through second, which is const and was copied
        // earlier: Old and New are both there.
        first.addTitle(QStringLiteral("New"));
        QCOMPARE(second.titles().size(), 2);

        VCard4 third = first;
        // From here third has its own record, started as a copy with both titles. Clearing them
        // and adding a note must leave first and second as they were.
        third.detach();
        third.setTitles({});
        third.addNote(QStringLiteral("only here"));
        QCOMPARE(first.titles().size(), 2);
        QVERIFY(first.notes().isEmpty());
        QCOMPARE(second.titles().size(), 2);
        QVERIFY(third.titles().isEmpty());

        // A card alone with its record keeps it, so a reference into it stays good.
        VCard4 alone;
        VCard4::TextProperty &title = alone.addTitle(QStringLiteral("Boss"));
        alone.detach();
        // The write goes through the reference obtained before detach(). Had detach() copied the
        // record even for its only owner, the reference would point into the old one and the card
        // would not show the preference.
        title.parameters.pref = 1;
        QCOMPARE(alone.titles().value(0).parameters.pref, 1);
        QCOMPARE(writtenCard(alone),
            expectedCard(QStringLiteral("<title><parameters><pref>1</pref></parameters><text>Boss</text></title>")));
    }

    void settersReplaceAndAppend()
    {
        VCard4 card = readCard(QStringLiteral("<photo><uri>https://example.org/a.png</uri></photo>"
                                              "<photo><uri>https://example.org/b.png</uri></photo>"
                                              "<bday><parameters><altid>1</altid></parameters><text>x</text></bday>"));
        // Replaces the whole list, so both photos read above are gone, not just the first.
        card.setPhoto(VCard4::UriOrData(QStringLiteral("https://example.org/c.png")));
        QCOMPARE(card.photo().size(), 1);
        QCOMPARE(card.photo()[0].value.uri, QUrl(QStringLiteral("https://example.org/c.png")));

        // Given a bare value, the setter replaces the complete property, so the altid of the old
        // birthday must not cling to the new date.
        card.setBday(VCard4::DateTimeOrText(QDate(1995, 5, 20)));
        QVERIFY(card.bday().parameters.altid.isEmpty());
        QCOMPARE(std::get<QDate>(card.bday().value), QDate(1995, 5, 20));

        // Given a property instead of a bare value, the setter takes the parameters along with it.
        VCard4::NameProperty name;
        name.value.surname = QStringList { QStringLiteral("Doe") };
        name.parameters.altid = QStringLiteral("1");
        card.setName(name);
        // The add functions return a reference to the entry just appended, so its parameters can
        // be set in place.
        card.addNickName({ QStringLiteral("jo"), QStringLiteral("jd") }).parameters.pref = 2;
        card.addUrl(QUrl(QStringLiteral("https://example.org/")));
        card.setEmails({ textWithPref(QStringLiteral("jo@example.org"), 1) });

        // Properties come out in the writer's order, so the name leads and the photo set first
        // comes last.
        QCOMPARE(writtenCard(card),
            expectedCard(QStringLiteral(
                "<n><surname>Doe</surname><parameters><altid>1</altid></parameters></n>"
                "<nickname><parameters><pref>2</pref></parameters><text>jo</text><text>jd</text></nickname>"
                "<email><parameters><pref>1</pref></parameters><text>jo@example.org</text></email>"
                "<url><uri>https://example.org/</uri></url><bday><date>1995-05-20</date></bday>"
                "<photo><uri>https://example.org/c.png</uri></photo>")));
    }

    // Each number is the preference of one entry, and the second column is the index of the entry
    // that must be picked, or -1 for none. Values below 1 count as unstated and rank behind any
    // stated one.
    void preferredOfRanksStatedPreferencesFirst_data()
    {
        QTest::addColumn<QList<int>>("prefs");
        QTest::addColumn<int>("chosen");

        QTest::newRow("empty list") << QList<int>() << -1;
        QTest::newRow("stated before unstated") << QList<int> { 1, 0 } << 0;
        QTest::newRow("stated after unstated") << QList<int> { 0, 1 } << 1;
        QTest::newRow("none stated takes the first") << QList<int> { 0, 0 } << 0;
        // Index 1 holds 0, which is unstated and so not the smallest. Of the stated 3, 2 and 5,
        // the 2 at index 2 wins.
        QTest::newRow("smallest wins") << QList<int> { 3, 0, 2, 5 } << 2;
        // Indexes 2 and 3 both state 1, and the earlier one is kept.
        QTest::newRow("earliest of equal") << QList<int> { 0, 2, 1, 1 } << 2;
        QTest::newRow("negative counts as unstated") << QList<int> { -1, 7 } << 1;
    }

    void preferredOfRanksStatedPreferencesFirst()
    {
        QFETCH(QList<int>, prefs);
        QFETCH(int, chosen);

        VCard4::TextProperties list;
        // Each entry's value is its own index, so the comparison below can tell which one was
        // picked even when preferences are equal.
        for (int i = 0; i < prefs.size(); ++i)
            list.append(textWithPref(QString::number(i), prefs[i]));
        const VCard4::TextProperty best = preferredOf(list);
        // For an empty list the result is a default-constructed property, with a null value and no
        // parameters.
        if (chosen < 0) {
            QVERIFY(best.value.isNull());
            QVERIFY(best.parameters.isEmpty());
        } else {
            QCOMPARE(best.value, QString::number(chosen));
            QCOMPARE(best.parameters.pref, prefs[chosen]);
        }
    }

    // Photos and preferences are parallel lists, matched by index. References take no part in the
    // choice, since there are no bytes to return for them.
    void preferredPhotoDataSkipsReferences_data()
    {
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<QList<int>>("prefs");
        QTest::addColumn<QByteArray>("data");

        const QString a = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("A").toBase64());
        const QString b = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("B").toBase64());
        const QString ref = QStringLiteral("https://example.org/p.png");
        QTest::newRow("none") << QStringList() << QList<int>() << QByteArray();
        QTest::newRow("only a reference") << QStringList { ref } << QList<int> { 1 } << QByteArray();
        // The reference states preference 1 and would win a plain ranking. It is skipped, and the
        // unstated inline photo gives its bytes.
        QTest::newRow("reference preferred over data")
            << QStringList { ref, a } << QList<int> { 1, 0 } << QByteArray("A");
        QTest::newRow("stated preference wins") << QStringList { a, b } << QList<int> { 0, 1 } << QByteArray("B");
        QTest::newRow("first on a tie") << QStringList { a, b } << QList<int> { 2, 2 } << QByteArray("A");
    }

    void preferredPhotoDataSkipsReferences()
    {
        QFETCH(QStringList, photos);
        QFETCH(QList<int>, prefs);
        QFETCH(QByteArray, data);

        VCard4::UriOrDataProperties list;
        for (int i = 0; i < photos.size(); ++i) {
            VCard4::UriOrDataProperty p;
            p.value = VCard4::UriOrData(photos[i]);
            p.parameters.pref = prefs[i];
            list.append(p);
        }
        // The result is the bytes themselves, so an empty array stands both for no photo and for
        // references only.
        QCOMPARE(preferredPhotoData(list), data);
    }

    // Rows from a vcard-temp card give the vCard 4 card and the vcard-temp card it converts
    // back to; rows without one start from the vCard 4 card.
    void convertsBetweenTheForms_data()
    {
        // The v4 column is the expected result in rows from fromTemp but the input in rows from
        // fromV4. The last column is often poorer than the source, because the way back to
        // vcard-temp carries fewer fields.
        QTest::addColumn<ConversionSource>("source");
        QTest::addColumn<QString>("v4");
        QTest::addColumn<QString>("back");

        const auto fromTemp = [](const char *name, const QString &temp, const QString &v4, const QString &back) {
            QTest::newRow(name) << ConversionSource { tempCard(temp) } << v4 << back;
        };
        const auto fromV4 = [](const char *name, const QString &v4, const QString &back) {
            QTest::newRow(name) << ConversionSource() << v4 << back;
        };

        fromTemp("empty card", "", "", "");
        // All five name parts go to vCard 4, but the prefix and suffix do not return.
        fromTemp("names",
            "<FN>Jo Doe</FN><N><FAMILY>Doe</FAMILY><GIVEN>Jo</GIVEN><MIDDLE>Q</MIDDLE>"
            "<PREFIX>Dr.</PREFIX><SUFFIX>Jr.</SUFFIX></N>",
            "<fn><text>Jo Doe</text></fn><n><surname>Doe</surname><given>Jo</given><additional>Q</additional>"
            "<prefix>Dr.</prefix><suffix>Jr.</suffix></n>",
            "<FN>Jo Doe</FN><N><FAMILY>Doe</FAMILY><GIVEN>Jo</GIVEN><MIDDLE>Q</MIDDLE></N>");
        // The PREF flag turns into a preference of 1, not into a type. On the way back HOME is the
        // only flag that remains.
        fromTemp("phone with home, cell and preferred", "<TEL><HOME/><CELL/><PREF/><NUMBER>555</NUMBER></TEL>",
            "<tel><parameters><pref>1</pref><type><text>home</text><text>cell</text></type></parameters>"
            "<text>555</text></tel>",
            "<TEL><HOME/><NUMBER>555</NUMBER></TEL>");
        // The flags are given in reverse to show that the types come out in a fixed order. Of the
        // twelve, only HOME and VOICE come back.
        fromTemp("every phone flag in order",
            "<TEL><PCS/><ISDN/><MODEM/><BBS/><VIDEO/><CELL/><MSG/><PAGER/><FAX/><VOICE/><WORK/><HOME/>"
            "<NUMBER>1</NUMBER></TEL>",
            "<tel><parameters><type><text>home</text><text>work</text><text>voice</text><text>fax</text>"
            "<text>pager</text><text>msg</text><text>cell</text><text>video</text><text>bbs</text>"
            "<text>modem</text><text>isdn</text><text>pcs</text></type></parameters><text>1</text></tel>",
            "<TEL><HOME/><VOICE/><NUMBER>1</NUMBER></TEL>");
        // Both phones reach vCard 4, but one goes back. The second states preference 1 and beats
        // the first, which states none.
        fromTemp("preferred phone wins over an earlier one",
            "<TEL><VOICE/><NUMBER>1</NUMBER></TEL><TEL><HOME/><PREF/><NUMBER>2</NUMBER></TEL>",
            "<tel><parameters><type><text>voice</text></type></parameters><text>1</text></tel>"
            "<tel><parameters><pref>1</pref><type><text>home</text></type></parameters><text>2</text></tel>",
            "<TEL><HOME/><NUMBER>2</NUMBER></TEL>");
        // E-mail keeps more than phones do: one address goes back, with its PREF flag and all four
        // type flags.
        fromTemp("e-mails keep their flags and the preferred one",
            "<EMAIL><USERID>plain@example.org</USERID></EMAIL>"
            "<EMAIL><X400/><INTERNET/><WORK/><HOME/><PREF/><USERID>jo@example.org</USERID></EMAIL>",
            "<email><text>plain@example.org</text></email><email><parameters><pref>1</pref><type><text>home</text>"
            "<text>work</text><text>internet</text><text>x400</text></type></parameters>"
            "<text>jo@example.org</text></email>",
            "<EMAIL><PREF/><HOME/><WORK/><INTERNET/><X400/><USERID>jo@example.org</USERID></EMAIL>");
        // vCard 4 gets one org property for the name and one for each unit with text; the empty
        // unit is skipped. On the way back position decides: the first is the name and the rest
        // are units.
        fromTemp("organisation with units",
            "<ORG><ORGNAME>Kivora</ORGNAME><ORGUNIT>Dev</ORGUNIT><ORGUNIT/>"
            "<ORGUNIT>Chat</ORGUNIT></ORG>",
            "<org><text>Kivora</text></org><org><text>Dev</text></org><org><text>Chat</text></org>",
            "<ORG><ORGNAME>Kivora</ORGNAME><ORGUNIT>Dev</ORGUNIT><ORGUNIT>Chat</ORGUNIT></ORG>");
        // Units depend on a name. As the first org property turns into the name on the way back, a
        // lone unit would return as one, so nothing is carried.
        fromTemp("units without an organisation name", "<ORG><ORGUNIT>Dev</ORGUNIT></ORG>", "", "");
        // The text is not split at the comma, so it stays a single nickname and returns unchanged.
        fromTemp("nickname with commas", "<NICKNAME>jo, jd</NICKNAME>", "<nickname><text>jo, jd</text></nickname>",
            "<NICKNAME>jo, jd</NICKNAME>");
        // Text that reads as a date is stored as one; anything else, as in the next row, is kept
        // as text, so both return as they were.
        fromTemp("birthday as a date", "<BDAY>1995-05-20</BDAY>", "<bday><date>1995-05-20</date></bday>",
            "<BDAY>1995-05-20</BDAY>");
        fromTemp("birthday as text", "<BDAY>20 May</BDAY>", "<bday><text>20 May</text></bday>", "<BDAY>20 May</BDAY>");
        // An address with flags but no part, the second one here, is dropped. All others go both
        // ways, not only the preferred one, though WORK, DOM and PREF are lost on the way back
        // while HOME stays.
        fromTemp("addresses with a part",
            "<ADR><WORK/><DOM/><PREF/><CTRY>DE</CTRY></ADR><ADR><HOME/></ADR>"
            "<ADR><HOME/><POBOX>1</POBOX><EXTADR>2</EXTADR><STREET>3</STREET>"
            "<LOCALITY>4</LOCALITY><REGION>5</REGION><PCODE>6</PCODE></ADR>",
            "<adr><country>DE</country><parameters><pref>1</pref><type><text>work</text><text>dom</text></type>"
            "</parameters></adr><adr><pobox>1</pobox><ext>2</ext><street>3</street><locality>4</locality>"
            "<region>5</region><code>6</code><parameters><type><text>home</text></type></parameters></adr>",
            "<ADR><CTRY>DE</CTRY></ADR><ADR><HOME/><POBOX>1</POBOX><EXTADR>2</EXTADR><STREET>3</STREET>"
            "<LOCALITY>4</LOCALITY><REGION>5</REGION><PCODE>6</PCODE></ADR>");
        // Both become notes, the description second. Neither states a preference, so the first
        // returns as NOTE, and nothing goes back to DESC.
        fromTemp("note and description", "<NOTE>note</NOTE><DESC>description</DESC>",
            "<note><text>note</text></note><note><text>description</text></note>", "<NOTE>note</NOTE>");
        // The address is copied as it stands, without a scheme put in front.
        fromTemp("jid without a scheme", "<JABBERID>jo@example.org</JABBERID>",
            "<impp><uri>jo@example.org</uri></impp>", "");
        fromTemp("geo with both parts", "<GEO><LAT>52.5</LAT><LON>13.4</LON></GEO>",
            "<geo><uri>geo:52.5,13.4</uri></geo>", "");
        // A position needs both numbers, so a lone latitude gives no geo property.
        fromTemp("geo with only a latitude", "<GEO><LAT>52.5</LAT></GEO>", "", "");
        // The title, role and URL go both ways. The others in this row reach vCard 4 but do not
        // return.
        fromTemp("the other carried fields",
            "<TITLE>Boss</TITLE><ROLE>Lead</ROLE><URL>https://example.org/jo</URL><CATEGORIES><KEYWORD>a</KEYWORD>"
            "<KEYWORD>b</KEYWORD></CATEGORIES><TZ>Europe/Berlin</TZ><PRODID>Kivora</PRODID>"
            "<REV>2024-03-01T12:30:45Z</REV><UID>urn:uuid:1</UID><LOGO><EXTVAL>https://example.org/l.png"
            "</EXTVAL></LOGO><SOUND><EXTVAL>https://example.org/s.ogg</EXTVAL></SOUND>",
            "<title><text>Boss</text></title><role><text>Lead</text></role><url><uri>https://example.org/jo</uri>"
            "</url><categories><text>a</text><text>b</text></categories><logo><uri>https://example.org/l.png"
            "</uri></logo><tz><text>Europe/Berlin</text></tz><sound><uri>https://example.org/s.ogg</uri></sound>"
            "<rev><timestamp>2024-03-01T12:30:45Z</timestamp></rev><prodid><text>Kivora</text></prodid>"
            "<uid><uri>urn:uuid:1</uri></uid>",
            "<TITLE>Boss</TITLE><ROLE>Lead</ROLE><URL>https://example.org/jo</URL>");
        // The sound belongs here because it has only a phonetic spelling, with neither bytes nor
        // an address to turn into a uri.
        fromTemp("fields that are not carried",
            "<VERSION>3.0</VERSION><LABEL><LINE>a</LINE></LABEL><MAILER>m</MAILER><AGENT><EXTVAL>x</EXTVAL>"
            "</AGENT><SORT-STRING>s</SORT-STRING><CLASS><PRIVATE/></CLASS><KEY><CRED>k</CRED></KEY>"
            "<SOUND><PHONETIC>jo</PHONETIC></SOUND>",
            "", "");

        // Built with setters, so the card certainly holds a phone and an e-mail that have a flag
        // but no number or address. Such entries are left out of the vCard 4 card.
        VCard noValues = VCard::createEmpty();
        VCard::Phone phone;
        phone.cell = true;
        noValues.setPhones({ phone });
        VCard::Email mail;
        mail.home = true;
        noValues.setEmails({ mail });
        QTest::newRow("phone and e-mail without a value") << ConversionSource { noValues } << ""
                                                          << "";

        // The length is passed because these samples contain zero bytes; without it QByteArray
        // would stop at the first one. It has to be adjusted whenever the bytes change.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
        const QByteArray gif("GIF89a\x01\0\x01\0", 10);
        const QByteArray webp("RIFF\x1a\0\0\0WEBPVP8 ", 16);
        const QByteArray other("Kivora");
        // Every row claims image/jpeg, but the media type expected is the one the bytes show. The
        // claimed type is ignored, and none is written on the way back.
        const auto photoRow = [&](const char *name, const QByteArray &bytes, const char *type) {
            fromTemp(name,
                QStringLiteral("<PHOTO><TYPE>image/jpeg</TYPE><BINVAL>%1</BINVAL></PHOTO>").arg(base64(bytes)),
                QStringLiteral("<photo><uri>data:%1;base64,%2</uri></photo>").arg(QLatin1String(type), base64(bytes)),
                QStringLiteral("<PHOTO><BINVAL>%1</BINVAL></PHOTO>").arg(base64(bytes)));
        };
        photoRow("png photo", png, "image/png");
        photoRow("jpeg photo", jpeg, "image/jpeg");
        photoRow("gif photo", gif, "image/gif");
        photoRow("webp photo", webp, "image/webp");
        // Bytes with no known signature still get a media type, since a value without one would be
        // written as an empty uri.
        photoRow("photo of unknown bytes", other, "application/octet-stream");
        fromTemp("png logo", QStringLiteral("<LOGO><BINVAL>%1</BINVAL></LOGO>").arg(base64(png)),
            QStringLiteral("<logo><uri>data:image/png;base64,%1</uri></logo>").arg(base64(png)), "");
        // A data URI in EXTVAL is taken as inline data, with the type it names, so it returns as
        // BINVAL and not as a reference.
        fromTemp("photo given as a data uri", "<PHOTO><EXTVAL>data:image/gif;base64,R0lGODlh</EXTVAL></PHOTO>",
            "<photo><uri>data:image/gif;base64,R0lGODlh</uri></photo>", "<PHOTO><BINVAL>R0lGODlh</BINVAL></PHOTO>");

        const auto soundRow = [&](const char *name, const QByteArray &bytes, const char *type) {
            fromTemp(name, QStringLiteral("<SOUND><BINVAL>%1</BINVAL></SOUND>").arg(base64(bytes)),
                QStringLiteral("<sound><uri>data:%1;base64,%2</uri></sound>").arg(QLatin1String(type), base64(bytes)),
                "");
        };
        soundRow("ogg sound", QByteArray("OggS\0\x02", 6), "audio/ogg");
        // WAV and WebP both begin with RIFF and a length, so those bytes alone do not settle the
        // type; the name at offset 8, WAVE or WEBP, does.
        soundRow("wav sound", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), "audio/wav");
        soundRow("flac sound", QByteArray("fLaC\0\0\0\x22", 8), "audio/flac");
        soundRow("mpeg sound with a tag", QByteArray("ID3\x04\0\0", 6), "audio/mpeg");
        soundRow("mpeg sound frame", QByteArray("\xff\xfb\x90\x64", 4), "audio/mpeg");
        // This and the row above both start with eleven set bits, so the sync pattern alone cannot
        // tell them apart. The two layer bits do: 0xfb & 0x06 is 2, an MPEG audio layer, while
        // 0xf1 & 0x06 is 0.
        soundRow("aac frame is not mpeg audio", QByteArray("\xff\xf1\x50\x80", 4), "application/octet-stream");
        soundRow("sound of unknown bytes", other, "application/octet-stream");

        // PREF appears because the chosen address states a preference, not because it was chosen.
        fromV4("stated preference wins over an earlier e-mail",
            "<email><text>first@example.org</text></email>"
            "<email><parameters><pref>1</pref></parameters><text>second@example.org</text></email>",
            "<EMAIL><PREF/><USERID>second@example.org</USERID></EMAIL>");
        fromV4("first of two e-mails keeps its preference",
            "<email><parameters><pref>1</pref></parameters><text>first@example.org</text></email>"
            "<email><text>second@example.org</text></email>",
            "<EMAIL><PREF/><USERID>first@example.org</USERID></EMAIL>");
        // HOME in capitals is not recognised as the type home, and x-other has no flag, so only
        // WORK is set.
        fromV4("e-mail type words match exactly",
            "<email><parameters><type><text>HOME</text><text>work</text><text>x-other</text></type></parameters>"
            "<text>jo@example.org</text></email>",
            "<EMAIL><WORK/><USERID>jo@example.org</USERID></EMAIL>");
        // Each field ranks its own entries. The full names state nothing, 2 and 1, so C wins; t2
        // wins with 3 as the only stated title; the notes state nothing, so the first is used. Of
        // the two texts in the one nickname, only the first goes over.
        fromV4("preferred of each single field",
            "<fn><text>A</text></fn><fn><parameters><pref>2</pref></parameters><text>B</text></fn>"
            "<fn><parameters><pref>1</pref></parameters><text>C</text></fn>"
            "<nickname><text>n1</text><text>n2</text></nickname>"
            "<url><uri>https://example.org/a</uri></url><url><parameters><pref>1</pref></parameters>"
            "<uri>https://example.org/b</uri></url>"
            "<title><text>t1</text></title><title><parameters><pref>3</pref></parameters><text>t2</text></title>"
            "<role><parameters><pref>1</pref></parameters><text>r1</text></role><role><text>r2</text></role>"
            "<note><text>n1</text></note><note><text>n2</text></note>",
            "<FN>C</FN><NICKNAME>n1</NICKNAME><URL>https://example.org/b</URL><TITLE>t2</TITLE><ROLE>r1</ROLE>"
            "<NOTE>n1</NOTE>");
        // The date is taken as given in UTC, with no shift to local time: one hour east of
        // Greenwich it would already be 21 May.
        fromV4("birthday as date and time gives its date", "<bday><date-time>1995-05-20T23:30:00Z</date-time></bday>",
            "<BDAY>1995-05-20</BDAY>");
        fromV4("birthday as a time", "<bday><time>10:30:00</time></bday>", "<BDAY>10:30:00</BDAY>");
        // Only the number goes over; the scheme is cut off.
        fromV4("phone given as a tel uri", "<tel><uri>tel:+49-30-1234</uri></tel>",
            "<TEL><NUMBER>+49-30-1234</NUMBER></TEL>");
        // vcard-temp gets the inline bytes even though the reference comes first. The next row
        // shows that a stated preference does not help the reference either, the same rule as in
        // preferredPhotoData.
        fromV4("photo by reference before inline data",
            QStringLiteral("<photo><uri>https://example.org/p.png</uri></photo>"
                           "<photo><uri>data:image/png;base64,%1</uri></photo>")
                .arg(base64(png)),
            QStringLiteral("<PHOTO><BINVAL>%1</BINVAL></PHOTO>").arg(base64(png)));
        fromV4("photo by reference after inline data",
            QStringLiteral("<photo><uri>data:image/png;base64,%1</uri></photo>"
                           "<photo><parameters><pref>1</pref></parameters><uri>https://example.org/p.png</uri>"
                           "</photo>")
                .arg(base64(png)),
            QStringLiteral("<PHOTO><BINVAL>%1</BINVAL></PHOTO>").arg(base64(png)));
        fromV4("no photo", "<fn><text>Jo</text></fn>", "<FN>Jo</FN>");
        // A component with several values gives its first, so 3b is lost. The empty adr becomes an
        // empty ADR here, while the opposite direction drops an address without any part.
        fromV4("address with every component and several entries",
            "<adr><pobox>1</pobox><ext>2</ext><street>3</street><street>3b</street><locality>4</locality>"
            "<region>5</region><code>6</code><country>7</country><parameters><type><text>home</text>"
            "<text>work</text></type><pref>1</pref></parameters></adr><adr/>",
            "<ADR><HOME/><POBOX>1</POBOX><EXTADR>2</EXTADR><STREET>3</STREET><LOCALITY>4</LOCALITY>"
            "<REGION>5</REGION><PCODE>6</PCODE><CTRY>7</CTRY></ADR><ADR/>");
        // Entries keep their position. The empty first one stands for an organisation without a
        // name, so Dev remains a unit, and the empty last one becomes an empty unit.
        fromV4("organisation with empty entries", "<org/><org><text>Dev</text></org><org/>",
            "<ORG><ORGUNIT>Dev</ORGUNIT><ORGUNIT/></ORG>");
        // The card is far from empty, yet the result is an empty vcard-temp card. The name is part
        // of the row because the prefix and suffix are the two name parts that are not carried
        // back.
        fromV4("what vcard-temp has no room for",
            "<n><prefix>Dr.</prefix><suffix>Jr.</suffix></n><categories><text>a</text></categories>"
            "<impp><uri>xmpp:jo@example.org</uri></impp><geo><uri>geo:1,2</uri></geo><tz><text>UTC</text></tz>"
            "<logo><uri>data:image/png;base64,AAAA</uri></logo><sound><uri>data:audio/ogg;base64,AAAA</uri>"
            "</sound><uid><text>1</text></uid><rev><timestamp>2020-01-01T00:00:00Z</timestamp></rev>"
            "<prodid><text>p</text></prodid><kind><text>individual</text></kind><gender><sex>F</sex></gender>"
            "<anniversary><date>2000-01-01</date></anniversary><lang><language-tag>de</language-tag></lang>"
            "<key><text>k</text></key><related><text>r</text></related><member><uri>urn:m</uri></member>"
            "<source><uri>https://example.org/s</uri></source><fburl><uri>https://example.org/f</uri></fburl>"
            "<caladruri><uri>mailto:c@example.org</uri></caladruri><caluri><uri>https://example.org/c</uri>"
            "</caluri><clientpidmap><sourceid>1</sourceid><uri>urn:c</uri></clientpidmap>",
            "");
    }

    // Rows with a source card run both conversions in turn; the others start at the second one.
    // Both paths meet at toVCard(), whose result is compared with the last column.
    void convertsBetweenTheForms()
    {
        QFETCH(ConversionSource, source);
        QFETCH(QString, v4);
        QFETCH(QString, back);
        const VCard temp = source.card;

        VCard4 card;
        if (temp.isNull()) {
            card = readCard(v4);
        } else {
            // The source is written out before and after. Converting must only read it, and a
            // change made by accident would show as a difference.
            const QString tempBefore = writtenTemp(temp);
            card = VCard4::fromVCard(temp);
            QVERIFY(!card.isNull());
            QCOMPARE(writtenCard(card), expectedCard(v4));
            // A card whose fields were all left out has to report itself as empty, not just write
            // nothing.
            QCOMPARE(card.isEmpty(), v4.isEmpty());
            QCOMPARE(writtenTemp(temp), tempBefore);
        }
        // The same guard for the other direction: toVCard() must leave the vCard 4 card as it was.
        const QString cardBefore = writtenCard(card);
        const VCard converted = card.toVCard();
        QVERIFY(!converted.isNull());
        // The expected text is parsed and written like the result, so both have passed through the
        // same vcard-temp code before they are compared.
        QCOMPARE(writtenTemp(converted), writtenTemp(tempCard(back)));
        QCOMPARE(writtenCard(card), cardBefore);
    }

    // The conversion rows compare base64 text. This checks the bytes that the getters hand out,
    // and that the photo returns as data with no uri beside it.
    void convertedBackBinaryValuesAreTheBytes()
    {
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        VCard temp = VCard::createEmpty();
        temp.setPhoto(png);
        const VCard4 card = VCard4::fromVCard(temp);
        QCOMPARE(card.photo().value(0).value.data, png);
        QCOMPARE(card.photo().value(0).value.mediaType, QStringLiteral("image/png"));
        QCOMPARE(card.toVCard().photo(), png);
        QVERIFY(card.toVCard().photoUri().isEmpty());
    }

    void savesAndReadsTheFileForm()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("card.xml"));

        // The note contains characters outside ASCII, so a wrong encoding on either side would
        // show when it is read back.
        VCard4 card = readCard(QStringLiteral("<fn><text>Jo Kivora</text></fn><note><text>äöü ✓</text></note>"));
        QVERIFY(card.saveToFile(path));
        const QByteArray text = readFile(path);
        // The declaration is compared to the letter, including its single quotes and line break.
        // On failure QVERIFY2 prints the file.
        QVERIFY2(text.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n"), text.constData());
        // Four spaces per level: the card sits one level below the root and its properties two,
        // which also shows that the file wraps the card in an outer element.
        QVERIFY2(text.contains("\n    <vcard") && text.contains("\n        <fn>"), text.constData());

        const VCard4 back = VCard4::fromFile(path);
        QVERIFY(!back.isNull());
        QCOMPARE(writtenCard(back), writtenCard(card));
        QCOMPARE(back.notes().value(0).value, QStringLiteral("äöü ✓"));

        // fromDevice reads from a device the caller has already opened, and gives the same card as
        // reading by path.
        QFile device(path);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(writtenCard(VCard4::fromDevice(&device)), writtenCard(card));

        // An empty card is saved, over the earlier file, and comes back as empty and not null. A
        // null card is refused instead; see nullCardLeavesTheFile.
        const VCard4 empty = readCard(QString());
        QVERIFY(empty.saveToFile(path));
        const VCard4 emptyBack = VCard4::fromFile(path);
        QVERIFY(!emptyBack.isNull());
        QVERIFY(emptyBack.isEmpty());

        // The directory does not exist and is not created for the caller; the save reports
        // failure.
        QVERIFY(!card.saveToFile(dir.filePath(QStringLiteral("missing/card.xml"))));
    }

    // With no record there is nothing to save. The call has to fail before it touches the target:
    // existing content stays, and no new file appears.
    void nullCardLeavesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("card.xml"));
        QVERIFY(writeFile(path, "previous"));
        QVERIFY(!VCard4().saveToFile(path));
        QCOMPARE(readFile(path), QByteArray("previous"));
        QVERIFY(!VCard4().saveToFile(dir.filePath(QStringLiteral("new.xml"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.xml"))));
    }

#ifdef Q_OS_UNIX
    void failedWriteLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("card.xml"));
        QVERIFY(readCard(QStringLiteral("<fn><text>Old</text></fn>")).saveToFile(path));
        const QByteArray before = readFile(path);

        VCard4 big = readCard(QStringLiteral("<fn><text>New</text></fn>"));
        // 256 KiB of data become 349528 characters of base64, far beyond the 16 KiB allowed below,
        // so the write is bound to hit the limit.
        big.setPhoto(VCard4::UriOrData(QByteArray(256 * 1024, 'k'), QStringLiteral("image/png")));

        // A file size limit makes the write fail part-way, as a full disk would.
        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // Only the soft limit is lowered. A process may raise it again up to the hard limit
        // without special rights, which the restore below relies on.
        limited.rlim_cur = 16 * 1024;
        // By default the signal sent on exceeding the limit ends the process. Ignored, the write
        // returns an error instead, and saveToFile has to deal with it.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The result is only stored here. QVERIFY leaves the function on failure, so checking it
        // before the limit and the signal handler are restored would leave both in force for the
        // tests that follow.
        const bool saved16k = big.saveToFile(path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!saved16k);
        // The old card must be there byte for byte, so the new content cannot have been written
        // straight over it.
        QCOMPARE(readFile(path), before);
        // What was written before the failure must not stay behind as a second file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("card.xml") });
    }
#endif

    // The rows separate files that give no card at all, hence a null one, from files that hold a
    // card with nothing readable in it.
    void readsCardFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("fullName");

        // A file needs a vcards root around the card; a bare vcard element is not taken.
        QTest::newRow("root is vcard") << QByteArray("<vcard xmlns='urn:ietf:params:xml:ns:vcard-4.0'>"
                                                     "<fn><text>A</text></fn></vcard>")
                                       << true << "";
        QTest::newRow("vcards without namespace") << QByteArray("<vcards><vcard/></vcards>") << true << "";
        QTest::newRow("not well-formed") << QByteArray("<vcards xmlns='urn:ietf:params:xml:ns:vcard-4.0'><vcard>")
                                         << true << "";
        QTest::newRow("no vcard child") << QByteArray("<vcards xmlns='urn:ietf:params:xml:ns:vcard-4.0'/>") << true
                                        << "";
        QTest::newRow("empty file") << QByteArray() << true << "";
        // The child is found by its name, so the card is not null. Its foreign namespace then
        // keeps its contents from being read, as with an element passed in directly.
        QTest::newRow("vcard child in another namespace")
            << QByteArray("<vcards xmlns='urn:ietf:params:xml:ns:vcard-4.0'><vcard xmlns='vcard-temp'>"
                          "<fn><text>A</text></fn></vcard></vcards>")
            << false << "";
        // Prefixes make no difference: the namespace and the local name are what count.
        QTest::newRow("prefixed names") << QByteArray("<v:vcards xmlns:v='urn:ietf:params:xml:ns:vcard-4.0'><v:vcard>"
                                                      "<v:fn><v:text>A</v:text></v:fn></v:vcard></v:vcards>")
                                        << false << "A";
    }

    void readsCardFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, null);
        QFETCH(QString, fullName);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("card.xml"));
        QVERIFY(writeFile(path, content));
        const VCard4 card = VCard4::fromFile(path);
        QCOMPARE(card.isNull(), null);
        // For a card without a full name value(0) gives a default property, whose null string
        // compares equal to the empty one in the row.
        QCOMPARE(card.fullName().value(0).value, fullName);
        // Holds because a full name is the only property these rows contain, so a card is empty
        // exactly when no name was read.
        QCOMPARE(card.isEmpty(), fullName.isEmpty());
    }
};

KIVORA_TEST(VCard4Test)

#include "tst_vcard4.moc"
