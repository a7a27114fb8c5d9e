/*
 * Holds a contact's vCard and converts it to and from vcard-temp XML. The data sits in a shared
 * record behind d, which is null for a card that was never filled; getters then answer with empty
 * values, and setters go through writable(), which creates or separates the record first. Reading
 * is lenient: tag names match in any case, repeated entries are merged and oversized binary values
 * are dropped. Writing uses a fixed order and leaves out what is empty. Tables of tag names and
 * member pointers drive most of both directions.
 */
#include "vcard.h"

#include "xmlhelpers.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSharedData>
#include <QtCore/QSharedPointer>
#include <QtCrypto>
#include <QtGui/QImageReader>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <algorithm>

namespace XMPP {

// The reference count in QSharedData lets copies of a card share one record until one of them is
// changed.
class VCard::Private : public QSharedData {
public:
    QString version;
    QString fullName;
    QString familyName;
    QString givenName;
    QString middleName;
    QString namePrefix;
    QString nameSuffix;
    QString nickName;
    QByteArray photo;
    QString photoUri;
    QString birthday;
    AddressList addresses;
    LabelList labels;
    PhoneList phones;
    EmailList emails;
    QString jabberId;
    QString mailer;
    QString timeZone;
    Geo geo;
    QString title;
    QString role;
    QByteArray logo;
    QString logoUri;
    // Copies of a record share the nested card object; it is never changed in place.
    QSharedPointer<VCard> agent;
    QString agentUri;
    Org org;
    QStringList categories;
    QString note;
    QString productId;
    QString revision;
    QString sortString;
    QByteArray sound;
    QString soundUri;
    QString soundPhonetic;
    QString uid;
    QString url;
    QString description;
    PrivacyClass privacyClass = ClassNone;
    QByteArray key;

