/*
 * Fills a card's record from XML, writes it back out, loads and saves it as a file, and gives
 * access to its fields. Reading runs from fromFile through fromDevice to the element constructor,
 * which builds a Private from the "vcard" element; writing runs from saveToFile through
 * toXmlElement to the record's own toXmlElement. Getters answer from the record, or with an empty
 * value when there is none, while setters and adders reach it through record(), which creates it
 * on first use. The Private constructor, isEmpty and toXmlElement each name the fields one by one,
 * so a new field needs a place in all three.
 */
#include "vcard4.h"

#include "private/vcard4_p.h"
#include "xmlhelpers.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

// The position of a letter is its Sex value minus one: 'M' at 0 is Male (1) and 'U' at 4 is
// Unknown (5). Both reading and writing count on this, so the string and the enum must keep the
// same order.
const char vcard4SexLetters[] = "MFONU";

// Finds the first direct child with this name, without looking at its namespace; a null element
// means there is none.
QDomElement vcard4CardChild(const QDomElement &card, const QString &name)
{
    for (QDomElement e = card.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // localName() is empty for elements parsed without namespace processing or made with
        // createElement, as most of those in toXmlElement are. Falling back to the tag name lets
        // such a tree be read too.
        const QString local = e.localName();
        if ((local.isEmpty() ? e.tagName() : local) == name)
            return e;
    }
    return QDomElement();
}

// The same match as vcard4CardChild, but it gathers every matching child in document order, for
// properties that may occur more than once.
QList<QDomElement> vcard4CardChildren(const QDomElement &card, const QString &name)
{
    QList<QDomElement> list;
    for (QDomElement e = card.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString local = e.localName();
        if ((local.isEmpty() ? e.tagName() : local) == name)
            list.append(e);
    }
    return list;
}

// Accepts either case and exactly one character: "f" becomes 'F', is found at index 1 and gives
// Sex(2), Female. An empty, longer or unlisted text gives None, the same result as no sex at all.
VCard4::Sex vcard4SexFromLetter(const QString &letter)
{
    if (letter.size() != 1)
        return VCard4::Sex::None;
    // A character outside Latin-1 becomes 0 here. The loop stops at the terminating 0 before
    // comparing it, so such a character matches nothing.
    const char c = letter.at(0).toUpper().toLatin1();
    for (int i = 0; vcard4SexLetters[i]; ++i) {
        if (vcard4SexLetters[i] == c)
            return VCard4::Sex(i + 1);
    }
    return VCard4::Sex::None;
}

// A single text value, under "uri" when it is one.
QDomElement vcard4SingleValue(QDomDocument &document, const QString &name, const QString &value, bool mayBeUri)
{
    QDomElement e = document.createElement(name);
    // Validity alone is not enough, because a plain word such as "abc" is a valid relative
    // reference. The scheme decides: "urn:abc" is written under "uri" and "abc" under "text".
    const QUrl asUri(value, QUrl::StrictMode);
    const bool isUri = mayBeUri && asUri.isValid() && !asUri.scheme().isEmpty();
    e.appendChild(textTag(document, isUri ? QStringLiteral("uri") : QStringLiteral("text"), value));
    return e;
}

} // namespace

