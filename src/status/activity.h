#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

// A user activity of the personal events: a general type and an optional specific one,
// each with its number and its element name.
class Activity {
public:
    // The specific type "other", which has no icon of its own.
    static constexpr int SpecificOther = 67;

    Activity() = default;
    Activity(int type, const QString &typeValue, int specificType = 0, const QString &specificTypeValue = QString());

    int type() const { return generalType; }
    int specificType() const { return specific; }
    QString typeValue() const { return generalName; }
    QString specificTypeValue() const { return specificName; }

private:
    int generalType = 0;
    int specific = 0;
    QString generalName;
    QString specificName;
};

Q_DECLARE_METATYPE(Activity)