    // The plain text fields, read from the trimmed text of their element.
    struct TextField {
        const char *tag;
        // A pointer to member, so that one loop can reach the field in whichever record it is
        // given.
        QString Private::*field;
    };
    // Keep the size equal to the number of rows: a larger one would add rows with null member
    // pointers, which isEmpty() would follow.
    static const TextField textFields[16];
};

// Drives fromXml() and isEmpty(), but not toXml(), which names each field itself to keep the
// output order. A new row therefore also needs a line there.
const VCard::Private::TextField VCard::Private::textFields[16] = {
    { "VERSION", &Private::version },
    { "FN", &Private::fullName },
    { "NICKNAME", &Private::nickName },
    { "BDAY", &Private::birthday },
    { "JABBERID", &Private::jabberId },
    { "MAILER", &Private::mailer },
    { "TZ", &Private::timeZone },
    { "TITLE", &Private::title },
    { "ROLE", &Private::role },
    { "NOTE", &Private::note },
    { "PRODID", &Private::productId },
    { "REV", &Private::revision },
    { "SORT-STRING", &Private::sortString },
    { "UID", &Private::uid },
    { "URL", &Private::url },
    { "DESC", &Private::description },
};

namespace {

// Used for writing; fromXml() goes by the tag name and does not check the namespace.
const QString vcardNS = QStringLiteral("vcard-temp");

// The flag elements, in the order they are written.
template<typename Record> struct FlagField {
    const char *tag;
    bool Record::*flag;
};

// A variable template, because addresses and labels have the same flags under the same member
// names.
template<typename Record>
const FlagField<Record> placeFlags[] = {
    { "HOME", &Record::home },
    { "WORK", &Record::work },
    { "POSTAL", &Record::postal },
    { "PARCEL", &Record::parcel },
    { "DOM", &Record::domestic },
    { "INTL", &Record::international },
    { "PREF", &Record::preferred },
};

// Serves reading, writing and the merging of repeated numbers, so a flag added here takes part in
// all three.
const FlagField<VCard::Phone> phoneFlags[] = {
    { "HOME", &VCard::Phone::home },
    { "WORK", &VCard::Phone::work },
    { "VOICE", &VCard::Phone::voice },
    { "FAX", &VCard::Phone::fax },
    { "PAGER", &VCard::Phone::pager },
    { "MSG", &VCard::Phone::messaging },
    { "CELL", &VCard::Phone::cell },
    { "VIDEO", &VCard::Phone::video },
    { "BBS", &VCard::Phone::bbs },
    { "MODEM", &VCard::Phone::modem },
    { "ISDN", &VCard::Phone::isdn },
    { "PCS", &VCard::Phone::pcs },
    { "PREF", &VCard::Phone::preferred },
};

// "PREF" goes first for e-mail addresses.
const FlagField<VCard::Email> emailFlags[] = {
    { "PREF", &VCard::Email::preferred },
    { "HOME", &VCard::Email::home },
    { "WORK", &VCard::Email::work },
    { "INTERNET", &VCard::Email::internet },
    { "X400", &VCard::Email::x400 },
};

// The standard tags. fromXml() also accepts COUNTRY and EXTADD, which are never written.
const struct {
    const char *tag;
    QString VCard::Address::*field;
} addressFields[] = {
    { "POBOX", &VCard::Address::poBox },
    { "EXTADR", &VCard::Address::extendedAddress },
    { "STREET", &VCard::Address::street },
    { "LOCALITY", &VCard::Address::locality },
    { "REGION", &VCard::Address::region },
    { "PCODE", &VCard::Address::postalCode },
    { "CTRY", &VCard::Address::country },
};

QString name(const char *tag)
{
    return QString::fromLatin1(tag);
}

// Sets every listed flag, to false as well as to true, from the presence of its child element; any
// text inside that child is ignored.
template<typename Record, size_t N> void readFlags(const QDomElement &e, Record &r, const FlagField<Record> (&flags)[N])
{
    for (const auto &f : flags)
        r.*f.flag = hasSubTag(e, name(f.tag));
}

// A true flag becomes an empty child element and a false one leaves no trace.
template<typename Record, size_t N>
void writeFlags(QDomDocument *doc, QDomElement &e, const Record &r, const FlagField<Record> (&flags)[N])
{
    for (const auto &f : flags) {
        if (r.*f.flag)
            e.appendChild(doc->createElement(name(f.tag)));
    }
}

// Writes the element even for empty text, as list items need: a blank address line must not
// vanish.
void appendText(QDomDocument *doc, QDomElement &parent, const char *tag, const QString &text)
{
    parent.appendChild(textTag(*doc, name(tag), text));
}

void appendTextIfSet(QDomDocument *doc, QDomElement &parent, const char *tag, const QString &text)
{
    if (!text.isEmpty())
        appendText(doc, parent, tag, text);
}

// Trimmed texts of the children whose upper-cased name is `tag`.
QStringList childTexts(const QDomElement &e, const QString &tag)
{
    // Empty texts are kept, so the list has one entry for each matching child. The tag argument
    // must be in upper case.
    QStringList texts;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName().toUpper() == tag)
            texts.append(c.text().trimmed());
    }
    return texts;
}

// Gives a null element when nothing matches, which fromXml() turns into a null card.
QDomElement firstChildNamed(const QDomElement &e, const QString &upperTag)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName().toUpper() == upperTag)
            return c;
    }
    return QDomElement();
}

// A line feed before every 75th character, starting with the first.
QString foldBase64Lines(const QString &text)
{
    // Text of 160 characters becomes pieces of 75, 75 and 10, each after a line feed: 163
    // characters, exactly what the reserve below allows for.
    constexpr int lineLength = 75;
    QString folded;
    folded.reserve(text.size() + text.size() / lineLength + 1);
    for (qsizetype i = 0; i < text.size(); i += lineLength) {
        folded += QLatin1Char('\n');
        folded += QStringView(text).mid(i, lineLength);
    }
    return folded;
}

QString encodeBinary(const QByteArray &data)
{
    QCA::Base64 encoder(QCA::Encode);
    return foldBase64Lines(encoder.arrayToString(data));
}