// Leaves every field at its default when the element is null or in another namespace. The caller
// still gets a record, so such a card is empty but not null.
VCard4::Private::Private(const QDomElement &card)
{
    if (card.namespaceURI() != vcard4Namespace())
        return;

    // Each call pairs an element name with the field that takes its values. The same pairs appear
    // in toXmlElement; if a name differed between the two, that property would be lost when a
    // saved card is read again.
    readTextProperties(card, QStringLiteral("fn"), fn);
    readTextProperties(card, QStringLiteral("title"), title);
    readTextProperties(card, QStringLiteral("role"), role);
    readTextProperties(card, QStringLiteral("note"), note);
    readTextProperties(card, QStringLiteral("email"), email);
    readTextListProperties(card, QStringLiteral("nickname"), nickname);
    readTextListProperties(card, QStringLiteral("org"), org);
    readTextListProperties(card, QStringLiteral("categories"), categories);
    readUriProperties(card, QStringLiteral("fburl"), fburl);
    readUriProperties(card, QStringLiteral("caladruri"), caladruri);
    readUriProperties(card, QStringLiteral("url"), url);
    readUriProperties(card, QStringLiteral("caluri"), caluri);
    readUriProperties(card, QStringLiteral("impp"), impp);
    readUriProperties(card, QStringLiteral("geo"), geo);
    readUriProperties(card, QStringLiteral("member"), member);
    readUriProperties(card, QStringLiteral("source"), source);
    readUriOrTextProperties(card, QStringLiteral("tel"), tel);
    readUriOrTextProperties(card, QStringLiteral("key"), key);
    readUriOrTextProperties(card, QStringLiteral("related"), related);
    readTimeZoneProperties(card, QStringLiteral("tz"), tz);
    readUriOrDataProperties(card, QStringLiteral("logo"), logo);
    readUriOrDataProperties(card, QStringLiteral("photo"), photo);
    readUriOrDataProperties(card, QStringLiteral("sound"), sound);
    // The readers for "lang" and "adr" take a single element instead of the card, so the search
    // for the elements is done here.
    const QList<QDomElement> langs = vcard4CardChildren(card, QStringLiteral("lang"));
    for (const QDomElement &e : langs)
        readLanguageProperty(e, lang);
    const QList<QDomElement> adrs = vcard4CardChildren(card, QStringLiteral("adr"));
    for (const QDomElement &e : adrs)
        readAddressProperty(e, adr);
    readClientPidMap(card, QStringLiteral("clientpidmap"), clientpidmap);

    // Just the first "n" element counts. When it has no "parameters" child, the lookup gives a
    // null element, from which Parameters builds its default set.
    const QDomElement nElement = vcard4CardChild(card, QStringLiteral("n"));
    if (!nElement.isNull())
        n = { Parameters(vcard4CardChild(nElement, QStringLiteral("parameters"))), NameValue(nElement) };

    bday = readDateTimeOrTextProperty(card, QStringLiteral("bday"));
    anniversary = readDateTimeOrTextProperty(card, QStringLiteral("anniversary"));

    const QDomElement gender = vcard4CardChild(card, QStringLiteral("gender"));
    if (!gender.isNull()) {
        // The letter is the text of the "sex" element itself, while the identity lies one level
        // deeper in a "text" child. toXmlElement writes the same two shapes.
        const QDomElement sexElement = vcard4CardChild(gender, QStringLiteral("sex"));
        if (!sexElement.isNull())
            sex = vcard4SexFromLetter(sexElement.text());
        // The identity is kept even when no sex is stated.
        const QDomElement identityElement = vcard4CardChild(gender, QStringLiteral("identity"));
        if (!identityElement.isNull())
            identity = VCard4::childText(identityElement, QStringLiteral("text"));
    }

    const QDomElement revElement = vcard4CardChild(card, QStringLiteral("rev"));
    if (!revElement.isNull())
        rev = QDateTime::fromString(VCard4::childText(revElement, QStringLiteral("timestamp")), Qt::ISODate);

    // These three lookups name the property element itself, not the "text" or "uri" child that
    // toXmlElement puts the value in.
    kind = VCard4::childText(card, QStringLiteral("kind"));
    uid = VCard4::childText(card, QStringLiteral("uid"));
    prodid = VCard4::childText(card, QStringLiteral("prodid"));
}

// A list counts as filled as soon as it has an entry, even one with an empty value: after
// addTitle(QString()) the card is not empty. Name, birthday and anniversary are judged by their
// value alone, so parameters without a value do not count.
bool VCard4::Private::isEmpty() const
{
    return fn.isEmpty() && nickname.isEmpty() && email.isEmpty() && tel.isEmpty() && org.isEmpty() && title.isEmpty()
        && role.isEmpty() && note.isEmpty() && url.isEmpty() && categories.isEmpty() && fburl.isEmpty()
        && caladruri.isEmpty() && caluri.isEmpty() && geo.isEmpty() && impp.isEmpty() && key.isEmpty() && lang.isEmpty()
        && logo.isEmpty() && member.isEmpty() && photo.isEmpty() && related.isEmpty() && sound.isEmpty()
        && source.isEmpty() && tz.isEmpty() && adr.isEmpty() && n.value.isEmpty() && bday.value.isNull()
        && anniversary.value.isNull() && sex == Sex::None && identity.isEmpty() && kind.isEmpty() && uid.isEmpty()
        && prodid.isEmpty() && clientpidmap.isEmpty() && rev.isNull();
}

