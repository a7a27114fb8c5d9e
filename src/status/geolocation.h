/*
 * Holds a place as four optional texts and joins the filled ones into one line.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// A published location; for now the fields a tooltip line needs.
class GeoLocation {
public:
    QString locality;
    QString region;
    QString country;
    QString description;

    bool isNull() const { return locality.isEmpty() && region.isEmpty() && country.isEmpty() && description.isEmpty(); }
    QString toString() const
    {
        QStringList parts;
        for (const QString &part : { description, locality, region, country }) {
            // Skipping empty fields avoids stray commas: locality "Oslo" and country "Norway" give
            // "Oslo, Norway".
            if (!part.isEmpty())
                parts.append(part);
        }
        return parts.join(QStringLiteral(", "));
    }
};