// Folded text from outside: any white space may sit between the characters. A value
// that does not decode gives empty bytes; one above the size limit is dropped.
QByteArray decodeBinary(const QString &text, const char *what)
{
    // Straight to bytes: photos bring megabytes of text, and a character outside ASCII
    // is never Base64.
    QByteArray compact(text.size(), Qt::Uninitialized);
    // Each character adds at most one byte, so the buffer, as long as the text, cannot be overrun.
    char *out = compact.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // The range from '\t' to '\r' also covers line feed, vertical tab and form feed.
        if (u == ' ' || (u >= '\t' && u <= '\r'))
            continue;
        // White space outside ASCII, such as U+00A0, is skipped as well; any other such character
        // makes the whole value invalid.
        if (u >= 0x80) {
            if (ch.isSpace())
                continue;
            return QByteArray();
        }
        *out++ = char(u);
    }
    // Cuts off the unused tail, whose bytes were never initialised.
    compact.truncate(out - compact.constData());
    if (compact.isEmpty())
        return QByteArray();

    // Every four characters give three bytes, less at most two of padding: refuse a
    // value that cannot fit before spending the memory on decoding it.
    const qsizetype least = compact.size() / 4 * 3 - 2;
    // Eight characters give a least size of 8 / 4 * 3 - 2 = 4 bytes, and the true size is 4 to 6.
    // Comparing the least size means that a value which might still fit is not refused here.
    if (least > VCard::MaxBinarySize) {
        qWarning("vCard %s dropped: more than %lld bytes", what, qint64(VCard::MaxBinarySize));
        return QByteArray();
    }
    QCA::Base64 decoder(QCA::Decode);
    const QByteArray data = decoder.decode(compact).toByteArray();
    if (!decoder.ok())
        return QByteArray();
    // The estimate can be a little low, so the exact size is tested again after decoding.
    if (data.size() > VCard::MaxBinarySize) {
        qWarning("vCard %s dropped: more than %lld bytes", what, qint64(VCard::MaxBinarySize));
        return QByteArray();
    }
    return data;
}

// Whether the bytes are UTF-8 text that XML can carry as it is.
bool isXmlText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to replacement characters, which encode to other bytes, so a round
    // trip that changes anything shows that the input was not text.
    if (text.toUtf8() != bytes)
        return false;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Of the control characters below U+0020, XML 1.0 allows tab, line feed and carriage
        // return.
        if ((u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0xfffe || u == 0xffff)
            return false;
    }
    return true;
}

void writeBinary(QDomDocument *doc, QDomElement &parent, const QByteArray &data, const QString &uri, bool withType)
{
    // The bytes win over the address when both are set, so the address is then not written.
    // Callers make sure that at least one is present, or an empty EXTVAL would result.
    if (!data.isEmpty()) {
        if (withType)
            appendText(doc, parent, "TYPE", VCard::imageMediaType(data));
        appendText(doc, parent, "BINVAL", encodeBinary(data));
    } else {
        appendText(doc, parent, "EXTVAL", uri);
    }
}

} // namespace

QString detectImageMediaType(QIODevice *device)
{
    static const struct {
        const char *format;
        const char *mediaType;
    } types[] = {
        { "PNG", "image/png" },
        { "KIVPNG", "image/png" },
        { "MNG", "video/x-mng" },
        { "GIF", "image/gif" },
        { "JPEG", "image/jpeg" },
        { "BMP", "image/bmp" },
        { "WEBP", "image/webp" },
        { "XPM", "image/x-xpm" },
        { "SVG", "image/svg+xml" },
    };
    // The format is judged from the content of the device, and recognition depends on the image
    // plugins Qt has available. Qt reports names such as "png" in lower case, hence the conversion
    // before comparing.
    const QByteArray format = QImageReader::imageFormat(device).toUpper();
    for (const auto &t : types) {
        if (format == t.format)
            return QString::fromLatin1(t.mediaType);
    }
    // An unrecognised format, or one without a row above, gives an empty string.
    return QString();
}

// Defaulted here and not in the class because they need the complete Private. A card made this way
// is null.
VCard::VCard() = default;
VCard::VCard(const VCard &other) = default;
VCard::~VCard() = default;

VCard &VCard::operator=(const VCard &other)
{
    // Shares the other card's record; the contents are separated at the first write.
    d = other.d;
    return *this;
}