// Builds the whole tree in a fixed order of properties and leaves out those without content. The
// document is used to create nodes; attaching the returned element is up to the caller.
QDomElement VCard4::Private::toXmlElement(QDomDocument &document) const
{
    const QString text = QStringLiteral("text");
    const QString uri = QStringLiteral("uri");
    QDomElement card = document.createElementNS(vcard4Namespace(), QStringLiteral("vcard"));

    if (!kind.isEmpty())
        card.appendChild(vcard4SingleValue(document, QStringLiteral("kind"), kind, false));

    writeTextProperties(card, fn, QStringLiteral("fn"), text);
    // A name with no components is dropped together with its parameters.
    if (!n.value.isEmpty()) {
        QDomElement e = n.value.toXmlElement(document);
        n.parameters.addTo(e);
        card.appendChild(e);
    }
    writeTextListProperties(card, nickname, QStringLiteral("nickname"), text);
    writeTextProperties(card, email, QStringLiteral("email"), text);
    // A phone value is either a URI or a text, so its child element is chosen entry by entry in
    // writeUriOrText, not given once for the list as for the plain text and URI properties. Keys
    // and related entries below work the same way.
    for (const UriOrTextProperty &p : tel) {
        QDomElement e = document.createElement(QStringLiteral("tel"));
        p.parameters.addTo(e);
        writeUriOrText(document, e, p.value);
        card.appendChild(e);
    }
    writeTextListProperties(card, org, QStringLiteral("org"), text);
    writeTextProperties(card, title, QStringLiteral("title"), text);
    writeTextProperties(card, role, QStringLiteral("role"), text);
    writeTextProperties(card, note, QStringLiteral("note"), text);
    writeUriProperties(card, url, QStringLiteral("url"), uri);
    writeDateTimeOrText(card, QStringLiteral("bday"), bday);
    writeDateTimeOrText(card, QStringLiteral("anniversary"), anniversary);

    // Either part is enough for a "gender" element. With an identity and no sex, an empty "sex"
    // element is still written before it.
    if (sex != Sex::None || !identity.isEmpty()) {
        QDomElement gender = document.createElement(QStringLiteral("gender"));
        // None has to be handled first, since its index would be -1. For Female the index is 2 - 1
        // = 1, which is 'F'.
        const QString letter
            = sex == Sex::None ? QString() : QString(QLatin1Char(vcard4SexLetters[static_cast<int>(sex) - 1]));
        gender.appendChild(textTag(document, QStringLiteral("sex"), letter));
        if (!identity.isEmpty()) {
            QDomElement identityElement = document.createElement(QStringLiteral("identity"));
            identityElement.appendChild(textTag(document, text, identity));
            gender.appendChild(identityElement);
        }
        card.appendChild(gender);
    }

    writeTextListProperties(card, categories, QStringLiteral("categories"), text);
    writeUriProperties(card, fburl, QStringLiteral("fburl"), uri);
    writeUriProperties(card, caladruri, QStringLiteral("caladruri"), uri);
    writeUriProperties(card, caluri, QStringLiteral("caluri"), uri);
    // QHash has no defined order, so these elements may come out in a different order from one
    // save to the next. Each entry carries its own source id, so the order has no meaning.
    for (auto it = clientpidmap.cbegin(); it != clientpidmap.cend(); ++it) {
        QDomElement e = document.createElement(QStringLiteral("clientpidmap"));
        e.appendChild(textTag(document, QStringLiteral("sourceid"), QString::number(it.key())));
        e.appendChild(textTag(document, uri, it.value()));
        card.appendChild(e);
    }
    writeUriProperties(card, geo, QStringLiteral("geo"), uri);
    writeUriProperties(card, impp, QStringLiteral("impp"), uri);
    for (const UriOrTextProperty &p : key) {
        QDomElement e = document.createElement(QStringLiteral("key"));
        p.parameters.addTo(e);
        writeUriOrText(document, e, p.value);
        card.appendChild(e);
    }
    writeTextProperties(card, lang, QStringLiteral("lang"), QStringLiteral("language-tag"));
    writeUriOrDataProperties(card, logo, QStringLiteral("logo"), uri);
    writeUriProperties(card, member, QStringLiteral("member"), uri);
    writeUriOrDataProperties(card, photo, QStringLiteral("photo"), uri);
    for (const UriOrTextProperty &p : related) {
        QDomElement e = document.createElement(QStringLiteral("related"));
        p.parameters.addTo(e);
        writeUriOrText(document, e, p.value);
        card.appendChild(e);
    }
    for (const TimeZoneProperty &p : tz) {
        QDomElement e = document.createElement(QStringLiteral("tz"));
        p.parameters.addTo(e);
        writeTimeZoneValue(document, e, p.value);
        card.appendChild(e);
    }
    writeUriOrDataProperties(card, sound, QStringLiteral("sound"), uri);
    writeUriProperties(card, source, QStringLiteral("source"), uri);

    if (rev.isValid()) {
        QDomElement e = document.createElement(QStringLiteral("rev"));
        e.appendChild(textTag(document, QStringLiteral("timestamp"), rev.toString(Qt::ISODate)));
        card.appendChild(e);
    }
    // The product id is written as text whatever it looks like, while a uid with a scheme goes
    // under "uri".
    if (!prodid.isEmpty())
        card.appendChild(vcard4SingleValue(document, QStringLiteral("prodid"), prodid, false));
    if (!uid.isEmpty())
        card.appendChild(vcard4SingleValue(document, QStringLiteral("uid"), uid, true));

    // An address without any component is skipped here, although isEmpty counts it. A card holding
    // nothing else is therefore not empty, yet gives a bare "vcard" element.
    for (const AddressProperty &p : adr) {
        if (p.value.isEmpty())
            continue;
        QDomElement e = p.value.toXmlElement(document);
        p.parameters.addTo(e);
        card.appendChild(e);
    }
    return card;
}

