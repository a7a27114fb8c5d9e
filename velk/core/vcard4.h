#pragma once

#include "vcard.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtCore/QUrl>

#include <variant>

class QDomDocument;
class QDomElement;
class QIODevice;

namespace XMPP {

// A contact card in the XML form of vCard 4 ("urn:ietf:params:xml:ns:vcard-4.0").
// Copies share one record and every setter changes it in place, so a change is seen
// through all copies; detach() gives a holder a record of its own.
class VCard4 {
public:
    // The parameters of one property; the other parameters a card may carry are not kept.
    class Parameters {
    public:
        Parameters() = default;
        // From a "parameters" element; a null element gives the default set.
        explicit Parameters(const QDomElement &element);

        // Appends a "parameters" element with the set members, or nothing when none is set.
        void addTo(QDomElement &propertyElement) const;
        bool isEmpty() const;

        // The type words of a vcard-temp address's flags, and pref 1 for its preferred flag.
        static Parameters fromAddressFlags(const VCard::Address &address);

        QStringList type;
        QString language;
        QString altid;
        QStringList pid;
        int pref = 0; // 1 is the most preferred, 0 means not stated
        QString geo;
        QString tz;
        QString label;
    };

    template<typename T> struct Property {
        Parameters parameters;
        T value;
    };

    // A URI or a text; a default value holds an empty URI.
    class UriOrText : public std::variant<QUrl, QString> {
    public:
        using std::variant<QUrl, QString>::variant;
        UriOrText() = default;
    };

    // A URI, a text (a zone name) or an offset from UTC in seconds, positive east of UTC.
    class TimeZoneValue : public std::variant<QUrl, QString, int> {
    public:
        using std::variant<QUrl, QString, int>::variant;
        TimeZoneValue() = default;
    };

    // A date and time, a date, a time of day or a text; a default value holds a null date and time.
    class DateTimeOrText : public std::variant<QDateTime, QDate, QTime, QString> {
    public:
        using std::variant<QDateTime, QDate, QTime, QString>::variant;
        DateTimeOrText() = default;

        // True when the alternative held is a null date and time, an invalid date, a null
        // time or a null text: such a value is not written.
        bool isNull() const;
    };

    // Either a reference (uri) or inline data with its media type.
    class UriOrData {
    public:
        UriOrData() = default;
        // A "data:<type>;base64,<data>" string gives inline data, any other string a URI.
        explicit UriOrData(const QString &uri);
        UriOrData(const QByteArray &data, const QString &mediaType);

        // The value as a URI: a "data:" URI for inline data with a media type.
        QString toString() const;

        QUrl uri;
        QByteArray data;
        QString mediaType;
    };

    class NameValue {
    public:
        NameValue() = default;
        explicit NameValue(const QDomElement &element);

        bool isEmpty() const;
        // The "n" element with its components; the caller adds the parameters.
        QDomElement toXmlElement(QDomDocument &document) const;

        QStringList surname;
        QStringList given;
        QStringList additional;
        QStringList prefix;
        QStringList suffix;
    };

    class AddressValue {
    public:
        AddressValue() = default;
        explicit AddressValue(const QDomElement &element);
        // Each non-empty part of a vcard-temp address as the one entry of its component.
        explicit AddressValue(const VCard::Address &address);

        bool isEmpty() const;
        // The "adr" element with its components; the caller adds the parameters.
        QDomElement toXmlElement(QDomDocument &document) const;

        QStringList pobox;
        QStringList ext;
        QStringList street;
        QStringList locality;
        QStringList region;
        QStringList code;
        QStringList country;
    };

    // Source identifier to URI.
    using ClientPidMap = QHash<int, QString>;

    using TextProperty = Property<QString>;
    using TextListProperty = Property<QStringList>;
    using UriProperty = Property<QUrl>;
    using UriOrTextProperty = Property<UriOrText>;
    using TimeZoneProperty = Property<TimeZoneValue>;
    using DateTimeOrTextProperty = Property<DateTimeOrText>;
    using UriOrDataProperty = Property<UriOrData>;
    using NameProperty = Property<NameValue>;
    using AddressProperty = Property<AddressValue>;

    using TextProperties = QList<TextProperty>;
    using TextListProperties = QList<TextListProperty>;
    using UriProperties = QList<UriProperty>;
    using UriOrTextProperties = QList<UriOrTextProperty>;
    using TimeZoneProperties = QList<TimeZoneProperty>;
    using UriOrDataProperties = QList<UriOrDataProperty>;
    using AddressProperties = QList<AddressProperty>;

    // The sex of the gender property: none, "M", "F", "O", "N", "U".
    enum class Sex { None = 0, Male = 1, Female = 2, Other = 3, NotApplicable = 4, Unknown = 5 };

    class Private;

