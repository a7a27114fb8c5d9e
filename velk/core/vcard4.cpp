/*
 * Converts between the XML elements of a vCard 4 contact card and typed values such as texts,
 * URIs, inline data, dates, names and addresses. The readers look up child elements by name, pair
 * each value with its parameters and append the result to a list the caller passes in. The writers
 * go the other way, creating elements in the document that owns the card element and putting
 * parameters ahead of the value. Where a property may take several forms, the held variant
 * alternative decides which child element is written. Text that does not parse mostly turns into a
 * null, empty or zero value instead of an error.
 */
#include "vcard4.h"

#include "private/vcard4_p.h"
#include "vcard.h"
#include "xmlhelpers.h"

#include <QtCore/QRegularExpression>
#include <QtCrypto>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

// Elements built in memory have no local name, parsed ones have one.
QString vcard4NameOf(const QDomElement &e)
{
    const QString local = e.localName();
    return local.isEmpty() ? e.tagName() : local;
}

// Looks at direct children only, in document order, and compares names without their namespace.
// The result is a null element when nothing matches, which callers test with isNull().
QDomElement vcard4FirstChild(const QDomElement &parent, const QString &name)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (vcard4NameOf(e) == name)
            return e;
    }
    return QDomElement();
}

QList<QDomElement> vcard4Children(const QDomElement &parent, const QString &name)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (vcard4NameOf(e) == name)
            list.append(e);
    }
    return list;
}

// A property without a parameters child passes a null element on, and the Parameters constructor
// then leaves its fields at their initial values.
VCard4::Parameters vcard4ParametersOf(const QDomElement &property)
{
    return VCard4::Parameters(vcard4FirstChild(property, QStringLiteral("parameters")));
}

QDomElement vcard4PropertyElement(QDomDocument &document, const QString &name, const VCard4::Parameters &parameters)
{
    // Parameters go in here, before the caller appends the value, so they come first inside the
    // property. The element has no parent yet; the caller must append it to the card.
    QDomElement e = document.createElement(name);
    parameters.addTo(e);
    return e;
}

// A URI that does not parse counts as none: it would be written as an empty one, which
// reads back as the other alternative.
QUrl vcard4ParsedUri(const QString &text)
{
    // Empty text also ends up as an empty QUrl, so callers need only one isEmpty() test for
    // missing, empty and malformed URIs.
    const QUrl uri(text, QUrl::TolerantMode);
    return uri.isValid() ? uri : QUrl();
}

