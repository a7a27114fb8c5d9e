#pragma once

#include <QtCore/QString>

#include <optional>

class QDomDocument;
class QDomElement;

// A published user location. Numbers are kept and written at full precision; a text
// field tells "never assigned" (null) from an assigned empty text.
class GeoLocation {
public:
    using Number = std::optional<double>;

    GeoLocation() = default;
    explicit GeoLocation(const QDomElement &element);

    void fromXml(const QDomElement &element);
    QDomElement toXml(QDomDocument &doc) const;

    bool isNull() const;
    // Plain text, one part a line; remote texts are taken as they are.
    QString toString() const;

    Number alt() const { return alt_; }
    Number bearing() const { return bearing_; }
    Number error() const { return error_; }
    Number lat() const { return lat_; }
    Number lon() const { return lon_; }
    QString datum() const { return datum_; }
    QString description() const { return description_; }
    QString country() const { return country_; }
    QString region() const { return region_; }
    QString locality() const { return locality_; }
    QString area() const { return area_; }
    QString street() const { return street_; }
    QString building() const { return building_; }
    QString floor() const { return floor_; }
    QString room() const { return room_; }
    QString postalcode() const { return postalcode_; }
    QString text() const { return text_; }

    void setAlt(double value) { alt_ = value; }
    void setBearing(double value) { bearing_ = value; }
    void setError(double value) { error_ = value; }
    void setLat(double value) { lat_ = value; }
    void setLon(double value) { lon_ = value; }
    void setDatum(const QString &value) { datum_ = assigned(value); }
    void setDescription(const QString &value) { description_ = assigned(value); }
    void setCountry(const QString &value) { country_ = assigned(value); }
    void setRegion(const QString &value) { region_ = assigned(value); }
    void setLocality(const QString &value) { locality_ = assigned(value); }
    void setArea(const QString &value) { area_ = assigned(value); }
    void setStreet(const QString &value) { street_ = assigned(value); }
    void setBuilding(const QString &value) { building_ = assigned(value); }
    void setFloor(const QString &value) { floor_ = assigned(value); }
    void setRoom(const QString &value) { room_ = assigned(value); }
    void setPostalcode(const QString &value) { postalcode_ = assigned(value); }
    void setText(const QString &value) { text_ = assigned(value); }

    // The short form of a number for people: 6 significant digits.
    static QString displayNumber(double value);
    // The form of a number on the wire: the shortest text that reads back the same value.
    static QString wireNumber(double value);

private:
    // Any assignment, even of a null string, counts as set.
    static QString assigned(const QString &value) { return value.isNull() ? QStringLiteral("") : value; }

    Number alt_;
    Number bearing_;
    Number error_;
    Number lat_;
    Number lon_;
    QString datum_;
    QString description_;
    QString country_;
    QString region_;
    QString locality_;
    QString area_;
    QString street_;
    QString building_;
    QString floor_;
    QString room_;
    QString postalcode_;
    QString text_;
};