    // A null card: no record.
    VCard4();
    // A card read from a "vcard" element; it has a record even when nothing was read.
    explicit VCard4(const QDomElement &element);
    VCard4(const VCard4 &other);
    VCard4 &operator=(const VCard4 &other);
    ~VCard4();

    bool isNull() const { return !d; }
    bool isEmpty() const;
    // Gives this card a record of its own when it shares one.
    void detach();

    // The same as the constructor from an element.
    static VCard4 fromXmlElement(const QDomElement &element);
    // The "vcard" element, not attached; a null element for a null card.
    QDomElement toXmlElement(QDomDocument &document) const;
    // Replaces the file with a "vcards" document holding this card; false for a null
    // card or when the file cannot be written, which then stays as it was.
    bool saveToFile(const QString &fileName) const;
    // The card of a "vcards" document; a null card when the content is not one.
    static VCard4 fromDevice(QIODevice *device);
    static VCard4 fromFile(const QString &fileName);

    // Conversions from and to a vcard-temp card; both lose what the other form cannot hold.
    static VCard4 fromVCard(const VCard &tempCard);
    VCard toVCard() const;

    // Lookups among the direct children, by element name whatever the namespace.
    static QString childText(const QDomElement &parent, const QString &name);
    static QStringList childTexts(const QDomElement &parent, const QString &name);
    static DateTimeOrTextProperty readDateTimeOrTextProperty(const QDomElement &cardElement, const QString &name);

    TextProperties fullName() const;
    NameProperty name() const;
    TextListProperties nickName() const;
    UriOrDataProperties photo() const;
    DateTimeOrTextProperty bday() const;
    DateTimeOrTextProperty anniversary() const;
    Sex sex() const;
    QString identity() const;
    AddressProperties addresses() const;
    UriOrTextProperties phones() const;
    TextProperties emails() const;
    UriProperties impp() const;
    TextProperties languages() const;
    TimeZoneProperties timeZones() const;
    UriProperties geo() const;
    TextProperties titles() const;
    TextProperties roles() const;
    UriOrDataProperties logo() const;
    TextListProperties orgs() const;
    UriProperties members() const;
    UriOrTextProperties related() const;
    TextListProperties categories() const;
    TextProperties notes() const;
    QString kind() const;
    QString prodid() const;
    QDateTime rev() const;
    UriOrDataProperties sound() const;
    QString uid() const;
    ClientPidMap clientPidMap() const;
    UriProperties urls() const;
    UriOrTextProperties keys() const;
    UriProperties sources() const;
    UriProperties freeBusyUrls() const;
    UriProperties calendarAddressUris() const;
    UriProperties calendarUris() const;

    // Replacing setters.
    void setFullName(const TextProperties &list);
    void setName(const NameProperty &name);
    void setEmails(const TextProperties &list);
    void setPhones(const UriOrTextProperties &list);
    void setOrgs(const TextListProperties &list);
    void setTitles(const TextProperties &list);
    void setRoles(const TextProperties &list);
    void setNotes(const TextProperties &list);
    void setPhotos(const UriOrDataProperties &list);
    void setAddresses(const AddressProperties &list);
    void setBday(const DateTimeOrTextProperty &bday);

    // Value setters: one property with empty parameters.
    void setBday(const DateTimeOrText &value);
    void setPhoto(const UriOrData &value);

    // Adding setters: the reference stays valid until that list next changes.
    TextListProperty &addNickName(const QStringList &value);
    TextListProperty &addCategories(const QStringList &value);
    TextProperty &addTitle(const QString &value);
    TextProperty &addRole(const QString &value);
    TextProperty &addNote(const QString &value);
    UriProperty &addUrl(const QUrl &value);
    UriProperty &addImpp(const QUrl &value);
    UriProperty &addGeo(const QUrl &value);
    TimeZoneProperty &addTimeZone(const TimeZoneValue &value);
    UriOrDataProperty &addLogo(const UriOrData &value);
    UriOrDataProperty &addSound(const UriOrData &value);

private:
    Private *record();

    QExplicitlySharedDataPointer<Private> d;
};

// The preferred property of a list: the first of those with the smallest stated pref,
// or the first of the list when none states one; an empty property for an empty list.
template<typename T> VCard4::Property<T> preferredOf(const QList<VCard4::Property<T>> &list)
{
    const VCard4::Property<T> *best = nullptr;
    for (const VCard4::Property<T> &p : list) {
        if (!best)
            best = &p;
        else if (p.parameters.pref > 0 && (best->parameters.pref <= 0 || p.parameters.pref < best->parameters.pref))
            best = &p;
    }
    return best ? *best : VCard4::Property<T>();
}

// The data of the preferred photo among those that hold inline data; empty when none does.
QByteArray preferredPhotoData(const VCard4::UriOrDataProperties &photos);

} // namespace XMPP