VCard4::VCard4() = default;

// Allocates a record whatever the element holds, so isNull() is false afterwards; use isEmpty() to
// learn whether anything was read.
VCard4::VCard4(const QDomElement &element)
    : d(new Private(element))
{
}

// Copying adds a reference to the same record. The copy operations and the destructor are defined
// here because the last holder deletes the record, which needs the full definition of Private.
VCard4::VCard4(const VCard4 &other) = default;

VCard4 &VCard4::operator=(const VCard4 &other) = default;

VCard4::~VCard4() = default;

VCard4 VCard4::fromXmlElement(const QDomElement &element)
{
    return VCard4(element);
}

bool VCard4::isEmpty() const
{
    return !d || d->isEmpty();
}

// Clones the record when other cards share it and does nothing on a null card. Call it before a
// setter when the change must not reach the other copies.
void VCard4::detach()
{
    if (d)
        d.detach();
}

// Gives the setters a record to write to, creating one for a null card but never detaching a
// shared one. Copies taken while the card was still null do not join the new record: after b = a
// and then a.setTitles(list), b is still null.
VCard4::Private *VCard4::record()
{
    if (!d)
        d = new Private;
    return d.data();
}

QDomElement VCard4::toXmlElement(QDomDocument &document) const
{
    return d ? d->toXmlElement(document) : QDomElement();
}

// An empty card is saved as well, as a "vcards" root with a bare "vcard"; only a null one is
// refused.
bool VCard4::saveToFile(const QString &fileName) const
{
    if (!d)
        return false;
    QDomDocument document;
    // The XML declaration must be the first node of the document, and QDomDocument::save takes the
    // stream's encoding from it.
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version='1.0' encoding='UTF-8'")));
    QDomElement root = document.createElementNS(vcard4Namespace(), QStringLiteral("vcards"));
    document.appendChild(root);
    root.appendChild(toXmlElement(document));

    // Written beside the old file and renamed over it, so a failed write leaves the old one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream stream(&file);
    document.save(stream, 4);
    // The stream has its own buffer, so it must be flushed before its status means anything and
    // before commit() renames the file; otherwise the end of the text could be missing.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    // commit() also reports errors met while writing or renaming, so its result is the final word
    // on the save.
    return file.commit();
}

VCard4 VCard4::fromDevice(QIODevice *device)
{
    QDomDocument document;
    // The second argument turns on namespace processing. Without it localName() and namespaceURI()
    // would be empty and the root check below would turn down every document.
    if (!device || !document.setContent(device, true))
        return VCard4();
    const QDomElement root = document.documentElement();
    if (root.localName() != QLatin1String("vcards") || root.namespaceURI() != vcard4Namespace())
        return VCard4();
    // Reads the first "vcard" and ignores further ones. The lookup does not check the namespace,
    // so a "vcard" from a foreign one gives an empty card here, not a null one.
    const QDomElement card = vcard4CardChild(root, QStringLiteral("vcard"));
    if (card.isNull())
        return VCard4();
    return VCard4(card);
}