// Two decimal digits at the position, 0 when they are missing or not digits.
int vcard4TwoDigits(const QString &text, int position)
{
    // mid() gives an empty string past the end and a shorter one near it, so a lone last digit
    // counts by itself: "+5" read at position 1 gives 5. The characters are checked one by one
    // because toInt() would also accept a sign or a space.
    const QString part = text.mid(position, 2);
    if (part.isEmpty())
        return 0;
    int value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QString VCard4::childText(const QDomElement &parent, const QString &name)
{
    // An absent child gives a null string, not merely an empty one. DateTimeOrText::isNull()
    // relies on that to recognise a property without any value.
    const QDomElement e = vcard4FirstChild(parent, name);
    return e.isNull() ? QString() : e.text();
}

QStringList VCard4::childTexts(const QDomElement &parent, const QString &name)
{
    // Each matching child adds one entry, even when its text is empty, so the number and order of
    // the values are kept.
    QStringList texts;
    const QList<QDomElement> children = vcard4Children(parent, name);
    for (const QDomElement &e : children)
        texts.append(e.text());
    return texts;
}

VCard4::Parameters::Parameters(const QDomElement &element)
{
    if (element.isNull())
        return;
    language = childText(element, QStringLiteral("language"));
    altid = childText(element, QStringLiteral("altid"));
    pid = childTexts(element, QStringLiteral("pid"));
    // Text that is not a decimal number gives 0, which stands for no preference. A negative number
    // is stored as it is, but isEmpty() and addTo() treat everything up to 0 as unset.
    bool ok = false;
    const int p = childText(element, QStringLiteral("pref")).toInt(&ok, 10);
    pref = ok ? p : 0;
    geo = childText(element, QStringLiteral("geo"));
    tz = childText(element, QStringLiteral("tz"));
    label = childText(element, QStringLiteral("label"));
    // The texts of several type elements are joined into one flat list; addTo() writes them back
    // under a single type element.
    const QList<QDomElement> types = vcard4Children(element, QStringLiteral("type"));
    for (const QDomElement &t : types)
        type += childTexts(t, QStringLiteral("text"));
}

bool VCard4::Parameters::isEmpty() const
{
    return type.isEmpty() && language.isEmpty() && altid.isEmpty() && pid.isEmpty() && pref <= 0 && geo.isEmpty()
        && tz.isEmpty() && label.isEmpty();
}

void VCard4::Parameters::addTo(QDomElement &propertyElement) const
{
    // Without this check a property with no parameters would get an empty parameters element.
    if (isEmpty())
        return;
    // QDomDocument is a handle to shared data, so this copy creates nodes in the same document the
    // property belongs to.
    QDomDocument document = propertyElement.ownerDocument();
    QDomElement parameters = document.createElement(QStringLiteral("parameters"));
    if (!language.isEmpty())
        parameters.appendChild(textTag(document, QStringLiteral("language"), language));
    if (!altid.isEmpty())
        parameters.appendChild(textTag(document, QStringLiteral("altid"), altid));
    for (const QString &p : pid)
        parameters.appendChild(textTag(document, QStringLiteral("pid"), p));
    if (pref > 0)
        parameters.appendChild(textTag(document, QStringLiteral("pref"), QString::number(pref)));
    if (!type.isEmpty()) {
        QDomElement t = document.createElement(QStringLiteral("type"));
        Private::appendValueElements(document, t, QStringLiteral("text"), type);
        parameters.appendChild(t);
    }
    if (!geo.isEmpty())
        parameters.appendChild(textTag(document, QStringLiteral("geo"), geo));
    if (!tz.isEmpty())
        parameters.appendChild(textTag(document, QStringLiteral("tz"), tz));
    if (!label.isEmpty())
        parameters.appendChild(textTag(document, QStringLiteral("label"), label));
    // The element is appended after whatever the property already holds, so call this before
    // adding the value if parameters are to come first.
    propertyElement.appendChild(parameters);
}

bool VCard4::DateTimeOrText::isNull() const
{
    // A date or time that failed to parse counts as null. For text the test is isNull(), not
    // isEmpty(), so an empty text that is present still counts as a value.
    if (const QDateTime *dt = std::get_if<QDateTime>(this))
        return dt->isNull();
    if (const QDate *date = std::get_if<QDate>(this))
        return !date->isValid();
    if (const QTime *time = std::get_if<QTime>(this))
        return time->isNull();
    return std::get<QString>(*this).isNull();
}

VCard4::UriOrData::UriOrData(const QString &uri)
{
    // The prefix decides the form, and the comparison is case-sensitive. Text with the prefix that
    // fails the pattern or the size check below leaves the URI, the data and the media type unset.
    if (!uri.startsWith(QLatin1String("data:"))) {
        this->uri = QUrl(uri, QUrl::TolerantMode);
        return;
    }
    // The media type must be followed directly by ";base64,". The dot has to match line breaks
    // too, or Base64 text wrapped over several lines would be cut at the first one.
    static const QRegularExpression dataUri(QStringLiteral("data:([^;]+);base64,(.*)"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match
        = dataUri.match(uri, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch())
        return;
    // The view points into text held by the match object, so the match must stay alive while the
    // view is used. Trimming removes the white space that indented XML leaves around the text.
    const QStringView text = match.capturedView(2).trimmed();
    // Every four characters give three bytes: refuse what cannot fit before decoding it.
    if (text.size() / 4 * 3 - 2 > VCard::MaxBinarySize) {
        // The 2 taken off the estimate allows for padding: 8 characters give 8 / 4 * 3 - 2 = 4
        // bytes, the least they can hold with two padding signs. Returning before the media type
        // is set keeps toString() from writing a data URI with no bytes.
        qWarning("vCard data URI dropped: more than %lld bytes", qint64(VCard::MaxBinarySize));
        return;
    }
    mediaType = match.captured(1);
    const QByteArray encoded = text.toLatin1();
    QCA::Base64 decoder(QCA::Decode);
    // ok() reports on this decode, so it can only be asked afterwards. The fallback, fromBase64(),
    // skips characters outside the Base64 alphabet, such as line breaks inside the text.
    data = decoder.decode(encoded).toByteArray();
    // The strict decoder is the fast one; text it refuses is read as leniently as before.
    if (!decoder.ok())
        data = QByteArray::fromBase64(encoded);
}

VCard4::UriOrData::UriOrData(const QByteArray &data, const QString &mediaType)
    : data(data)
    , mediaType(mediaType)
{
}

QString VCard4::UriOrData::toString() const
{
    // The media type, not the data, selects the data form, so bytes stored without a media type
    // are not written. Both arguments go into one arg() call, so a percent sequence in the media
    // type is not taken for a placeholder. The bytes "Hi" with text/plain give
    // "data:text/plain;base64,SGk=".
    if (!mediaType.isEmpty())
        return QStringLiteral("data:%1;base64,%2").arg(mediaType, QString::fromLatin1(data.toBase64()));
    return uri.toString();
}

VCard4::NameValue::NameValue(const QDomElement &element)
    : surname(childTexts(element, QStringLiteral("surname")))
    , given(childTexts(element, QStringLiteral("given")))
    , additional(childTexts(element, QStringLiteral("additional")))
    , prefix(childTexts(element, QStringLiteral("prefix")))
    , suffix(childTexts(element, QStringLiteral("suffix")))
{
}

bool VCard4::NameValue::isEmpty() const
{
    // Tests the lists, not their texts: an empty surname element in the input gives a list with
    // one empty string, and the name then counts as not empty.
    return surname.isEmpty() && given.isEmpty() && additional.isEmpty() && prefix.isEmpty() && suffix.isEmpty();
}

QDomElement VCard4::NameValue::toXmlElement(QDomDocument &document) const
{
    // The returned element has no parent and no parameters; both are left to the caller.
    // Components with no values add no child elements.
    QDomElement n = document.createElement(QStringLiteral("n"));
    Private::appendValueElements(document, n, QStringLiteral("surname"), surname);
    Private::appendValueElements(document, n, QStringLiteral("given"), given);
    Private::appendValueElements(document, n, QStringLiteral("additional"), additional);
    Private::appendValueElements(document, n, QStringLiteral("prefix"), prefix);
    Private::appendValueElements(document, n, QStringLiteral("suffix"), suffix);
    return n;
}

// Each component is a list because its element may occur more than once, and toXmlElement() writes
// one element per entry again.
VCard4::AddressValue::AddressValue(const QDomElement &element)
    : pobox(childTexts(element, QStringLiteral("pobox")))
    , ext(childTexts(element, QStringLiteral("ext")))
    , street(childTexts(element, QStringLiteral("street")))
    , locality(childTexts(element, QStringLiteral("locality")))
    , region(childTexts(element, QStringLiteral("region")))
    , code(childTexts(element, QStringLiteral("code")))
    , country(childTexts(element, QStringLiteral("country")))
{
}

bool VCard4::AddressValue::isEmpty() const
{
    // As with names, a component that is present but blank makes the address count as not empty.
    return pobox.isEmpty() && ext.isEmpty() && street.isEmpty() && locality.isEmpty() && region.isEmpty()
        && code.isEmpty() && country.isEmpty();
}

QDomElement VCard4::AddressValue::toXmlElement(QDomDocument &document) const
{
    QDomElement adr = document.createElement(QStringLiteral("adr"));
    Private::appendValueElements(document, adr, QStringLiteral("pobox"), pobox);
    Private::appendValueElements(document, adr, QStringLiteral("ext"), ext);
    Private::appendValueElements(document, adr, QStringLiteral("street"), street);
    Private::appendValueElements(document, adr, QStringLiteral("locality"), locality);
    Private::appendValueElements(document, adr, QStringLiteral("region"), region);
    Private::appendValueElements(document, adr, QStringLiteral("code"), code);
    Private::appendValueElements(document, adr, QStringLiteral("country"), country);
    return adr;
}

VCard4::DateTimeOrTextProperty VCard4::readDateTimeOrTextProperty(const QDomElement &cardElement, const QString &name)
{
    // Only the first element of that name is read. When there is none, the property is returned as
    // default-constructed.
    DateTimeOrTextProperty property;
    const QDomElement e = vcard4FirstChild(cardElement, name);
    if (e.isNull())
        return property;
    property.parameters = vcard4ParametersOf(e);
    // The element present decides, even when its text does not parse.
    const QDomElement date = vcard4FirstChild(e, QStringLiteral("date"));
    // The order of precedence is date, date-time, time, then text. A date element holding "1985"
    // is not a full ISO date, so the value becomes a null date even if a text element follows, and
    // writeDateTimeOrText() later leaves the property out.
    const QDomElement dateTime = vcard4FirstChild(e, QStringLiteral("date-time"));
    const QDomElement time = vcard4FirstChild(e, QStringLiteral("time"));
    if (!date.isNull())
        property.value = QDate::fromString(date.text(), Qt::ISODate);
    else if (!dateTime.isNull())
        property.value = QDateTime::fromString(dateTime.text(), Qt::ISODate);
    else if (!time.isNull())
        property.value = QTime::fromString(time.text(), Qt::ISODate);
    else
        property.value = childText(e, QStringLiteral("text"));
    return property;
}

void VCard4::Private::readTextProperties(const QDomElement &card, const QString &name, TextProperties &to)
{
    // Entries are added to what the list already holds; nothing is cleared. An element without a
    // text child still adds an entry, with a null string, so its parameters are kept.
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements)
        to.append({ vcard4ParametersOf(e), childText(e, QStringLiteral("text")) });
}

void VCard4::Private::readTextListProperties(const QDomElement &card, const QString &name, TextListProperties &to)
{
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements)
        to.append({ vcard4ParametersOf(e), childTexts(e, QStringLiteral("text")) });
}

void VCard4::Private::readUriProperties(const QDomElement &card, const QString &name, UriProperties &to)
{
    // The URI is stored without the validity check that the mixed readers make, since there is no
    // other alternative to fall back to here.
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements)
        to.append({ vcard4ParametersOf(e), QUrl(childText(e, QStringLiteral("uri")), QUrl::TolerantMode) });
}

