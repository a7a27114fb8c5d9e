#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomDocument;
class QDomElement;
class QIODevice;

namespace XMPP {

// The media type ("image/png", ...) of the image the device holds, named from its
// content; empty when no image reader recognises it.
QString detectImageMediaType(QIODevice *device);

// A vcard-temp contact card. Copies share one record until one of them changes a
// field; a default-constructed card is null (it has no record) and is empty.
class VCard {
public:
    enum PrivacyClass { ClassNone = 0, ClassPublic = 1, ClassPrivate = 2, ClassConfidential = 3 };

    struct Address {
        bool home = false;
        bool work = false;
        bool postal = false;
        bool parcel = false;
        bool domestic = false;
        bool international = false;
        bool preferred = false;

        QString poBox;
        QString extendedAddress;
        QString street;
        QString locality;
        QString region;
        QString postalCode;
        QString country;
    };
    using AddressList = QList<Address>;

    struct Label {
        bool home = false;
        bool work = false;
        bool postal = false;
        bool parcel = false;
        bool domestic = false;
        bool international = false;
        bool preferred = false;

        QStringList lines;
    };
    using LabelList = QList<Label>;

    struct Phone {
        bool home = false;
        bool work = false;
        bool voice = false;
        bool fax = false;
        bool pager = false;
        bool messaging = false;
        bool cell = false;
        bool video = false;
        bool bbs = false;
        bool modem = false;
        bool isdn = false;
        bool pcs = false;
        bool preferred = false;

        QString number;
    };
    using PhoneList = QList<Phone>;

    struct Email {
        bool home = false;
        bool work = false;
        bool internet = false;
        bool x400 = false;
        bool preferred = false;

        QString userId;
    };
    using EmailList = QList<Email>;

    struct Geo {
        QString latitude;
        QString longitude;
    };

    struct Org {
        QString name;
        QStringList units;
    };

    VCard();
    VCard(const VCard &other);
    VCard &operator=(const VCard &other);
    ~VCard();

    // A card read from outside holds nested AGENT cards down to this depth; deeper
    // ones are dropped.
    static constexpr int MaxAgentDepth = 4;
    // Decoded PHOTO, LOGO, SOUND and KEY values above this size are dropped.
    static constexpr qsizetype MaxBinarySize = 8 * 1024 * 1024;

    static VCard fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc) const;

    static VCard createEmpty();
    bool isNull() const;
    bool isEmpty() const;
    // Gives this handle a record of its own when the record is shared; a null card stays null.
    void detach();

    // Setters on a null card give it a fresh record first.
    QString version() const;
    void setVersion(const QString &version);
    QString fullName() const;
    void setFullName(const QString &fullName);
    QString familyName() const;
    void setFamilyName(const QString &familyName);
    QString givenName() const;
    void setGivenName(const QString &givenName);
    QString middleName() const;
    void setMiddleName(const QString &middleName);
    QString namePrefix() const;
    void setNamePrefix(const QString &namePrefix);
    QString nameSuffix() const;
    void setNameSuffix(const QString &nameSuffix);
    QString nickName() const;
    void setNickName(const QString &nickName);

    QByteArray photo() const;
    void setPhoto(const QByteArray &photo);
    QString photoUri() const;
    void setPhotoUri(const QString &photoUri);

    QString birthday() const;
    void setBirthday(const QString &birthday);
    // The birthday as a yyyy-MM-dd date; invalid when it is in any other form.
    QDate birthdayDate() const;
    void setBirthdayDate(const QDate &date);

    AddressList addresses() const;
    void setAddresses(const AddressList &addresses);
    LabelList labels() const;
    void setLabels(const LabelList &labels);
    PhoneList phones() const;
    void setPhones(const PhoneList &phones);
    EmailList emails() const;
    void setEmails(const EmailList &emails);

    QString jabberId() const;
    void setJabberId(const QString &jabberId);
    QString mailer() const;
    void setMailer(const QString &mailer);
    QString timeZone() const;
    void setTimeZone(const QString &timeZone);
    Geo geo() const;
    void setGeo(const Geo &geo);
    QString title() const;
    void setTitle(const QString &title);
    QString role() const;
    void setRole(const QString &role);

    QByteArray logo() const;
    void setLogo(const QByteArray &logo);
    QString logoUri() const;
    void setLogoUri(const QString &logoUri);

    // The nested card; a null card when there is none. Setting a null card removes it.
    VCard agent() const;
    void setAgent(const VCard &agent);
    QString agentUri() const;
    void setAgentUri(const QString &agentUri);

    Org org() const;
    void setOrg(const Org &org);
    QStringList categories() const;
    void setCategories(const QStringList &categories);
    QString note() const;
    void setNote(const QString &note);
    QString productId() const;
    void setProductId(const QString &productId);
    QString revision() const;
    void setRevision(const QString &revision);
    QString sortString() const;
    void setSortString(const QString &sortString);

    QByteArray sound() const;
    void setSound(const QByteArray &sound);
    QString soundUri() const;
    void setSoundUri(const QString &soundUri);
    QString soundPhonetic() const;
    void setSoundPhonetic(const QString &soundPhonetic);

    QString uid() const;
    void setUid(const QString &uid);
    QString url() const;
    void setUrl(const QString &url);
    QString description() const;
    void setDescription(const QString &description);
    PrivacyClass privacyClass() const;
    void setPrivacyClass(PrivacyClass privacyClass);
    QByteArray key() const;
    void setKey(const QByteArray &key);

    // The media type of the image bytes; empty for empty or unrecognised bytes.
    static QString imageMediaType(const QByteArray &data);

private:
    class Private;
    QExplicitlySharedDataPointer<Private> d;

    static VCard fromXml(const QDomElement &e, int depth);
    Private *writable();
};

} // namespace XMPP