// A file that cannot be opened and one with unsuitable content both give a null card, so the
// caller cannot tell them apart.
VCard4 VCard4::fromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return VCard4();
    return fromDevice(&file);
}

// Like the getters below, returns a copy, so editing the result leaves the card as it was; pass
// the edited list to a setter to store it. A null card and a card without the property give the
// same empty answer.
VCard4::TextProperties VCard4::fullName() const
{
    return d ? d->fn : TextProperties();
}

VCard4::NameProperty VCard4::name() const
{
    return d ? d->n : NameProperty();
}

VCard4::TextListProperties VCard4::nickName() const
{
    return d ? d->nickname : TextListProperties();
}

VCard4::UriOrDataProperties VCard4::photo() const
{
    return d ? d->photo : UriOrDataProperties();
}

// Without a birthday the value is a null date and time, for which DateTimeOrText::isNull() is
// true.
VCard4::DateTimeOrTextProperty VCard4::bday() const
{
    return d ? d->bday : DateTimeOrTextProperty();
}

VCard4::DateTimeOrTextProperty VCard4::anniversary() const
{
    return d ? d->anniversary : DateTimeOrTextProperty();
}

VCard4::Sex VCard4::sex() const
{
    return d ? d->sex : Sex::None;
}

QString VCard4::identity() const
{
    return d ? d->identity : QString();
}

VCard4::AddressProperties VCard4::addresses() const
{
    return d ? d->adr : AddressProperties();
}

VCard4::UriOrTextProperties VCard4::phones() const
{
    return d ? d->tel : UriOrTextProperties();
}

VCard4::TextProperties VCard4::emails() const
{
    return d ? d->email : TextProperties();
}

VCard4::UriProperties VCard4::impp() const
{
    return d ? d->impp : UriProperties();
}

VCard4::TextProperties VCard4::languages() const
{
    return d ? d->lang : TextProperties();
}

VCard4::TimeZoneProperties VCard4::timeZones() const
{
    return d ? d->tz : TimeZoneProperties();
}

VCard4::UriProperties VCard4::geo() const
{
    return d ? d->geo : UriProperties();
}

VCard4::TextProperties VCard4::titles() const
{
    return d ? d->title : TextProperties();
}

VCard4::TextProperties VCard4::roles() const
{
    return d ? d->role : TextProperties();
}

VCard4::UriOrDataProperties VCard4::logo() const
{
    return d ? d->logo : UriOrDataProperties();
}

VCard4::TextListProperties VCard4::orgs() const
{
    return d ? d->org : TextListProperties();
}

VCard4::UriProperties VCard4::members() const
{
    return d ? d->member : UriProperties();
}

VCard4::UriOrTextProperties VCard4::related() const
{
    return d ? d->related : UriOrTextProperties();
}

VCard4::TextListProperties VCard4::categories() const
{
    return d ? d->categories : TextListProperties();
}

VCard4::TextProperties VCard4::notes() const
{
    return d ? d->note : TextProperties();
}

// An absent kind comes back as an empty string, not as "individual", the kind vCard 4 assumes when
// none is stated.
QString VCard4::kind() const
{
    return d ? d->kind : QString();
}

QString VCard4::prodid() const
{
    return d ? d->prodid : QString();
}

// Holds the revision time kept in the record; the setters and adders below do not update it.
QDateTime VCard4::rev() const
{
    return d ? d->rev : QDateTime();
}

VCard4::UriOrDataProperties VCard4::sound() const
{
    return d ? d->sound : UriOrDataProperties();
}

QString VCard4::uid() const
{
    return d ? d->uid : QString();
}

VCard4::ClientPidMap VCard4::clientPidMap() const
{
    return d ? d->clientpidmap : ClientPidMap();
}

VCard4::UriProperties VCard4::urls() const
{
    return d ? d->url : UriProperties();
}

VCard4::UriOrTextProperties VCard4::keys() const
{
    return d ? d->key : UriOrTextProperties();
}

VCard4::UriProperties VCard4::sources() const
{
    return d ? d->source : UriProperties();
}