void VCard4::Private::readUriOrTextProperties(const QDomElement &card, const QString &name, UriOrTextProperties &to)
{
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements) {
        UriOrTextProperty property { vcard4ParametersOf(e), UriOrText() };
        // A usable URI wins over text when both are present. Text is the last resort, so an
        // element with neither holds a null string.
        const QUrl uri = vcard4ParsedUri(childText(e, QStringLiteral("uri")));
        if (!uri.isEmpty())
            property.value = uri;
        else
            property.value = childText(e, QStringLiteral("text"));
        to.append(property);
    }
}

void VCard4::Private::readTimeZoneProperties(const QDomElement &card, const QString &name, TimeZoneProperties &to)
{
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements) {
        TimeZoneProperty property { vcard4ParametersOf(e), TimeZoneValue() };
        // Here text comes first, then a URI, then the offset, unlike in readUriOrTextProperties().
        // With none of them present parseUtcOffset() gets a null string, and the value is an
        // offset of 0.
        const QString text = childText(e, QStringLiteral("text"));
        const QUrl uri = vcard4ParsedUri(childText(e, QStringLiteral("uri")));
        if (!text.isEmpty())
            property.value = text;
        else if (!uri.isEmpty())
            property.value = uri;
        else
            property.value = parseUtcOffset(childText(e, QStringLiteral("utc-offset")));
        to.append(property);
    }
}

