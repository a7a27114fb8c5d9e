#include "vcard4.h"

#include "private/vcard4_p.h"

namespace XMPP {

namespace {

const QString unknownMediaType = QStringLiteral("application/octet-stream");

bool hasRiffForm(const QByteArray &bytes, const char *form)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == form;
}

// vcard-temp carries binary values without a usable type, so the type is taken from the bytes.
QString imageTypeOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (hasRiffForm(bytes, "WEBP"))
        return QStringLiteral("image/webp");
    return unknownMediaType;
}

bool isMpegAudioFrame(const QByteArray &bytes)
{
    if (bytes.size() < 2 || quint8(bytes[0]) != 0xff)
        return false;
    const quint8 second = quint8(bytes[1]);
    const bool sync = (second & 0xe0) == 0xe0;
    const bool knownVersion = ((second >> 3) & 0x3) != 0x1;
    const bool knownLayer = ((second >> 1) & 0x3) != 0x0; // layer 0 is AAC's ADTS
    return sync && knownVersion && knownLayer;
}

QString soundTypeOf(const QByteArray &bytes)
{
    if (bytes.startsWith("OggS"))
        return QStringLiteral("audio/ogg");
    if (hasRiffForm(bytes, "WAVE"))
        return QStringLiteral("audio/wav");
    if (bytes.startsWith("fLaC"))
        return QStringLiteral("audio/flac");
    if (bytes.startsWith("ID3") || isMpegAudioFrame(bytes))
        return QStringLiteral("audio/mpeg");
    return unknownMediaType;
}

QStringList oneEntryUnlessEmpty(const QString &text)
{
    return text.isEmpty() ? QStringList() : QStringList { text };
}

VCard4::Parameters typeWords(const QList<std::pair<bool, const char *>> &flags, bool preferred)
{
    VCard4::Parameters parameters;
    for (const auto &flag : flags) {
        if (flag.first)
            parameters.type.append(QLatin1String(flag.second));
    }
    if (preferred)
        parameters.pref = 1;
    return parameters;
}

QDate birthdayDateOf(const VCard4::DateTimeOrText &value)
{
    if (const QDateTime *dateTime = std::get_if<QDateTime>(&value))
        return dateTime->date();
    if (const QDate *date = std::get_if<QDate>(&value))
        return *date;
    return QDate();
}

QString birthdayTextOf(const VCard4::DateTimeOrText &value)
{
    if (const QDateTime *dateTime = std::get_if<QDateTime>(&value))
        return dateTime->toString(Qt::ISODate);
    if (const QDate *date = std::get_if<QDate>(&value))
        return date->toString(Qt::ISODate);
    if (const QTime *time = std::get_if<QTime>(&value))
        return time->toString(Qt::ISODate);
    return std::get<QString>(value);
}

// A telephone given as a "tel:" URI keeps the number that follows the scheme.
QString phoneNumberOf(const VCard4::UriOrText &value)
{
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    const QUrl &uri = std::get<QUrl>(value);
    if (uri.scheme() == QLatin1String("tel"))
        return uri.path();
    return uri.toString();
}

} // namespace

VCard4::Parameters VCard4::Parameters::fromAddressFlags(const VCard::Address &a)
{
    return typeWords({ { a.home, "home" }, { a.work, "work" }, { a.postal, "postal" }, { a.parcel, "parcel" },
                         { a.domestic, "dom" }, { a.international, "intl" } },
        a.preferred);
}

VCard4::AddressValue::AddressValue(const VCard::Address &a)
    : pobox(oneEntryUnlessEmpty(a.poBox))
    , ext(oneEntryUnlessEmpty(a.extendedAddress))
    , street(oneEntryUnlessEmpty(a.street))
    , locality(oneEntryUnlessEmpty(a.locality))
    , region(oneEntryUnlessEmpty(a.region))
    , code(oneEntryUnlessEmpty(a.postalCode))
    , country(oneEntryUnlessEmpty(a.country))
{
}

