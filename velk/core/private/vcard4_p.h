/*
 * Declares the shared data behind a vCard 4 record: one member per property, and static helpers
 * that move those members from and to XML. The constructor taking an element goes from DOM to
 * members, and toXmlElement goes back, building its element in the caller's document. The helpers
 * are static and touch no record by themselves: readers fill the list passed as "to", and writers
 * get both the target element and the values as arguments. Deriving from QSharedData supplies the
 * reference count that implicit sharing needs.
 */
#pragma once

#include "vcard4.h"

#include <QtCore/QSharedData>

class QDomDocument;
class QDomElement;

namespace XMPP {

// A function rather than a global, so it can be called during static initialisation without
// depending on the order in which files are set up. The text equals vcard4NS in protocol.cpp, and
// the two must stay the same.
inline QString vcard4Namespace()
{
    return QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");
}

class VCard4::Private : public QSharedData {
public:
    Private() = default;
    // Copies member by member, so a property added below is copied with no further work.
    // QSharedData starts the copy with its own count instead of taking over the other's.
    Private(const Private &other) = default;
    // The card reader: an element outside the vCard 4 namespace gives an empty record.
    explicit Private(const QDomElement &cardElement);

    bool isEmpty() const;
    QDomElement toXmlElement(QDomDocument &document) const;

    // Per-kind readers: one property per child element of that name, in document order.
    static void readTextProperties(const QDomElement &card, const QString &name, TextProperties &to);
    static void readTextListProperties(const QDomElement &card, const QString &name, TextListProperties &to);
    static void readUriProperties(const QDomElement &card, const QString &name, UriProperties &to);
    static void readUriOrTextProperties(const QDomElement &card, const QString &name, UriOrTextProperties &to);
    static void readTimeZoneProperties(const QDomElement &card, const QString &name, TimeZoneProperties &to);
    static void readUriOrDataProperties(const QDomElement &card, const QString &name, UriOrDataProperties &to);
    // This reader and the address reader receive the property element itself and no name, unlike
    // their neighbours, so finding the elements in the card is left to the caller.
    static void readLanguageProperty(const QDomElement &langElement, TextProperties &to);
    static void readAddressProperty(const QDomElement &adrElement, AddressProperties &to);
    static void readClientPidMap(const QDomElement &card, const QString &name, ClientPidMap &to);

    // Per-kind list writers: one property element per entry, nothing for an empty list.
    static void writeTextProperties(
        QDomElement &card, const TextProperties &list, const QString &name, const QString &valueName);
    static void writeTextListProperties(
        QDomElement &card, const TextListProperties &list, const QString &name, const QString &valueName);
    static void writeUriProperties(
        QDomElement &card, const UriProperties &list, const QString &name, const QString &valueName);
    static void writeUriOrDataProperties(
        QDomElement &card, const UriOrDataProperties &list, const QString &name, const QString &valueName);

    // Value writers, into a property element the caller made.
    static void writeUriOrText(QDomDocument &document, QDomElement &property, const UriOrText &value);
    static void writeTimeZoneValue(QDomDocument &document, QDomElement &property, const TimeZoneValue &value);
    // Takes the offset as whole seconds, the same unit as formatUtcOffset, not as minutes or as
    // text.
    static void writeUtcOffset(QDomDocument &document, QDomElement &property, int seconds);
    // Appends the property element itself, and only when the value is set.
    static void writeDateTimeOrText(QDomElement &card, const QString &name, const DateTimeOrTextProperty &property);
    static void appendValueElements(
        QDomDocument &document, QDomElement &parent, const QString &name, const QStringList &values);

    // The result is a bare int with no separate success flag, and 0 is also the offset of UTC
    // itself.
    static int parseUtcOffset(const QString &text);
    static QString formatUtcOffset(int seconds);

    UriProperties source;
    // A plain string holds one value and no parameters, as do identity, prodid and uid. The list
    // members can hold several entries for one property.
    QString kind;
    TextProperties fn;
    NameProperty n;
    TextListProperties nickname;
    UriOrDataProperties photo;
    DateTimeOrTextProperty bday;
    DateTimeOrTextProperty anniversary;
    // Given a start value explicitly, so that a record built by the default constructor has a
    // defined state here.
    Sex sex = Sex::None;
    QString identity;
    AddressProperties adr;
    UriOrTextProperties tel;
    TextProperties email;
    UriProperties impp;
    TextProperties lang;
    TimeZoneProperties tz;
    UriProperties geo;
    TextProperties title;
    TextProperties role;
    UriOrDataProperties logo;
    TextListProperties org;
    UriProperties member;
    UriOrTextProperties related;
    TextListProperties categories;
    TextProperties note;
    QString prodid;
    // A default-built QDateTime is invalid, which sets a record with no revision time apart from
    // one with a real time.
    QDateTime rev;
    UriOrDataProperties sound;
    QString uid;
    ClientPidMap clientpidmap;
    UriProperties url;
    UriOrTextProperties key;
    UriProperties fburl;
    UriProperties caladruri;
    UriProperties caluri;
};

} // namespace XMPP