// Gives a card that is not null although isEmpty() is true. fromXml() starts from it, so a valid
// element without content can be told from a wrong one.
VCard VCard::createEmpty()
{
    VCard v;
    v.d = new Private;
    return v;
}

bool VCard::isNull() const
{
    return !d;
}

void VCard::detach()
{
    d.detach();
}

// Every setter must reach the record through here. A null card gets its record at this point, so
// setting even an empty value makes it non-null.
VCard::Private *VCard::writable()
{
    if (!d)
        d = new Private;
    else
        d.detach();
    return d.data();
}

// Looks at content, not at whether a record exists. A VERSION alone makes a card non-empty, as
// does a list holding one blank entry, while a nested agent card counts only if it has content
// itself.
bool VCard::isEmpty() const
{
    if (!d)
        return true;
    const Private &p = *d;
    for (const auto &f : Private::textFields) {
        if (!(p.*f.field).isEmpty())
            return false;
    }
    return p.familyName.isEmpty() && p.givenName.isEmpty() && p.middleName.isEmpty() && p.namePrefix.isEmpty()
        && p.nameSuffix.isEmpty() && p.photo.isEmpty() && p.photoUri.isEmpty() && p.addresses.isEmpty()
        && p.labels.isEmpty() && p.phones.isEmpty() && p.emails.isEmpty() && p.geo.latitude.isEmpty()
        && p.geo.longitude.isEmpty() && p.logo.isEmpty() && p.logoUri.isEmpty() && (!p.agent || p.agent->isEmpty())
        && p.agentUri.isEmpty() && p.org.name.isEmpty() && p.org.units.isEmpty() && p.categories.isEmpty()
        && p.sound.isEmpty() && p.soundUri.isEmpty() && p.soundPhonetic.isEmpty() && p.privacyClass == ClassNone
        && p.key.isEmpty();
}

VCard VCard::fromXml(const QDomElement &e)
{
    // The outermost card is at depth 0.
    return fromXml(e, 0);
}

