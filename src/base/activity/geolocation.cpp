/*
 * Reads a location from XML, writes it back and formats it as text for people. An unset number is
 * an empty optional and an unset text is a null string, and isNull() rests on that difference. The
 * readers and setters therefore turn null texts into empty ones. Each method has its own list of
 * fields, so a new field must be added to fromXml(), toXml(), isNull() and toString().
 */
#include "geolocation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <cmath>

namespace {
const QString geolocNamespace = QStringLiteral("http://jabber.org/protocol/geoloc");

// Looks up a label at run time; the QT_TRANSLATE_NOOP marks in toString() use this same context.
QString label(const char *text)
{
    return QCoreApplication::translate("GeoLocation", text);
}

// Text that is not a finite number reads as 0, still counted as set.
double readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// An element's text; an empty element still counts as an assigned text.
QString readText(const QDomElement &element)
{
    const QString text = element.text();
    return text.isNull() ? QStringLiteral("") : text;
}
} // namespace

GeoLocation::GeoLocation(const QDomElement &element)
{
    fromXml(element);
}

// Rounds for reading: 52.516275 becomes 52.5163, and 1234567 becomes 1.23457e+06.
QString GeoLocation::displayNumber(double value)
{
    return QString::number(value, 'g', 6);
}

// Adds no rounding: 52.516275 stays 52.516275, so a location can be read and written again without
// drifting.
QString GeoLocation::wireNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void GeoLocation::fromXml(const QDomElement &element)
{
    // A foreign element leaves the object as it was. Nothing is cleared for a geoloc element
    // either: only fields that have a child are replaced, and the others keep their values.
    if (element.tagName() != QLatin1String("geoloc"))
        return;
    // Pairs each element name with a pointer to the member it fills, so one loop serves all the
    // numbers.
    const struct {
        const char *name;
        Number GeoLocation::*field;
    } numbers[] = {
        { "alt", &GeoLocation::alt_ },
        { "bearing", &GeoLocation::bearing_ },
        { "error", &GeoLocation::error_ },
        { "lat", &GeoLocation::lat_ },
        { "lon", &GeoLocation::lon_ },
    };
    const struct {
        const char *name;
        QString GeoLocation::*field;
    } texts[] = {
        { "datum", &GeoLocation::datum_ },
        { "description", &GeoLocation::description_ },
        { "country", &GeoLocation::country_ },
        { "region", &GeoLocation::region_ },
        { "locality", &GeoLocation::locality_ },
        { "area", &GeoLocation::area_ },
        { "street", &GeoLocation::street_ },
        { "building", &GeoLocation::building_ },
        { "floor", &GeoLocation::floor_ },
        { "room", &GeoLocation::room_ },
        { "postalcode", &GeoLocation::postalcode_ },
        { "text", &GeoLocation::text_ },
    };
    // Children may come in any order; if a name is repeated the last one wins, and unknown names
    // are ignored.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        bool matched = false;
        for (const auto &number : numbers) {
            if (tag == QLatin1String(number.name)) {
                this->*number.field = readNumber(child.text());
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        for (const auto &text : texts) {
            if (tag == QLatin1String(text.name)) {
                this->*text.field = readText(child);
                break;
            }
        }
    }
}

QDomElement GeoLocation::toXml(QDomDocument &doc) const
{
    QDomElement geoloc = doc.createElementNS(geolocNamespace, QStringLiteral("geoloc"));
    auto append = [&](const char *name, const QString &value) {
        QDomElement child = doc.createElement(QLatin1String(name));
        child.appendChild(doc.createTextNode(value));
        geoloc.appendChild(child);
    };
    const std::pair<const char *, Number> numbers[] = {
        { "alt", alt_ },
        { "bearing", bearing_ },
        { "error", error_ },
        { "lat", lat_ },
        { "lon", lon_ },
    };
    for (const auto &[name, number] : numbers) {
        // Tests whether a number is set, not its value, so a latitude of 0 is still written.
        if (number)
            append(name, wireNumber(*number));
    }
    const std::pair<const char *, QString> texts[] = {
        { "datum", datum_ },
        { "description", description_ },
        { "country", country_ },
        { "region", region_ },
        { "locality", locality_ },
        { "area", area_ },
        { "street", street_ },
        { "building", building_ },
        { "floor", floor_ },
        { "room", room_ },
        { "postalcode", postalcode_ },
        { "text", text_ },
    };
    for (const auto &[name, text] : texts) {
        // Null and empty texts are both left out, so an assigned empty text does not survive a
        // round trip through XML.
        if (!text.isEmpty())
            append(name, text);
    }
    return geoloc;
}

bool GeoLocation::isNull() const
{
    if (alt_ || bearing_ || error_ || lat_ || lon_)
        return false;
    for (const QString *text : { &datum_, &description_, &country_, &region_, &locality_, &area_, &street_, &building_,
             &floor_, &room_, &postalcode_, &text_ }) {
        // Uses isNull(), not isEmpty(): a text assigned as empty makes the location count as set,
        // even though toXml() writes nothing for it.
        if (!text->isNull())
            return false;
    }
    return true;
}

QString GeoLocation::toString() const
{
    QString out;
    // One known coordinate is enough for the line, and missing ones show as 0: latitude 52.5 and
    // longitude 13.4 without altitude end in 52.5/13.4/0.
    if (lat_ || lon_ || alt_) {
        out += label("Latitude/Longitude/Altitude: ") + displayNumber(lat_.value_or(0)) + QLatin1Char('/')
            + displayNumber(lon_.value_or(0)) + QLatin1Char('/') + displayNumber(alt_.value_or(0));
    }
    if (bearing_)
        out += QLatin1Char('\n') + label("Bearing: ") + displayNumber(*bearing_);
    if (error_)
        out += QLatin1Char('\n') + label("Error: ") + displayNumber(*error_);
    // Area and street must stay last, because the building is appended to whichever line was
    // written last.
    const std::pair<const char *, const QString *> places[] = {
        { QT_TRANSLATE_NOOP("GeoLocation", "Datum: "), &datum_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Country: "), &country_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Postalcode: "), &postalcode_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Region: "), &region_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Locality: "), &locality_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Area: "), &area_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Street: "), &street_ },
    };
    for (const auto &[name, text] : places) {
        if (!text->isEmpty())
            out += QLatin1Char('\n') + label(name) + *text;
    }
    // Continues the street or area line: street "Main Street" and building "4" give "Main Street,
    // 4" after the label. With neither of them set, the building is not shown.
    if (!building_.isEmpty() && (!area_.isEmpty() || !street_.isEmpty()))
        out += QStringLiteral(", ") + building_;
    const std::pair<const char *, const QString *> rooms[] = {
        { QT_TRANSLATE_NOOP("GeoLocation", "Floor: "), &floor_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Room: "), &room_ },
        { QT_TRANSLATE_NOOP("GeoLocation", "Description: "), &description_ },
    };
    for (const auto &[name, text] : rooms) {
        if (!text->isEmpty())
            out += QLatin1Char('\n') + label(name) + *text;
    }
    // The free text comes last and has no label.
    if (!text_.isEmpty())
        out += QLatin1Char('\n') + text_;
    return out;
}