VCard4 VCard4::fromVCard(const VCard &t)
{
    VCard4 card;
    Private *d = card.record();

    if (!t.fullName().isEmpty())
        d->fn = { { Parameters(), t.fullName() } };

    d->n = NameProperty();
    d->n.value.surname = oneEntryUnlessEmpty(t.familyName());
    d->n.value.given = oneEntryUnlessEmpty(t.givenName());
    d->n.value.additional = oneEntryUnlessEmpty(t.middleName());
    d->n.value.prefix = oneEntryUnlessEmpty(t.namePrefix());
    d->n.value.suffix = oneEntryUnlessEmpty(t.nameSuffix());

    if (!t.nickName().isEmpty())
        card.addNickName({ t.nickName() });

    if (!t.photo().isEmpty())
        card.setPhoto(UriOrData(t.photo(), imageTypeOf(t.photo())));
    else if (!t.photoUri().isEmpty())
        card.setPhoto(UriOrData(t.photoUri()));

    const QDate birthday = t.birthdayDate();
    if (birthday.isValid())
        card.setBday(DateTimeOrText(birthday));
    else if (!t.birthday().isEmpty())
        card.setBday(DateTimeOrText(t.birthday()));

    AddressProperties addresses;
    const VCard::AddressList tempAddresses = t.addresses();
    for (const VCard::Address &a : tempAddresses) {
        const AddressValue value(a);
        if (!value.isEmpty())
            addresses.append({ Parameters::fromAddressFlags(a), value });
    }
    d->adr = addresses;

    UriOrTextProperties phones;
    const VCard::PhoneList tempPhones = t.phones();
    for (const VCard::Phone &p : tempPhones) {
        if (p.number.isEmpty())
            continue;
        phones.append(
            { typeWords({ { p.home, "home" }, { p.work, "work" }, { p.voice, "voice" }, { p.fax, "fax" },
                            { p.pager, "pager" }, { p.messaging, "msg" }, { p.cell, "cell" }, { p.video, "video" },
                            { p.bbs, "bbs" }, { p.modem, "modem" }, { p.isdn, "isdn" }, { p.pcs, "pcs" } },
                  p.preferred),
                UriOrText(p.number) });
    }
    if (!phones.isEmpty())
        d->tel = phones;

    TextProperties emails;
    const VCard::EmailList tempEmails = t.emails();
    for (const VCard::Email &e : tempEmails) {
        if (e.userId.isEmpty())
            continue;
        emails.append(
            { typeWords({ { e.home, "home" }, { e.work, "work" }, { e.internet, "internet" }, { e.x400, "x400" } },
                  e.preferred),
                e.userId });
    }
    if (!emails.isEmpty())
        d->email = emails;

    if (!t.jabberId().isEmpty())
        card.addImpp(QUrl(t.jabberId(), QUrl::TolerantMode));
    if (!t.title().isEmpty())
        card.addTitle(t.title());
    if (!t.role().isEmpty())
        card.addRole(t.role());

    if (!t.logo().isEmpty())
        card.addLogo(UriOrData(t.logo(), imageTypeOf(t.logo())));
    else if (!t.logoUri().isEmpty())
        card.addLogo(UriOrData(t.logoUri()));

    const VCard::Org org = t.org();
    if (!org.name.isEmpty()) {
        d->org = { { Parameters(), { org.name } } };
        for (const QString &unit : org.units) {
            if (!unit.isEmpty())
                d->org.append({ Parameters(), { unit } });
        }
    }

    if (!t.categories().isEmpty())
        card.addCategories(t.categories());
    if (!t.note().isEmpty())
        card.addNote(t.note());
    if (!t.productId().isEmpty())
        d->prodid = t.productId();
    if (!t.revision().isEmpty())
        d->rev = QDateTime::fromString(t.revision(), Qt::ISODate);
    if (!t.uid().isEmpty())
        d->uid = t.uid();
    if (!t.url().isEmpty())
        card.addUrl(QUrl(t.url(), QUrl::TolerantMode));
    const VCard::Geo geo = t.geo();
    if (!geo.latitude.isEmpty() && !geo.longitude.isEmpty())
        card.addGeo(QUrl(QStringLiteral("geo:") + geo.latitude + QLatin1Char(',') + geo.longitude, QUrl::TolerantMode));
    if (!t.timeZone().isEmpty())
        card.addTimeZone(TimeZoneValue(t.timeZone()));
    if (!t.description().isEmpty())
        card.addNote(t.description());

    if (!t.sound().isEmpty())
        card.addSound(UriOrData(t.sound(), soundTypeOf(t.sound())));
    else if (!t.soundUri().isEmpty())
        card.addSound(UriOrData(t.soundUri()));

    return card;
}

VCard VCard4::toVCard() const
{
    VCard t = VCard::createEmpty();
    if (!d)
        return t;

    if (!d->fn.isEmpty())
        t.setFullName(preferredOf(d->fn).value);
    t.setGivenName(d->n.value.given.value(0));
    t.setMiddleName(d->n.value.additional.value(0));
    t.setFamilyName(d->n.value.surname.value(0));
    if (!d->nickname.isEmpty())
        t.setNickName(preferredOf(d->nickname).value.value(0));

    if (!d->bday.value.isNull()) {
        const QDate date = birthdayDateOf(d->bday.value);
        if (date.isValid())
            t.setBirthdayDate(date);
        else
            t.setBirthday(birthdayTextOf(d->bday.value));
    }

    if (!d->email.isEmpty()) {
        const TextProperty best = preferredOf(d->email);
        VCard::Email e;
        e.userId = best.value;
        e.preferred = best.parameters.pref > 0;
        e.home = best.parameters.type.contains(QLatin1String("home"));
        e.work = best.parameters.type.contains(QLatin1String("work"));
        e.internet = best.parameters.type.contains(QLatin1String("internet"));
        e.x400 = best.parameters.type.contains(QLatin1String("x400"));
        t.setEmails({ e });
    }

    if (!d->url.isEmpty())
        t.setUrl(preferredOf(d->url).value.toString());

    if (!d->tel.isEmpty()) {
        const UriOrTextProperty best = preferredOf(d->tel);
        VCard::Phone p;
        p.number = phoneNumberOf(best.value);
        p.home = best.parameters.type.contains(QLatin1String("home"));
        p.voice = best.parameters.type.contains(QLatin1String("voice"));
        t.setPhones({ p });
    }

    t.setPhoto(preferredPhotoData(d->photo));

    if (!d->adr.isEmpty()) {
        VCard::AddressList addresses;
        for (const AddressProperty &property : std::as_const(d->adr)) {
            const AddressValue &v = property.value;
            VCard::Address a;
            a.home = property.parameters.type.contains(QLatin1String("home"));
            a.poBox = v.pobox.value(0);
            a.extendedAddress = v.ext.value(0);
            a.street = v.street.value(0);
            a.locality = v.locality.value(0);
            a.region = v.region.value(0);
            a.postalCode = v.code.value(0);
            a.country = v.country.value(0);
            addresses.append(a);
        }
        t.setAddresses(addresses);
    }

    if (!d->org.isEmpty()) {
        VCard::Org org;
        org.name = d->org.first().value.value(0);
        for (qsizetype i = 1; i < d->org.size(); ++i)
            org.units.append(d->org.at(i).value.value(0));
        t.setOrg(org);
    }

    t.setTitle(preferredOf(d->title).value);
    t.setRole(preferredOf(d->role).value);
    t.setNote(preferredOf(d->note).value);
    return t;
}

} // namespace XMPP