VCard VCard::fromXml(const QDomElement &e, int depth)
{
    // A null element has an empty tag name, so it ends here too and gives a null card.
    if (e.tagName().toUpper() != QLatin1String("VCARD"))
        return VCard();

    VCard v = createEmpty();
    Private &p = *v.d;
    // Children may come in any order. When a single-valued element is repeated the last one wins,
    // while list entries add up.
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement c = n.toElement();
        if (c.isNull())
            continue;
        const QString tag = c.tagName().toUpper();
        const auto sub = [&c](const char *child) {
            return subTagText(c, QString::fromLatin1(child));
        };
        const auto has = [&c](const char *child) {
            return hasSubTag(c, QString::fromLatin1(child));
        };

        // Needed because a continue inside the inner loop would only move on to the next table
        // row, not to the next child.
        bool plainText = false;
        for (const auto &f : Private::textFields) {
            if (tag == QLatin1String(f.tag)) {
                p.*f.field = c.text().trimmed();
                plainText = true;
                break;
            }
        }
        if (plainText)
            continue;

        if (tag == QLatin1String("N")) {
            p.familyName = sub("FAMILY");
            p.givenName = sub("GIVEN");
            p.middleName = sub("MIDDLE");
            p.namePrefix = sub("PREFIX");
            p.nameSuffix = sub("SUFFIX");
        } else if (tag == QLatin1String("PHOTO")) {
            // Both forms are kept when both are sent, though toXml() later writes just the bytes.
            p.photo = decodeBinary(sub("BINVAL"), "PHOTO");
            p.photoUri = sub("EXTVAL");
        } else if (tag == QLatin1String("ADR")) {
            Address a;
            readFlags(c, a, placeFlags<Address>);
            for (const auto &f : addressFields)
                a.*f.field = sub(f.tag);
            // The alternative tag is consulted only when the standard one gave nothing, so it
            // never overrides it.
            if (a.country.isEmpty() && has("COUNTRY"))
                a.country = sub("COUNTRY");
            if (a.extendedAddress.isEmpty() && has("EXTADD"))
                a.extendedAddress = sub("EXTADD");
            p.addresses.append(a);
        } else if (tag == QLatin1String("LABEL")) {
            Label l;
            readFlags(c, l, placeFlags<Label>);
            l.lines = childTexts(c, QStringLiteral("LINE"));
            p.labels.append(l);
        } else if (tag == QLatin1String("TEL")) {
            Phone ph;
            readFlags(c, ph, phoneFlags);
            ph.number = sub("NUMBER");
            // An entry without a number is dropped, whatever flags it has.
            if (ph.number.isEmpty())
                continue;
            // The same number listed once as HOME and once as CELL becomes one entry with both
            // flags. The comparison is exact, so a different spelling of a number stays a separate
            // entry.
            auto same = std::find_if(
                p.phones.begin(), p.phones.end(), [&ph](const Phone &held) { return held.number == ph.number; });
            if (same == p.phones.end()) {
                p.phones.append(ph);
            } else {
                // Flags are only added, so a later duplicate cannot clear one that is already set.
                for (const auto &f : phoneFlags)
                    (*same).*f.flag |= ph.*f.flag;
            }
        } else if (tag == QLatin1String("EMAIL")) {
            Email m;
            readFlags(c, m, emailFlags);
            m.userId = sub("USERID").trimmed();
            if (m.userId.isEmpty())
                continue;
            // Merged like phone numbers. The comparison respects case, so addresses that differ in
            // case are both kept.
            auto same = std::find_if(
                p.emails.begin(), p.emails.end(), [&m](const Email &held) { return held.userId == m.userId; });
            if (same == p.emails.end()) {
                p.emails.append(m);
            } else {
                for (const auto &f : emailFlags)
                    (*same).*f.flag |= m.*f.flag;
            }
        } else if (tag == QLatin1String("GEO")) {
            p.geo.latitude = sub("LAT");
            p.geo.longitude = sub("LON");
        } else if (tag == QLatin1String("LOGO")) {
            p.logo = decodeBinary(sub("BINVAL"), "LOGO");
            p.logoUri = sub("EXTVAL");
        } else if (tag == QLatin1String("AGENT")) {
            // Nesting comes from the sender: deeper cards are dropped unread.
            if (depth < MaxAgentDepth) {
                // The nested card's own AGENT is read at depth + 1, so recursion ends when the
                // depth reaches MaxAgentDepth. Without the limit, the sender would decide how deep
                // the stack grows.
                const VCard nested = fromXml(firstChildNamed(c, QStringLiteral("VCARD")), depth + 1);
                if (!nested.isNull())
                    p.agent = QSharedPointer<VCard>::create(nested);
            }
            // Read even when the nested card was too deep and was dropped.
            p.agentUri = sub("EXTVAL");
        } else if (tag == QLatin1String("ORG")) {
            p.org.name = sub("ORGNAME");
            // Units from repeated ORG elements are collected, while the name is that of the last
            // one.
            p.org.units += childTexts(c, QStringLiteral("ORGUNIT"));
        } else if (tag == QLatin1String("CATEGORIES")) {
            p.categories += childTexts(c, QStringLiteral("KEYWORD"));
        } else if (tag == QLatin1String("SOUND")) {
            p.sound = decodeBinary(sub("BINVAL"), "SOUND");
            p.soundUri = sub("EXTVAL");
            p.soundPhonetic = sub("PHONETIC");
        } else if (tag == QLatin1String("CLASS")) {
            // If several classes are marked, the first in this order wins; if none is, the value
            // stays as it was.
            if (has("PUBLIC"))
                p.privacyClass = ClassPublic;
            else if (has("PRIVATE"))
                p.privacyClass = ClassPrivate;
            else if (has("CONFIDENTIAL"))
                p.privacyClass = ClassConfidential;
        } else if (tag == QLatin1String("KEY")) {
            // Text credentials are stored as their UTF-8 bytes, and Base64 is looked at only when
            // there is no CRED element. Both end up in the same field, so toXml() has to decide
            // from the bytes which form to write.
            if (has("CRED"))
                p.key = sub("CRED").toUtf8();
            else if (has("BINVAL"))
                p.key = decodeBinary(sub("BINVAL"), "KEY");
        }
    }
    return v;
}

