#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QDomDocument;
class QDomElement;

// A published mood: a row of the mood catalogue (0 is none) and a free text.
class Mood {
public:
    using Type = qint32;

    Mood() = default;
    // The type is not checked: callers pass 0 or a type taken from the catalogue.
    Mood(Type type, const QString &text);
    explicit Mood(const QDomElement &element);

    Type type() const { return type_; }
    QString text() const { return text_; }
    bool isNull() const { return type_ == 0 && text_.isEmpty(); }

    // Catalogue texts for the type; empty for 0 or a type outside the catalogue.
    QString displayText() const;
    // The element name, e.g. "in_awe"; also the icon name after "mood/".
    QString typeValue() const;

    // A new element not yet attached anywhere; type 0 and no text give an empty "mood".
    QDomElement toXml(QDomDocument &doc) const;
    void fromXml(const QDomElement &element);

private:
    Type type_ = 0;
    QString text_;
};

Q_DECLARE_METATYPE(Mood)
