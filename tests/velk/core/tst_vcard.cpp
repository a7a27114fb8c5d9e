/*
 * Checks how a VCard turns vcard-temp XML into fields and fields back into XML, and what it
 * refuses on the way. Most tests run a loop: markup or setters make a card, toXml writes it,
 * overTheWire carries it, and the result is compared as a canonical string or read back into a
 * second card. Expected markup goes through the same canonicalXml call, so literals need not match
 * the serialiser's style. The slots share no state beyond constant fixtures, so they can run in
 * any order. Table-driven slots take their rows from the slot of the same name ending in _data.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "vcard.h"
#include "xmlhelpers.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <functional>
#include <tuple>

using namespace XMPP;

// Lets test rows hold a VCard by value in a column and fetch it again. The macro specialises a Qt
// template, so it has to stay outside every namespace and needs the qualified type name.
Q_DECLARE_METATYPE(XMPP::VCard)

namespace {

// Used where a card element is built through the DOM. wrap() spells the same namespace out in its
// literal, so the two have to be changed together.
const QString vcardNS = QStringLiteral("vcard-temp");

// A 1x1 PNG image.
const QByteArray pngBase64 = QByteArrayLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The inner text is inserted as it is, so it must already be well-formed markup. Anything with
// special characters has to be escaped by the caller.
QString wrap(const QString &inner)
{
    return QStringLiteral("<vCard xmlns='vcard-temp'>") + inner + QStringLiteral("</vCard>");
}

// The document is local and gone once the card is returned, so the tests look at a card that has
// outlived its XML.
VCard read(const QString &xml)
{
    QDomDocument doc;
    return VCard::fromXml(parseXml(doc, xml));
}

// Expected markup is parsed and put through canonicalXml just as written() does with real output.
// Comparing the raw literal would fail on mere form, such as single quotes around the namespace.
QString canonical(const QString &xml)
{
    QDomDocument doc;
    return canonicalXml(parseXml(doc, xml));
}

// The card as it goes out on the stream, read back and made comparable.
QString written(const VCard &card)
{
    // One document is for the tree toXml builds, the other is handed to overTheWire. Both stay
    // alive until canonicalXml has returned its string.
    QDomDocument doc;
    QDomDocument wire;
    return canonicalXml(overTheWire(wire, card.toXml(&doc)));
}

// The same trip as written(), but it ends in a card instead of a string, for tests that compare
// field values.
VCard throughTheWire(const VCard &card)
{
    QDomDocument doc;
    QDomDocument wire;
    return VCard::fromXml(overTheWire(wire, card.toXml(&doc)));
}

// Must agree with fullCardXml field by field: a value changed here has to be changed there too.
// The values also pick the branches of the writer, for example photo by bytes but logo by address.
VCard fullCard()
{
    VCard c = VCard::createEmpty();
    c.setVersion(QStringLiteral("2.0"));
    c.setFullName(QStringLiteral("Kivora Tester"));
    c.setFamilyName(QStringLiteral("Tester"));
    c.setGivenName(QStringLiteral("Kivora"));
    c.setMiddleName(QStringLiteral("Q"));
    c.setNamePrefix(QStringLiteral("Dr."));
    c.setNameSuffix(QStringLiteral("Jr."));
    c.setNickName(QStringLiteral("kt"));
    c.setPhoto(QByteArray::fromBase64(pngBase64));
    c.setBirthday(QStringLiteral("1995-05-20"));

    VCard::Address home;
    // Flags are split over the two addresses so that every address flag gets written once, and
    // home and work can be told apart by their content.
    home.home = home.postal = home.preferred = true;
    home.poBox = QStringLiteral("PO 7");
    home.extendedAddress = QStringLiteral("Flat 2");
    home.street = QStringLiteral("1 Example Road");
    home.locality = QStringLiteral("Exampleton");
    home.region = QStringLiteral("North");
    home.postalCode = QStringLiteral("12345");
    home.country = QStringLiteral("Exampleland");
    VCard::Address work;
    work.work = work.parcel = work.domestic = work.international = true;
    work.street = QStringLiteral("2 Work Lane");
    c.setAddresses({ home, work });

    VCard::Label label;
    label.home = label.international = true;
    // The empty middle line is deliberate: it has to be written as an empty LINE and come back as
    // an entry, so the list keeps its length of three.
    label.lines = QStringList { QStringLiteral("1 Example Road"), QString(), QStringLiteral("Exampleton") };
    c.setLabels({ label });

    VCard::Phone homePhone;
    homePhone.home = homePhone.voice = true;
    homePhone.number = QStringLiteral("+1 555 0100");
    VCard::Phone workPhone;
    // Together with homePhone this sets every flag that the expected TEL elements contain. The
    // differing numbers keep the reader from merging the two phones into one.
    workPhone.work = workPhone.fax = workPhone.pager = workPhone.messaging = workPhone.cell = workPhone.video = true;
    workPhone.bbs = workPhone.modem = workPhone.isdn = workPhone.pcs = workPhone.preferred = true;
    workPhone.number = QStringLiteral("+1 555 0199");
    c.setPhones({ homePhone, workPhone });

    VCard::Email mail;
    mail.internet = mail.preferred = true;
    mail.userId = QStringLiteral("tester@example.org");
    // Has no preferred or internet flag, so the two e-mails cover different halves of the flag
    // set, and different addresses keep them from being merged on reading.
    VCard::Email other;
    other.home = other.work = other.x400 = true;
    other.userId = QStringLiteral("other@example.org");
    c.setEmails({ mail, other });

    c.setJabberId(QStringLiteral("tester@example.org"));
    c.setMailer(QStringLiteral("Kivora"));
    c.setTimeZone(QStringLiteral("+01:00"));
    c.setGeo({ QStringLiteral("59.91"), QStringLiteral("10.75") });
    c.setTitle(QStringLiteral("Tester"));
    c.setRole(QStringLiteral("QA"));
    c.setLogoUri(QStringLiteral("https://example.org/logo.png"));

    // Filled completely before setAgent, because the card keeps the agent as it is at that moment
    // and later changes to this variable would not reach it.
    VCard assistant = VCard::createEmpty();
    assistant.setFullName(QStringLiteral("Kivora Assistant"));
    assistant.setJabberId(QStringLiteral("assistant@example.org"));
    c.setAgent(assistant);

    c.setOrg({ QStringLiteral("Kivora Project"), { QStringLiteral("Desktop"), QStringLiteral("Protocol") } });
    c.setCategories({ QStringLiteral("friends"), QStringLiteral("work") });
    // The line feed inside the note has to survive writing and parsing unchanged.
    c.setNote(QStringLiteral("Line one\nline two"));
    c.setProductId(QStringLiteral("-//Kivora//EN"));
    c.setRevision(QStringLiteral("2024-01-01T00:00:00Z"));
    c.setSortString(QStringLiteral("Tester"));
    c.setSound(QByteArrayLiteral("Kivora chime"));
    c.setUid(QStringLiteral("urn:uuid:kivora-1"));
    c.setUrl(QStringLiteral("https://example.org/"));
    c.setDescription(QStringLiteral("Test card"));
    c.setPrivacyClass(VCard::ClassConfidential);
    // Plain printable text, so the key is expected as CRED with type text/plain and not as Base64.
    c.setKey(QByteArrayLiteral("-----BEGIN KIVORA KEY-----"));
    return c;
}

// What fullCard() must produce. BINVAL text starts with a line feed and breaks after 75
// characters, so the photo takes two lines and the sound, with 16 characters, takes one. PHOTO
// carries a TYPE worked out from its bytes, SOUND carries none. An agent is written as a complete
// nested vCard with its own namespace declaration.
const QString fullCardXml = wrap(QStringLiteral(
    "<VERSION>2.0</VERSION>"
    "<FN>Kivora Tester</FN>"
    "<N><FAMILY>Tester</FAMILY><GIVEN>Kivora</GIVEN><MIDDLE>Q</MIDDLE><PREFIX>Dr.</PREFIX><SUFFIX>Jr.</SUFFIX></N>"
    "<NICKNAME>kt</NICKNAME>"
    "<PHOTO><TYPE>image/png</TYPE><BINVAL>\n"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR\n"
    "9awAAAABJRU5ErkJggg==</BINVAL></PHOTO>"
    "<BDAY>1995-05-20</BDAY>"
    "<ADR><HOME/><POSTAL/><PREF/><POBOX>PO 7</POBOX><EXTADR>Flat 2</EXTADR><STREET>1 Example Road</STREET>"
    "<LOCALITY>Exampleton</LOCALITY><REGION>North</REGION><PCODE>12345</PCODE><CTRY>Exampleland</CTRY></ADR>"
    "<ADR><WORK/><PARCEL/><DOM/><INTL/><STREET>2 Work Lane</STREET></ADR>"
    "<LABEL><HOME/><INTL/><LINE>1 Example Road</LINE><LINE/><LINE>Exampleton</LINE></LABEL>"
    "<TEL><HOME/><VOICE/><NUMBER>+1 555 0100</NUMBER></TEL>"
    "<TEL><WORK/><FAX/><PAGER/><MSG/><CELL/><VIDEO/><BBS/><MODEM/><ISDN/><PCS/><PREF/>"
    "<NUMBER>+1 555 0199</NUMBER></TEL>"
    "<EMAIL><PREF/><INTERNET/><USERID>tester@example.org</USERID></EMAIL>"
    "<EMAIL><HOME/><WORK/><X400/><USERID>other@example.org</USERID></EMAIL>"
    "<JABBERID>tester@example.org</JABBERID>"
    "<MAILER>Kivora</MAILER>"
    "<TZ>+01:00</TZ>"
    "<GEO><LAT>59.91</LAT><LON>10.75</LON></GEO>"
    "<TITLE>Tester</TITLE>"
    "<ROLE>QA</ROLE>"
    "<LOGO><EXTVAL>https://example.org/logo.png</EXTVAL></LOGO>"
    "<AGENT><vCard xmlns='vcard-temp'><FN>Kivora Assistant</FN>"
    "<JABBERID>assistant@example.org</JABBERID></vCard></AGENT>"
    "<ORG><ORGNAME>Kivora Project</ORGNAME><ORGUNIT>Desktop</ORGUNIT><ORGUNIT>Protocol</ORGUNIT></ORG>"
    "<CATEGORIES><KEYWORD>friends</KEYWORD><KEYWORD>work</KEYWORD></CATEGORIES>"
    "<NOTE>Line one\nline two</NOTE>"
    "<PRODID>-//Kivora//EN</PRODID>"
    "<REV>2024-01-01T00:00:00Z</REV>"
    "<SORT-STRING>Tester</SORT-STRING>"
    "<SOUND><BINVAL>\nS2l2b3JhIGNoaW1l</BINVAL></SOUND>"
    "<UID>urn:uuid:kivora-1</UID>"
    "<URL>https://example.org/</URL>"
    "<DESC>Test card</DESC>"
    "<CLASS><CONFIDENTIAL/></CLASS>"
    "<KEY><TYPE>text/plain</TYPE><CRED>-----BEGIN KIVORA KEY-----</CRED></KEY>"));

// Gives the same bytes on every run: 11, 48, 85 and so on. As 37 is odd, all 256 byte values occur
// before the pattern repeats, so larger samples include zero bytes, control characters and bytes
// above 127.
QByteArray sampleBytes(int size)
{
    // The buffer starts without defined content, which is fine only because the loop writes every
    // position.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) & 0xff);
    return bytes;
}

// The binary field of `element` ("PHOTO", "LOGO", "SOUND" or "KEY").
QByteArray binaryOf(const VCard &card, const QString &element)
{
    // Names are compared exactly and any other string means KEY. withBinary() follows the same
    // rule, so the two have to keep the same mapping for a round trip to compare the right field.
    if (element == QLatin1String("PHOTO"))
        return card.photo();
    if (element == QLatin1String("LOGO"))
        return card.logo();
    if (element == QLatin1String("SOUND"))
        return card.sound();
    return card.key();
}

// Sets just the one binary field, so nothing else in the card can influence how it is written.
VCard withBinary(const QString &element, const QByteArray &bytes)
{
    VCard c = VCard::createEmpty();
    if (element == QLatin1String("PHOTO"))
        c.setPhoto(bytes);
    else if (element == QLatin1String("LOGO"))
        c.setLogo(bytes);
    else if (element == QLatin1String("SOUND"))
        c.setSound(bytes);
    else
        c.setKey(bytes);
    return c;
}

// The full name is there so a test can tell a refused binary value from a card that failed to read
// as a whole. Passing both values in one arg() call replaces them in a single pass, so a percent
// sign in the text is not taken for a placeholder. The text is not escaped here.
QString binvalCard(const QString &element, const QString &text)
{
    return wrap(QStringLiteral("<FN>Kivora</FN><%1><BINVAL>%2</BINVAL></%1>").arg(element, text));
}

// Calls add once for each binary element with a row name such as "PHOTO CRLF" and the bare element
// name. The element in the row name keeps the names distinct within a table.
void addBinaryElementRows(const char *suffix, const std::function<void(const QByteArray &, const QString &)> &add)
{
    for (const char *element : { "PHOTO", "LOGO", "SOUND", "KEY" })
        add(QByteArray(element) + ' ' + suffix, QString::fromLatin1(element));
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the
// table, so both names of a pair must be renamed together.
class VCardTest : public QObject {
    Q_OBJECT

private slots:
    void writesAFullCardInOrder() { QCOMPARE(written(fullCard()), canonical(fullCardXml)); }

    void fullCardSurvivesTheWire()
    {
        const VCard original = fullCard();
        const VCard back = throughTheWire(original);
        QVERIFY(!back.isNull());
        // Writing the card that was read must give the same text again, which shows that nothing
        // was lost or reordered on reading.
        QCOMPARE(written(back), canonical(fullCardXml));
        QCOMPARE(back.photo(), original.photo());
        QCOMPARE(back.sound(), original.sound());
        QCOMPARE(back.key(), original.key());
        QCOMPARE(back.agent().fullName(), QStringLiteral("Kivora Assistant"));
        // value(1) returns a default phone when the list is too short, so a missing entry fails
        // the comparison instead of reading past the end.
        QCOMPARE(back.phones().value(1).pcs, true);
        // The empty line was set as a null QString and is read from an empty element. QString
        // compares null and empty as equal, so the lists match.
        QCOMPARE(back.labels().value(0).lines, original.labels().value(0).lines);
        QCOMPARE(back.privacyClass(), VCard::ClassConfidential);
        QCOMPARE(back.birthdayDate(), QDate(1995, 5, 20));
    }

    // Each row gives the children of a vCard as received and as they should look when written
    // again, so a row covers the reader and the writer at once. An empty output means the card
    // writes no children.
    void readingNormalisesTheCard_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");

        QTest::newRow("top-level names in any case, trimmed") << "<fn> Kivora </fn><Nickname>kt</Nickname>"
                                                              << "<FN>Kivora</FN><NICKNAME>kt</NICKNAME>";
        QTest::newRow("a later element overwrites") << "<FN>First</FN><FN>Second</FN>"
                                                    << "<FN>Second</FN>";
        // Inside N the rules differ from the top level: lower-case "family" is ignored, and the
        // spaces around G stay.
        QTest::newRow("names inside N are exact and untrimmed") << "<N><family>F</family><GIVEN> G </GIVEN></N>"
                                                                << "<N><GIVEN> G </GIVEN></N>";
        QTest::newRow("unknown elements, comments and text are skipped")
            << "<!-- Kivora -->loose<X-KIVORA>1</X-KIVORA><FN>Kivora</FN>"
            << "<FN>Kivora</FN>";
        // The number is the identity of a phone. The second TEL adds WORK and VOICE to the first
        // entry instead of making a second one.
        QTest::newRow("phones with one number merge their flags")
            << "<TEL><HOME/><NUMBER>123</NUMBER></TEL><TEL><WORK/><VOICE/><NUMBER>123</NUMBER></TEL>"
            << "<TEL><HOME/><WORK/><VOICE/><NUMBER>123</NUMBER></TEL>";
        // " 123 " and "123" count as different numbers, so two entries remain and the spaces are
        // written back.
        QTest::newRow("phone numbers are compared untrimmed")
            << "<TEL><NUMBER>123</NUMBER></TEL><TEL><NUMBER> 123 </NUMBER></TEL>"
            << "<TEL><NUMBER>123</NUMBER></TEL><TEL><NUMBER> 123 </NUMBER></TEL>";
        QTest::newRow("a phone without a number is dropped") << "<TEL><CELL/></TEL><TEL><CELL/><NUMBER/></TEL>"
                                                             << "";
        // Unlike phone numbers, addresses are trimmed before they are compared, so these two
        // become one entry with both flags.
        QTest::newRow("e-mail addresses are trimmed and merged")
            << "<EMAIL><HOME/><USERID>kt@example.org</USERID></EMAIL>"
               "<EMAIL><PREF/><USERID> kt@example.org </USERID></EMAIL>"
            << "<EMAIL><PREF/><HOME/><USERID>kt@example.org</USERID></EMAIL>";
        // The address is a single space, which trimming leaves empty, so the entry goes even
        // though it has a flag.
        QTest::newRow("an e-mail without an address is dropped") << "<EMAIL><INTERNET/><USERID> </USERID></EMAIL>"
                                                                 << "";
        // Unlike a TEL or EMAIL without its value, an ADR or LABEL without content still counts as
        // an entry.
        QTest::newRow("empty address and label are kept") << "<ADR/><LABEL/>"
                                                          << "<ADR/><LABEL/>";
        // The two alternative names are understood on reading only. Output uses CTRY and EXTADR.
        QTest::newRow("COUNTRY and EXTADD fill empty fields")
            << "<ADR><COUNTRY>Exampleland</COUNTRY><EXTADD>Flat 1</EXTADD></ADR>"
            << "<ADR><EXTADR>Flat 1</EXTADR><CTRY>Exampleland</CTRY></ADR>";
        QTest::newRow("CTRY wins over COUNTRY") << "<ADR><COUNTRY>Old</COUNTRY><CTRY>New</CTRY></ADR>"
                                                << "<ADR><CTRY>New</CTRY></ADR>";
        QTest::newRow("address flags are exact") << "<ADR><home/><WORK/></ADR>"
                                                 << "<ADR><WORK/></ADR>";
        QTest::newRow("label lines in any case, trimmed, empty ones kept")
            << "<LABEL><line> one </line><LINE/><Line>three</Line></LABEL>"
            << "<LABEL><LINE>one</LINE><LINE/><LINE>three</LINE></LABEL>";
        // Coordinates are not trimmed, and the absent longitude produces no LON element.
        QTest::newRow("geo is kept as written") << "<GEO><LAT> 59.9 </LAT></GEO>"
                                                << "<GEO><LAT> 59.9 </LAT></GEO>";
        // A second CATEGORIES element adds to the first instead of replacing it, unlike a repeated
        // FN. ORGNAME is written before the units even when it was read after them.
        QTest::newRow("organisation units and keywords in any case")
            << "<ORG><orgunit> Desktop </orgunit><ORGNAME>Kivora</ORGNAME></ORG><CATEGORIES><keyword>a</keyword>"
               "</CATEGORIES><CATEGORIES><KEYWORD>b</KEYWORD></CATEGORIES>"
            << "<ORG><ORGNAME>Kivora</ORGNAME><ORGUNIT>Desktop</ORGUNIT></ORG>"
               "<CATEGORIES><KEYWORD>a</KEYWORD><KEYWORD>b</KEYWORD></CATEGORIES>";
        // PRIVATE stands first in the input, so the result comes from a fixed priority and not
        // from the first flag found.
        QTest::newRow("PUBLIC wins over PRIVATE") << "<CLASS><PRIVATE/><PUBLIC/></CLASS>"
                                                  << "<CLASS><PUBLIC/></CLASS>";
        // The second CLASS holds no flag the reader knows, so it leaves the value from the first
        // one alone instead of resetting it.
        QTest::newRow("a CLASS without a known flag keeps the class")
            << "<CLASS><PRIVATE/></CLASS><CLASS><SECRET/></CLASS>"
            << "<CLASS><PRIVATE/></CLASS>";
        // The decoded bytes are the text "Kivora", which is no known image format, so TYPE is
        // written but stays empty. The address is not written beside the bytes.
        QTest::newRow("photo bytes win over its address and get a type")
            << "<PHOTO><EXTVAL>https://example.org/p.png</EXTVAL><BINVAL>S2l2b3Jh</BINVAL></PHOTO>"
            << "<PHOTO><TYPE/><BINVAL>\nS2l2b3Jh</BINVAL></PHOTO>";
        QTest::newRow("photo address alone") << "<PHOTO><EXTVAL>https://example.org/p.png</EXTVAL></PHOTO>"
                                             << "<PHOTO><EXTVAL>https://example.org/p.png</EXTVAL></PHOTO>";
        // Only one of the three forms is written: bytes before address, address before phonetic
        // text. The input lists them in the opposite order, so position cannot be what decides.
        QTest::newRow("sound bytes win over address and phonetic")
            << "<SOUND><PHONETIC>kee</PHONETIC><EXTVAL>https://example.org/s</EXTVAL><BINVAL>S2l2b3Jh</BINVAL>"
               "</SOUND>"
            << "<SOUND><BINVAL>\nS2l2b3Jh</BINVAL></SOUND>";
        QTest::newRow("sound address wins over phonetic")
            << "<SOUND><PHONETIC>kee</PHONETIC><EXTVAL>https://example.org/s</EXTVAL></SOUND>"
            << "<SOUND><EXTVAL>https://example.org/s</EXTVAL></SOUND>";
        // The TYPE that was read is not kept. A key that is written as text gets text/plain.
        QTest::newRow("key text") << "<KEY><TYPE>x-kivora</TYPE><CRED>Kivora key</CRED></KEY>"
                                  << "<KEY><TYPE>text/plain</TYPE><CRED>Kivora key</CRED></KEY>";
        // CRED comes second here and still wins, so the choice does not depend on the order of the
        // elements.
        QTest::newRow("key text wins over its Base64") << "<KEY><BINVAL>AAEC/w==</BINVAL><CRED>Kivora key</CRED></KEY>"
                                                       << "<KEY><TYPE>text/plain</TYPE><CRED>Kivora key</CRED></KEY>";
        // The form is chosen again from the bytes when writing: a key received as Base64 whose
        // bytes are plain text goes out as CRED.
        QTest::newRow("key Base64 is decoded") << "<KEY><BINVAL>S2l2b3Jh</BINVAL></KEY>"
                                               << "<KEY><TYPE>text/plain</TYPE><CRED>Kivora</CRED></KEY>";
        // These bytes are not plain text, so the key stays in BINVAL, and without a TYPE.
        QTest::newRow("a binary key stays Base64") << "<KEY><BINVAL>AAEC/w==</BINVAL></KEY>"
                                                   << "<KEY><BINVAL>\nAAEC/w==</BINVAL></KEY>";
        QTest::newRow("nested agent card") << "<AGENT><vcard><fn>Assistant</fn></vcard></AGENT>"
                                           << "<AGENT><vCard xmlns='vcard-temp'><FN>Assistant</FN></vCard></AGENT>";
        // An agent with no content leaves no AGENT element behind, so a card with nothing else
        // writes no children.
        QTest::newRow("an empty agent card is not written") << "<AGENT><vCard/></AGENT>"
                                                            << "";
        QTest::newRow("agent address") << "<AGENT><EXTVAL>xmpp:assistant@example.org</EXTVAL></AGENT>"
                                       << "<AGENT><EXTVAL>xmpp:assistant@example.org</EXTVAL></AGENT>";
    }

    void readingNormalisesTheCard()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        const VCard card = read(wrap(input));
        // Input made only of dropped elements must still give a card, not a null one.
        QVERIFY(!card.isNull());
        QCOMPARE(written(card), canonical(wrap(output)));
    }

    // Cards are built with setters here, so the reader's clean-up does not apply and the rows show
    // what the writer does by itself.
    void writesFieldsAsTheyAreSet_data()
    {
        QTest::addColumn<VCard>("card");
        QTest::addColumn<QString>("output");

        VCard email = VCard::createEmpty();
        VCard::Email address;
        address.home = address.internet = address.x400 = address.preferred = true;
        address.userId = QStringLiteral("kt@example.org");
        email.setEmails({ address });
        QTest::newRow("e-mail writes PREF first")
            << email << "<EMAIL><PREF/><HOME/><INTERNET/><X400/><USERID>kt@example.org</USERID></EMAIL>";

        VCard birthday = VCard::createEmpty();
        birthday.setBirthdayDate(QDate(1995, 5, 20));
        QTest::newRow("birthday date") << birthday << "<BDAY>1995-05-20</BDAY>";

        VCard photo = VCard::createEmpty();
        photo.setPhoto(QByteArrayLiteral("Kivora"));
        // The address is set after the bytes and still does not replace them in the output.
        photo.setPhotoUri(QStringLiteral("https://example.org/p.png"));
        QTest::newRow("unknown photo bytes get an empty type")
            << photo << "<PHOTO><TYPE/><BINVAL>\nS2l2b3Jh</BINVAL></PHOTO>";

        VCard logo = VCard::createEmpty();
        // 56 bytes encode to 76 characters, the last one being padding, so with a break after 75
        // the final "=" stands alone on the second line. The image is cut off but still recognised
        // as PNG.
        logo.setLogo(QByteArray::fromBase64(pngBase64).left(56));
        QTest::newRow("logo bytes are typed")
            << logo
            << "<LOGO><TYPE>image/png</TYPE><BINVAL>\n"
               "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjQ\n"
               "=</BINVAL></LOGO>";

        VCard name = VCard::createEmpty();
        name.setNameSuffix(QStringLiteral("Jr."));
        QTest::newRow("one name part") << name << "<N><SUFFIX>Jr.</SUFFIX></N>";

        VCard geo = VCard::createEmpty();
        // A null latitude must leave LAT out instead of writing an empty element.
        geo.setGeo({ QString(), QStringLiteral("10.75") });
        QTest::newRow("longitude alone") << geo << "<GEO><LON>10.75</LON></GEO>";

        // The reader drops a phone without a number, but the writer does not filter: what was set
        // is written.
        VCard phone = VCard::createEmpty();
        VCard::Phone cell;
        cell.cell = true;
        phone.setPhones({ cell });
        QTest::newRow("phone without a number") << phone << "<TEL><CELL/></TEL>";

        VCard org = VCard::createEmpty();
        org.setOrg({ QString(), { QStringLiteral("Desktop") } });
        QTest::newRow("organisation unit alone") << org << "<ORG><ORGUNIT>Desktop</ORGUNIT></ORG>";

        VCard phonetic = VCard::createEmpty();
        phonetic.setSoundPhonetic(QStringLiteral("kee-VOR-ah"));
        QTest::newRow("phonetic alone") << phonetic << "<SOUND><PHONETIC>kee-VOR-ah</PHONETIC></SOUND>";

        // Both halves of a pair are needed: the value goes into the setter and the flag names the
        // element expected inside CLASS. The pairs must all deduce the same type, or the braced
        // list does not compile.
        for (const auto &[cls, flag] :
            { std::pair { VCard::ClassPublic, "PUBLIC" }, std::pair { VCard::ClassPrivate, "PRIVATE" },
                std::pair { VCard::ClassConfidential, "CONFIDENTIAL" } }) {
            VCard c = VCard::createEmpty();
            c.setPrivacyClass(cls);
            QTest::addRow("class %s", flag) << c << QStringLiteral("<CLASS><%1/></CLASS>").arg(QLatin1String(flag));
        }

        VCard emptyAgent = VCard::createEmpty();
        emptyAgent.setAgent(VCard::createEmpty());
        QTest::newRow("empty agent") << emptyAgent << "";

        VCard key = VCard::createEmpty();
        key.setKey(QByteArrayLiteral("Kivora key"));
        QTest::newRow("text key") << key << "<KEY><TYPE>text/plain</TYPE><CRED>Kivora key</CRED></KEY>";

        VCard controlKey = VCard::createEmpty();
        // The hex escape ends before "key" because k is not a hex digit; a following letter from a
        // to f would be taken into it. XML 1.0 cannot carry this character, so the whole key has
        // to go out as Base64.
        controlKey.setKey(QByteArrayLiteral("Kivora\x01key"));
        QTest::newRow("key with a control character") << controlKey << "<KEY><BINVAL>\nS2l2b3JhAWtleQ==</BINVAL></KEY>";

        // Writing a null card still gives a vCard element, only without children, so callers get
        // valid markup.
        QTest::newRow("null card") << VCard() << "";
    }

    void writesFieldsAsTheyAreSet()
    {
        QFETCH(VCard, card);
        QFETCH(QString, output);
        QCOMPARE(written(card), canonical(wrap(output)));
    }

    // Null means that the XML was no card at all, empty means that a card holds nothing worth
    // keeping. A null card is also empty, but not the other way round.
    void nullAndEmptyCards_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("null");
        QTest::addColumn<bool>("empty");

        QTest::newRow("vcard without children") << "<vcard/>" << false << true;
        // The root is recognised by its name in any case; the namespace is not checked.
        QTest::newRow("upper case, other namespace") << "<VCARD xmlns='urn:other'><FN>K</FN></VCARD>" << false << false;
        QTest::newRow("not a card") << "<card><FN>K</FN></card>" << true << true;
        QTest::newRow("version only") << wrap(QStringLiteral("<VERSION>2.0</VERSION>")) << false << false;
        QTest::newRow("blank full name") << wrap(QStringLiteral("<FN>  </FN>")) << false << true;
        // Emptiness looks into the agent: a nested card without content does not count, while in
        // the next row its name alone makes the outer card non-empty.
        QTest::newRow("an empty agent only") << wrap(QStringLiteral("<AGENT><vCard/></AGENT>")) << false << true;
        QTest::newRow("an agent with a name")
            << wrap(QStringLiteral("<AGENT><vCard><FN>A</FN></vCard></AGENT>")) << false << false;
        // The entry itself counts as content, even with no field or flag in it.
        QTest::newRow("an empty address") << wrap(QStringLiteral("<ADR/>")) << false << false;
        QTest::newRow("class only") << wrap(QStringLiteral("<CLASS><PRIVATE/></CLASS>")) << false << false;
        QTest::newRow("organisation unit only")
            << wrap(QStringLiteral("<ORG><ORGUNIT>D</ORGUNIT></ORG>")) << false << false;
    }

    void nullAndEmptyCards()
    {
        QFETCH(QString, xml);
        QFETCH(bool, null);
        QFETCH(bool, empty);
        const VCard card = read(xml);
        QCOMPARE(card.isNull(), null);
        QCOMPARE(card.isEmpty(), empty);
    }

    void binaryValuesAreFoldedAt75_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("lines");

        // Base64 turns every started group of 3 bytes into 4 characters: 57 bytes make 19 groups,
        // 76 characters, so one is left for the second line.
        QTest::newRow("photo of 57 bytes") << "PHOTO" << 57 << QList<int> { 75, 1 };
        // 18 groups give 72 characters, which fit on one line, so there must be no trailing line
        // feed.
        QTest::newRow("photo of 54 bytes") << "PHOTO" << 54 << QList<int> { 72 };
        QTest::newRow("photo of 56 bytes") << "PHOTO" << 56 << QList<int> { 75, 1 };
        QTest::newRow("logo of 75 characters") << "LOGO" << 56 << QList<int> { 75, 1 };
        // 113 bytes start 38 groups, which makes 152 characters: two full lines and 2 left over.
        QTest::newRow("logo of 113 bytes") << "LOGO" << 113 << QList<int> { 75, 75, 2 };
        QTest::newRow("sound of 111 bytes") << "SOUND" << 111 << QList<int> { 75, 73 };
        QTest::newRow("sound of 1 byte") << "SOUND" << 1 << QList<int> { 4 };
    }

    void binaryValuesAreFoldedAt75()
    {
        QFETCH(QString, element);
        QFETCH(int, size);
        QFETCH(QList<int>, lines);
        const QByteArray bytes = sampleBytes(size);
        const VCard card = withBinary(element, bytes);
        QDomDocument doc;
        // The element is inspected straight from toXml, without the wire, so the line breaks
        // counted are the writer's own.
        const QDomElement x = card.toXml(&doc);
        const QString text = x.firstChildElement(element).firstChildElement(QStringLiteral("BINVAL")).text();
        // Checked before splitting, because mid(1) below drops the first character whatever it is.
        QVERIFY(text.startsWith(QLatin1Char('\n')));
        QList<int> lengths;
        const QStringList parts = text.mid(1).split(QLatin1Char('\n'));
        for (const QString &part : parts)
            lengths.append(int(part.size()));
        QCOMPARE(lengths, lines);
        // The reader has to remove the folding again and return exactly the same bytes.
        QCOMPARE(binaryOf(throughTheWire(card), element), bytes);
    }

    void foldedValuesDecode_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("separator");

        const QList<std::pair<const char *, QString>> separators {
            { "CRLF", QStringLiteral("\r\n") },
            { "LF", QStringLiteral("\n") },
            { "spaces and tabs", QStringLiteral(" \t ") },
        };
        for (const auto &[name, separator] : separators) {
            // The separator is copied under its own name because C++17 does not let a lambda
            // capture a structured binding directly.
            addBinaryElementRows(name, [separator = separator](const QByteArray &row, const QString &element) {
                QTest::newRow(row.constData()) << element << separator;
            });
        }
    }

    void foldedValuesDecode()
    {
        QFETCH(QString, element);
        QFETCH(QString, separator);
        const QByteArray bytes = sampleBytes(100);
        const QString base64 = QString::fromLatin1(bytes.toBase64());
        // 100 bytes give 136 characters, so there are seven pieces, the last with 16. Separators
        // also stand before the first piece and after the last, to cover leading and trailing
        // white space.
        QString folded = separator;
        for (qsizetype i = 0; i < base64.size(); i += 20)
            folded += base64.mid(i, 20) + separator;
        // An XML parser turns a literal CR LF into LF, so the CR is sent as a character reference
        // to reach the reader at all. This has to come after toHtmlEscaped, which would otherwise
        // escape its ampersand.
        const VCard card
            = read(binvalCard(element, folded.toHtmlEscaped().replace(QLatin1Char('\r'), QStringLiteral("&#13;"))));
        QCOMPARE(binaryOf(card, element), bytes);
    }

    void undecodableBase64GivesNoBytes_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("text");

        // Qt's plain fromBase64 skips characters it does not know and would return some bytes for
        // several of these texts. The rows demand that such a value gives nothing instead of a
        // partial result.
        const QList<std::pair<const char *, QString>> texts {
            { "outside the alphabet", QStringLiteral("S2l2*b3Jh") },
            { "cut short", QStringLiteral("S2l2b3J") },
            { "padding inside", QStringLiteral("S2=l2b3Jh") },
            { "non-Latin letters", QStringLiteral("S2l2b3Jhé") },
            { "padding only", QStringLiteral("====") },
        };
        for (const auto &[name, text] : texts) {
            addBinaryElementRows(name, [text = text](const QByteArray &row, const QString &element) {
                QTest::newRow(row.constData()) << element << text;
            });
        }
    }

    void undecodableBase64GivesNoBytes()
    {
        QFETCH(QString, element);
        QFETCH(QString, text);
        const VCard card = read(binvalCard(element, text));
        QVERIFY(!card.isNull());
        // A bad binary value costs only its own field; the rest of the card is still read.
        QCOMPARE(card.fullName(), QStringLiteral("Kivora"));
        QCOMPARE(binaryOf(card, element), QByteArray());
    }

    // The limit applies to the decoded bytes and is inclusive: exactly MaxBinarySize is kept, one
    // more is dropped. The sizes are pushed as qsizetype because a row value must match its column
    // type.
    void oversizedBinaryIsDropped_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("kept");

        for (const auto &[name, size, kept] : { std::tuple { "at the limit", VCard::MaxBinarySize, true },
                 std::tuple { "one byte over", VCard::MaxBinarySize + 1, false } }) {
            addBinaryElementRows(name, [size = size, kept = kept](const QByteArray &row, const QString &element) {
                QTest::newRow(row.constData()) << element << size << kept;
            });
        }
        // Refused from the length of its text, before it is decoded.
        QTest::newRow("PHOTO far over") << "PHOTO" << VCard::MaxBinarySize * 2 << false;
    }

    void oversizedBinaryIsDropped()
    {
        QFETCH(QString, element);
        QFETCH(qsizetype, size);
        QFETCH(bool, kept);
        // Built as elements: a parsed text of this size would only slow the test down.
        QDomDocument doc;
        QDomElement card = doc.createElementNS(vcardNS, QStringLiteral("vCard"));
        // The holder is created without a namespace, unlike the card, so this also relies on the
        // reader finding children by name alone.
        QDomElement holder = doc.createElement(element);
        holder.appendChild(textTag(doc, QStringLiteral("BINVAL"),
            QString::fromLatin1(QByteArray(size, 'k').toBase64(QByteArray::Base64Encoding))));
        card.appendChild(holder);
        // Has to be set up before fromXml runs. Qt Test also fails the test if the announced
        // message never arrives, so this checks that dropping a value is reported for the right
        // element.
        if (!kept)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^vCard %1 dropped").arg(element)));
        const QByteArray bytes = binaryOf(VCard::fromXml(card), element);
        // A dropped value leaves the field empty; it is not cut down to the limit.
        QCOMPARE(bytes.size(), kept ? size : 0);
    }

    void agentNestingIsCut()
    {
        // Ten cards, each the agent of the one before.
        QString xml;
        // Has to stay larger than MaxAgentDepth + 1. The innermost card has an empty AGENT, so
        // with fewer levels the chain would end by itself and the final check would prove nothing.
        const int levels = 10;
        for (int i = 0; i < levels; ++i)
            xml += QStringLiteral("<vCard xmlns='vcard-temp'><FN>level %1</FN><AGENT>").arg(i);
        for (int i = 0; i < levels; ++i)
            xml += QStringLiteral("</AGENT></vCard>");
        VCard card = read(xml);
        // Cards at depth 0 up to and including MaxAgentDepth must be present with their own names.
        // After the last pass, card holds the agent one level deeper, which must be null.
        for (int depth = 0; depth <= VCard::MaxAgentDepth; ++depth) {
            QCOMPARE(card.fullName(), QStringLiteral("level %1").arg(depth));
            card = card.agent();
        }
        QVERIFY(card.isNull());
    }

    void copiesShareUntilOneChanges()
    {
        VCard a = VCard::createEmpty();
        a.setFullName(QStringLiteral("A"));
        // Both cards may use the same data at this point; the setter on b has to separate them
        // first, or a would be renamed as well.
        VCard b = a;
        b.setFullName(QStringLiteral("B"));
        QCOMPARE(a.fullName(), QStringLiteral("A"));
        QCOMPARE(b.fullName(), QStringLiteral("B"));

        // The nested card a record holds does not follow the card it was set from.
        VCard agent = VCard::createEmpty();
        agent.setFullName(QStringLiteral("Agent"));
        a.setAgent(agent);
        // c is copied while a already holds an agent, so the change to c below must separate the
        // outer card without losing or altering the nested one.
        VCard c = a;
        agent.setFullName(QStringLiteral("Changed"));
        c.setNote(QStringLiteral("note"));
        QCOMPARE(a.agent().fullName(), QStringLiteral("Agent"));
        QCOMPARE(c.agent().fullName(), QStringLiteral("Agent"));
        QVERIFY(a.note().isEmpty());

        VCard null;
        // Detaching a null card must not create data for it, since it would then count as an empty
        // card instead of no card.
        null.detach();
        QVERIFY(null.isNull());
    }

    void aCardSetAsItsOwnAgentNestsItsFormerSelf()
    {
        VCard card = VCard::createEmpty();
        card.setFullName(QStringLiteral("Kivora"));
        // Argument and target are the same object, so the card's state has to be taken before the
        // agent is stored. Holding itself instead would make the nesting endless, which the null
        // agent of the agent rules out.
        card.setAgent(card);
        QCOMPARE(card.agent().fullName(), QStringLiteral("Kivora"));
        QVERIFY(card.agent().agent().isNull());
        QCOMPARE(written(card),
            canonical(wrap(
                QStringLiteral("<FN>Kivora</FN><AGENT><vCard xmlns='vcard-temp'><FN>Kivora</FN></vCard></AGENT>"))));
    }

    // Only the form yyyy-MM-dd with a real day is accepted; other spellings give an invalid QDate,
    // although setBirthday stores the text.
    void birthdayIsAnIsoCalendarDate_data()
    {
        QTest::addColumn<QString>("birthday");
        QTest::addColumn<QDate>("date");

        QTest::newRow("calendar date") << "1995-05-20" << QDate(1995, 5, 20);
        // The leading zero matters in both directions: year 800 is read from four digits and must
        // be written with four again.
        QTest::newRow("early year") << "0800-01-31" << QDate(800, 1, 31);
        QTest::newRow("slashes") << "1995/05/20" << QDate();
        QTest::newRow("day first") << "20.05.1995" << QDate();
        QTest::newRow("one-digit month") << "1995-5-20" << QDate();
        QTest::newRow("with a time") << "1995-05-20T10:00:00Z" << QDate();
        QTest::newRow("no such day") << "1995-02-30" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }

    void birthdayIsAnIsoCalendarDate()
    {
        QFETCH(QString, birthday);
        QFETCH(QDate, date);
        VCard card = VCard::createEmpty();
        card.setBirthday(birthday);
        QCOMPARE(card.birthdayDate(), date);
        // The way back is tested only for valid dates, since the refused spellings have no date to
        // write.
        if (date.isValid()) {
            VCard fromDate = VCard::createEmpty();
            fromDate.setBirthdayDate(date);
            QCOMPARE(fromDate.birthday(), birthday);
        }
    }

    // The type is worked out from the bytes alone. An empty string stands for both unknown and
    // empty data, and the writer turns it into an empty TYPE for a photo.
    void imageMediaTypeNamesTheFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");

        QTest::newRow("PNG") << QByteArray::fromBase64(pngBase64) << "image/png";
        QTest::newRow("GIF") << QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")
                             << "image/gif";
        QTest::newRow("not an image") << QByteArrayLiteral("Kivora is not an image") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void imageMediaTypeNamesTheFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QCOMPARE(VCard::imageMediaType(bytes), type);
    }
};

// Stands after the class because it needs the complete type. The moc file is included last for the
// same reason: a Q_OBJECT class defined in a .cpp file needs its generated code in the same file,
// after the definition.
KIVORA_TEST(VCardTest)

#include "tst_vcard.moc"