QDomElement VCard::toXml(QDomDocument *doc) const
{
    QDomElement v = doc->createElementNS(vcardNS, QStringLiteral("vCard"));
    // A null card still gives an element, just without children.
    if (!d)
        return v;
    const Private &p = *d;

    appendTextIfSet(doc, v, "VERSION", p.version);
    appendTextIfSet(doc, v, "FN", p.fullName);

    // The wrapper is written only when it would have a child; the other groups below follow the
    // same rule.
    if (!p.familyName.isEmpty() || !p.givenName.isEmpty() || !p.middleName.isEmpty() || !p.namePrefix.isEmpty()
        || !p.nameSuffix.isEmpty()) {
        QDomElement n = doc->createElement(QStringLiteral("N"));
        appendTextIfSet(doc, n, "FAMILY", p.familyName);
        appendTextIfSet(doc, n, "GIVEN", p.givenName);
        appendTextIfSet(doc, n, "MIDDLE", p.middleName);
        appendTextIfSet(doc, n, "PREFIX", p.namePrefix);
        appendTextIfSet(doc, n, "SUFFIX", p.nameSuffix);
        v.appendChild(n);
    }

    appendTextIfSet(doc, v, "NICKNAME", p.nickName);

    if (!p.photo.isEmpty() || !p.photoUri.isEmpty()) {
        QDomElement photo = doc->createElement(QStringLiteral("PHOTO"));
        writeBinary(doc, photo, p.photo, p.photoUri, true);
        v.appendChild(photo);
    }

    appendTextIfSet(doc, v, "BDAY", p.birthday);

    // List entries are written even when they have no text, so the number of addresses survives a
    // round trip.
    for (const Address &a : p.addresses) {
        QDomElement adr = doc->createElement(QStringLiteral("ADR"));
        writeFlags(doc, adr, a, placeFlags<Address>);
        for (const auto &f : addressFields)
            appendTextIfSet(doc, adr, f.tag, a.*f.field);
        v.appendChild(adr);
    }

    for (const Label &l : p.labels) {
        QDomElement label = doc->createElement(QStringLiteral("LABEL"));
        writeFlags(doc, label, l, placeFlags<Label>);
        // Uses the variant that writes empty text, which keeps blank lines of a label in place.
        for (const QString &line : l.lines)
            appendText(doc, label, "LINE", line);
        v.appendChild(label);
    }

    for (const Phone &ph : p.phones) {
        QDomElement tel = doc->createElement(QStringLiteral("TEL"));
        writeFlags(doc, tel, ph, phoneFlags);
        appendTextIfSet(doc, tel, "NUMBER", ph.number);
        v.appendChild(tel);
    }

    for (const Email &m : p.emails) {
        QDomElement email = doc->createElement(QStringLiteral("EMAIL"));
        writeFlags(doc, email, m, emailFlags);
        appendTextIfSet(doc, email, "USERID", m.userId);
        v.appendChild(email);
    }

    appendTextIfSet(doc, v, "JABBERID", p.jabberId);
    appendTextIfSet(doc, v, "MAILER", p.mailer);
    appendTextIfSet(doc, v, "TZ", p.timeZone);

    if (!p.geo.latitude.isEmpty() || !p.geo.longitude.isEmpty()) {
        QDomElement geo = doc->createElement(QStringLiteral("GEO"));
        appendTextIfSet(doc, geo, "LAT", p.geo.latitude);
        appendTextIfSet(doc, geo, "LON", p.geo.longitude);
        v.appendChild(geo);
    }

    appendTextIfSet(doc, v, "TITLE", p.title);
    appendTextIfSet(doc, v, "ROLE", p.role);

    if (!p.logo.isEmpty() || !p.logoUri.isEmpty()) {
        QDomElement logo = doc->createElement(QStringLiteral("LOGO"));
        writeBinary(doc, logo, p.logo, p.logoUri, true);
        v.appendChild(logo);
    }

    // A nested card with content takes precedence over the address. An empty one counts as absent,
    // so the address can still be written.
    const bool hasAgent = p.agent && !p.agent->isEmpty();
    if (hasAgent || !p.agentUri.isEmpty()) {
        QDomElement agent = doc->createElement(QStringLiteral("AGENT"));
        if (hasAgent)
            agent.appendChild(p.agent->toXml(doc));
        else
            appendText(doc, agent, "EXTVAL", p.agentUri);
        v.appendChild(agent);
    }

    if (!p.org.name.isEmpty() || !p.org.units.isEmpty()) {
        QDomElement org = doc->createElement(QStringLiteral("ORG"));
        appendTextIfSet(doc, org, "ORGNAME", p.org.name);
        for (const QString &unit : p.org.units)
            appendText(doc, org, "ORGUNIT", unit);
        v.appendChild(org);
    }

    if (!p.categories.isEmpty()) {
        QDomElement categories = doc->createElement(QStringLiteral("CATEGORIES"));
        for (const QString &keyword : p.categories)
            appendText(doc, categories, "KEYWORD", keyword);
        v.appendChild(categories);
    }

    appendTextIfSet(doc, v, "NOTE", p.note);
    appendTextIfSet(doc, v, "PRODID", p.productId);
    appendTextIfSet(doc, v, "REV", p.revision);
    appendTextIfSet(doc, v, "SORT-STRING", p.sortString);

    if (!p.sound.isEmpty() || !p.soundUri.isEmpty() || !p.soundPhonetic.isEmpty()) {
        QDomElement sound = doc->createElement(QStringLiteral("SOUND"));
        // Just one form is written: the bytes first, then the address, then the phonetic text.
        if (!p.sound.isEmpty())
            appendText(doc, sound, "BINVAL", encodeBinary(p.sound));
        else if (!p.soundUri.isEmpty())
            appendText(doc, sound, "EXTVAL", p.soundUri);
        else
            appendText(doc, sound, "PHONETIC", p.soundPhonetic);
        v.appendChild(sound);
    }

    appendTextIfSet(doc, v, "UID", p.uid);
    appendTextIfSet(doc, v, "URL", p.url);
    appendTextIfSet(doc, v, "DESC", p.description);

    if (p.privacyClass != ClassNone) {
        static const char *const classes[] = { "PUBLIC", "PRIVATE", "CONFIDENTIAL" };
        QDomElement cls = doc->createElement(QStringLiteral("CLASS"));
        // Relies on the PrivacyClass values following ClassNone in the order of this array: 2
        // picks classes[1], "PRIVATE". ClassNone itself must be excluded first, as it would give
        // index -1.
        cls.appendChild(doc->createElement(name(classes[p.privacyClass - 1])));
        v.appendChild(cls);
    }

    if (!p.key.isEmpty()) {
        QDomElement key = doc->createElement(QStringLiteral("KEY"));
        // A key that is not text (read from a BINVAL) keeps its bytes as Base64.
        if (isXmlText(p.key)) {
            appendText(doc, key, "TYPE", QStringLiteral("text/plain"));
            // fromXml() turns this text back into UTF-8, which restores the same bytes.
            appendText(doc, key, "CRED", QString::fromUtf8(p.key));
        } else {
            appendText(doc, key, "BINVAL", encodeBinary(p.key));
        }
        v.appendChild(key);
    }

    return v;
}