void VCard4::Private::readUriOrDataProperties(const QDomElement &card, const QString &name, UriOrDataProperties &to)
{
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements)
        to.append({ vcard4ParametersOf(e), UriOrData(childText(e, QStringLiteral("uri"))) });
}

// Takes the property element itself, not the card, so the caller finds the elements and calls this
// once for each. The value sits in a language-tag child, which is why readTextProperties() does
// not fit.
void VCard4::Private::readLanguageProperty(const QDomElement &langElement, TextProperties &to)
{
    to.append({ vcard4ParametersOf(langElement), childText(langElement, QStringLiteral("language-tag")) });
}

void VCard4::Private::readAddressProperty(const QDomElement &adrElement, AddressProperties &to)
{
    to.append({ vcard4ParametersOf(adrElement), AddressValue(adrElement) });
}

void VCard4::Private::readClientPidMap(const QDomElement &card, const QString &name, ClientPidMap &to)
{
    const QList<QDomElement> elements = vcard4Children(card, name);
    for (const QDomElement &e : elements) {
        // A missing or non-numeric source id is filed under key 0, so its URI is still kept.
        bool ok = false;
        const int id = childText(e, QStringLiteral("sourceid")).toInt(&ok, 10);
        to.insert(ok ? id : 0, childText(e, QStringLiteral("uri")));
    }
}