VCard4::UriProperties VCard4::freeBusyUrls() const
{
    return d ? d->fburl : UriProperties();
}

VCard4::UriProperties VCard4::calendarAddressUris() const
{
    return d ? d->caladruri : UriProperties();
}

VCard4::UriProperties VCard4::calendarUris() const
{
    return d ? d->caluri : UriProperties();
}

// As with every setter here, the call gives a null card a record, even when the list is empty: the
// card then stops being null but is still empty.
void VCard4::setFullName(const TextProperties &list)
{
    record()->fn = list;
}

void VCard4::setName(const NameProperty &name)
{
    record()->n = name;
}

void VCard4::setEmails(const TextProperties &list)
{
    record()->email = list;
}

void VCard4::setPhones(const UriOrTextProperties &list)
{
    record()->tel = list;
}

void VCard4::setOrgs(const TextListProperties &list)
{
    record()->org = list;
}

void VCard4::setTitles(const TextProperties &list)
{
    record()->title = list;
}

void VCard4::setRoles(const TextProperties &list)
{
    record()->role = list;
}

void VCard4::setNotes(const TextProperties &list)
{
    record()->note = list;
}

void VCard4::setPhotos(const UriOrDataProperties &list)
{
    record()->photo = list;
}

void VCard4::setAddresses(const AddressProperties &list)
{
    record()->adr = list;
}

// A property with a null value clears the birthday, since isEmpty then ignores it and it is not
// written.
void VCard4::setBday(const DateTimeOrTextProperty &bday)
{
    record()->bday = bday;
}

void VCard4::setBday(const DateTimeOrText &value)
{
    // The whole property is replaced, so parameters of an earlier birthday are lost. Use the
    // overload taking a property to keep or set them.
    record()->bday = { Parameters(), value };
}

void VCard4::setPhoto(const UriOrData &value)
{
    // The outer braces make the list and the inner ones its single property, so all earlier photos
    // are dropped.
    record()->photo = { { Parameters(), value } };
}

// Adds one property holding all the given names: {"Al", "Bo"} is one nickname entry with two
// texts, not two entries. The returned reference lets the caller fill in parameters, as in
// addNickName(names).parameters.pref = 1. Do so before copying the list with nickName(), because a
// list copied afterwards shares its storage with the reference and would change too.
VCard4::TextListProperty &VCard4::addNickName(const QStringList &value)
{
    TextListProperties &list = record()->nickname;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::TextListProperty &VCard4::addCategories(const QStringList &value)
{
    // The list is bound by reference so that the append reaches the record; a plain variable would
    // be a copy and the new entry would be lost.
    TextListProperties &list = record()->categories;
    list.append({ Parameters(), value });
    return list.last();
}

// Appends without checking for empty or repeated values, as the other adders do, so calling it
// twice with the same title stores two entries.
VCard4::TextProperty &VCard4::addTitle(const QString &value)
{
    TextProperties &list = record()->title;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::TextProperty &VCard4::addRole(const QString &value)
{
    TextProperties &list = record()->role;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::TextProperty &VCard4::addNote(const QString &value)
{
    TextProperties &list = record()->note;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::UriProperty &VCard4::addUrl(const QUrl &value)
{
    UriProperties &list = record()->url;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::UriProperty &VCard4::addImpp(const QUrl &value)
{
    UriProperties &list = record()->impp;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::UriProperty &VCard4::addGeo(const QUrl &value)
{
    UriProperties &list = record()->geo;
    list.append({ Parameters(), value });
    return list.last();
}

// The type passed decides how the zone is kept: a QUrl, a QString for a zone name, or an int in
// seconds, where 5400 means an hour and a half east of UTC.
VCard4::TimeZoneProperty &VCard4::addTimeZone(const TimeZoneValue &value)
{
    TimeZoneProperties &list = record()->tz;
    list.append({ Parameters(), value });
    return list.last();
}

// Adds to the logos already there, unlike setPhoto, which replaces the list.
VCard4::UriOrDataProperty &VCard4::addLogo(const UriOrData &value)
{
    UriOrDataProperties &list = record()->logo;
    list.append({ Parameters(), value });
    return list.last();
}

VCard4::UriOrDataProperty &VCard4::addSound(const UriOrData &value)
{
    UriOrDataProperties &list = record()->sound;
    list.append({ Parameters(), value });
    return list.last();
}

} // namespace XMPP