QDate VCard::birthdayDate() const
{
    // Only the plain calendar form: Qt's own ISO reading also takes other separators and a time.
    static const QRegularExpression calendarDate(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    // A null card is matched as an empty string, which gives an invalid date.
    const QRegularExpressionMatch m = calendarDate.match(d ? d->birthday : QString());
    if (!m.hasMatch())
        return QDate();
    // The pattern checks only the shape; a day that does not exist, such as 2023-02-30, gives an
    // invalid QDate here.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

void VCard::setBirthdayDate(const QDate &date)
{
    // Writes the form that birthdayDate() reads. An invalid date gives an empty string and so
    // clears the birthday.
    writable()->birthday = date.toString(Qt::ISODate);
}

VCard VCard::agent() const
{
    // Returns a copy, so changing it does not affect this card until it is passed to setAgent().
    return d && d->agent ? *d->agent : VCard();
}

void VCard::setAgent(const VCard &agent)
{
    // Held before detaching: a card given itself must nest its old record, not the new one.
    const VCard nested = agent;
    Private *p = writable();
    // A null card removes the agent, whereas an empty but non-null one is stored and then skipped
    // by toXml().
    if (nested.isNull())
        p->agent.reset();
    else
        p->agent = QSharedPointer<VCard>::create(nested);
}

QString VCard::imageMediaType(const QByteArray &data)
{
    if (data.isEmpty())
        return QString();
    // QBuffer needs a non-const array. The copy shares its bytes with the original, so it costs
    // little even for a large photo.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    // The format can be detected only on an open device.
    buffer.open(QIODevice::ReadOnly);
    return detectImageMediaType(&buffer);
}

// Defines a getter and a setter for a field that has the same name in the class and in Private.
// The getter gives a default value for a null card and never creates a record; the setter goes
// through writable().
#define VCARD_FIELD(Type, field, setter)                                                                               \
    Type VCard::field() const                                                                                          \
    {                                                                                                                  \
        return d ? d->field : Type();                                                                                  \
    }                                                                                                                  \
    void VCard::setter(const Type &value)                                                                              \
    {                                                                                                                  \
        writable()->field = value;                                                                                     \
    }

// A new field needs a line here and a member in Private. It must also be handled in fromXml(),
// toXml() and isEmpty(), although a row in textFields covers the first and last of these for plain
// text.
VCARD_FIELD(QString, version, setVersion)
VCARD_FIELD(QString, fullName, setFullName)
VCARD_FIELD(QString, familyName, setFamilyName)
VCARD_FIELD(QString, givenName, setGivenName)
VCARD_FIELD(QString, middleName, setMiddleName)
VCARD_FIELD(QString, namePrefix, setNamePrefix)
VCARD_FIELD(QString, nameSuffix, setNameSuffix)
VCARD_FIELD(QString, nickName, setNickName)
VCARD_FIELD(QByteArray, photo, setPhoto)
VCARD_FIELD(QString, photoUri, setPhotoUri)
VCARD_FIELD(QString, birthday, setBirthday)
VCARD_FIELD(VCard::AddressList, addresses, setAddresses)
VCARD_FIELD(VCard::LabelList, labels, setLabels)
VCARD_FIELD(VCard::PhoneList, phones, setPhones)
VCARD_FIELD(VCard::EmailList, emails, setEmails)
VCARD_FIELD(QString, jabberId, setJabberId)
VCARD_FIELD(QString, mailer, setMailer)
VCARD_FIELD(QString, timeZone, setTimeZone)
VCARD_FIELD(VCard::Geo, geo, setGeo)
VCARD_FIELD(QString, title, setTitle)
VCARD_FIELD(QString, role, setRole)
VCARD_FIELD(QByteArray, logo, setLogo)
VCARD_FIELD(QString, logoUri, setLogoUri)
VCARD_FIELD(QString, agentUri, setAgentUri)
VCARD_FIELD(VCard::Org, org, setOrg)
VCARD_FIELD(QStringList, categories, setCategories)
VCARD_FIELD(QString, note, setNote)
VCARD_FIELD(QString, productId, setProductId)
VCARD_FIELD(QString, revision, setRevision)
VCARD_FIELD(QString, sortString, setSortString)
VCARD_FIELD(QByteArray, sound, setSound)
VCARD_FIELD(QString, soundUri, setSoundUri)
VCARD_FIELD(QString, soundPhonetic, setSoundPhonetic)
VCARD_FIELD(QString, uid, setUid)
VCARD_FIELD(QString, url, setUrl)
VCARD_FIELD(QString, description, setDescription)
VCARD_FIELD(QByteArray, key, setKey)

#undef VCARD_FIELD

VCard::PrivacyClass VCard::privacyClass() const
{
    // Answers ClassNone for a null card, the same value a fresh record starts with.
    return d ? d->privacyClass : ClassNone;
}

void VCard::setPrivacyClass(PrivacyClass privacyClass)
{
    writable()->privacyClass = privacyClass;
}

} // namespace XMPP
