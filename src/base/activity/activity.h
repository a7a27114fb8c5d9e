#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QDomDocument;
class QDomElement;

// A published activity: a general type (0 is none), a specific type within it (0 is
// none) and a free text.
class Activity {
public:
    using Type = qint32;
    using SpecificType = qint32;

    // The specific type "other", which has no icon of its own.
    static constexpr SpecificType SpecificOther = 67;

    Activity() = default;
    // The types are not checked, nor that the specific one belongs to the general one.
    Activity(Type type, SpecificType specificType, const QString &text);
    explicit Activity(const QDomElement &element);

    Type type() const { return type_; }
    SpecificType specificType() const { return specificType_; }
    QString text() const { return text_; }
    bool isNull() const { return type_ == 0 && text_.isEmpty(); }

    // For general type 0 these give the "other" row.
    QString typeText() const;
    QString typeValue() const;
    QString specificTypeText() const;
    QString specificTypeValue() const;

    QDomElement toXml(QDomDocument &doc) const;
    void fromXml(const QDomElement &element);

private:
    Type type_ = 0;
    SpecificType specificType_ = 0;
    QString text_;
};

Q_DECLARE_METATYPE(Activity)