int VCard4::Private::parseUtcOffset(const QString &text)
{
    // The layout is a sign, two hour digits at position 1 and two minute digits at position 3.
    // Text without a leading sign gives 0, the same result as a true zero offset.
    if (!text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+')))
        return 0;
    // Minutes past 59 count as none, so that what is written reads back the same.
    const int minutes = vcard4TwoDigits(text, 3);
    // "+0530" gives (5 * 60 + 30) * 60 = 19800, and "-0800" gives -28800. With "+0575" the minutes
    // are ignored and the result is 18000, written as "+0500"; adding all 75 minutes would have
    // produced "+0615" instead.
    const int seconds = (vcard4TwoDigits(text, 1) * 60 + (minutes < 60 ? minutes : 0)) * 60;
    return text.startsWith(QLatin1Char('-')) ? -seconds : seconds;
}

QString VCard4::Private::formatUtcOffset(int seconds)
{
    // Widening before qAbs() matters because the lowest int has no positive counterpart in int.
    // The sign is taken from the original number, so -19800 becomes "-0530". Seconds short of a
    // full minute are dropped: 19830 gives "+0530".
    const qint64 magnitude = qAbs(qint64(seconds));
    return QStringLiteral("%1%2%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg((magnitude % 3600) / 60, 2, 10, QLatin1Char('0'));
}

void VCard4::Private::appendValueElements(
    QDomDocument &document, QDomElement &parent, const QString &name, const QStringList &values)
{
    // Empty strings are written as empty elements, matching childTexts(), which reads them back as
    // entries. An empty list adds nothing.
    for (const QString &value : values)
        parent.appendChild(textTag(document, name, value));
}

void VCard4::Private::writeTextProperties(
    QDomElement &card, const TextProperties &list, const QString &name, const QString &valueName)
{
    // Elements must come from the document that owns the card, which this handle shares. name is
    // the tag of the property, valueName the tag of the child that holds its text.
    QDomDocument document = card.ownerDocument();
    for (const TextProperty &p : list) {
        QDomElement e = vcard4PropertyElement(document, name, p.parameters);
        e.appendChild(textTag(document, valueName, p.value));
        card.appendChild(e);
    }
}

void VCard4::Private::writeTextListProperties(
    QDomElement &card, const TextListProperties &list, const QString &name, const QString &valueName)
{
    QDomDocument document = card.ownerDocument();
    for (const TextListProperty &p : list) {
        QDomElement e = vcard4PropertyElement(document, name, p.parameters);
        // All values of one entry go into the same property element, so the grouping that
        // readTextListProperties() found is kept.
        appendValueElements(document, e, valueName, p.value);
        card.appendChild(e);
    }
}

namespace {

// Properties whose value is written as one text: a URI, or a URI that may carry its data.
template<typename Properties>
void writeStringValuedProperties(
    QDomElement &card, const Properties &list, const QString &name, const QString &valueName)
{
    QDomDocument document = card.ownerDocument();
    for (const auto &p : list) {
        QDomElement e = vcard4PropertyElement(document, name, p.parameters);
        // toString() is the only thing asked of the value type, so QUrl and UriOrData both fit.
        // For UriOrData it yields either the plain URI or the whole data URI with its bytes
        // encoded again.
        e.appendChild(textTag(document, valueName, p.value.toString()));
        card.appendChild(e);
    }
}

} // namespace

void VCard4::Private::writeUriProperties(
    QDomElement &card, const UriProperties &list, const QString &name, const QString &valueName)
{
    writeStringValuedProperties(card, list, name, valueName);
}

void VCard4::Private::writeUriOrDataProperties(
    QDomElement &card, const UriOrDataProperties &list, const QString &name, const QString &valueName)
{
    writeStringValuedProperties(card, list, name, valueName);
}

void VCard4::Private::writeUriOrText(QDomDocument &document, QDomElement &property, const UriOrText &value)
{
    // The alternative held picks the element name, so a value read from a text child goes back
    // into a text child.
    if (const QUrl *uri = std::get_if<QUrl>(&value))
        property.appendChild(textTag(document, QStringLiteral("uri"), uri->toString()));
    else
        property.appendChild(textTag(document, QStringLiteral("text"), std::get<QString>(value)));
}

void VCard4::Private::writeTimeZoneValue(QDomDocument &document, QDomElement &property, const TimeZoneValue &value)
{
    // The last branch relies on int being the alternative left over; std::get throws if the
    // variant holds another type, so a new alternative needs a branch of its own above.
    if (const QUrl *uri = std::get_if<QUrl>(&value))
        property.appendChild(textTag(document, QStringLiteral("uri"), uri->toString()));
    else if (const QString *text = std::get_if<QString>(&value))
        property.appendChild(textTag(document, QStringLiteral("text"), *text));
    else
        writeUtcOffset(document, property, std::get<int>(value));
}

void VCard4::Private::writeUtcOffset(QDomDocument &document, QDomElement &property, int seconds)
{
    property.appendChild(textTag(document, QStringLiteral("utc-offset"), formatUtcOffset(seconds)));
}

void VCard4::Private::writeDateTimeOrText(
    QDomElement &card, const QString &name, const DateTimeOrTextProperty &property)
{
    const DateTimeOrText &value = property.value;
    // A null value drops the whole property, parameters included, so no element without a usable
    // value is written.
    if (value.isNull())
        return;
    QDomDocument document = card.ownerDocument();
    QDomElement e = document.createElement(name);
    // The element can join the card before it is filled, because QDomElement is a handle and later
    // changes reach the same node.
    card.appendChild(e);
    property.parameters.addTo(e);
    // These branches mirror readDateTimeOrTextProperty(), so the kind of value survives a round
    // trip. Qt::ISODate writes whole seconds, so fractions of a second are lost.
    if (const QDate *date = std::get_if<QDate>(&value))
        e.appendChild(textTag(document, QStringLiteral("date"), date->toString(Qt::ISODate)));
    else if (const QDateTime *dateTime = std::get_if<QDateTime>(&value))
        e.appendChild(textTag(document, QStringLiteral("date-time"), dateTime->toString(Qt::ISODate)));
    else if (const QTime *time = std::get_if<QTime>(&value))
        e.appendChild(textTag(document, QStringLiteral("time"), time->toString(Qt::ISODate)));
    else
        e.appendChild(textTag(document, QStringLiteral("text"), std::get<QString>(value)));
}

QByteArray preferredPhotoData(const VCard4::UriOrDataProperties &photos)
{
    // Photos without bytes are removed before preferredOf() chooses. Otherwise a photo given only
    // as a link could be picked for its preference and hide another whose bytes are at hand.
    VCard4::UriOrDataProperties withData;
    for (const VCard4::UriOrDataProperty &p : photos) {
        if (!p.value.data.isEmpty())
            withData.append(p);
    }
    return preferredOf(withData).value.data;
}

} // namespace XMPP
