#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

// A published mood: its type (0 is none) with the element name, and an optional text.
class Mood {
public:
    Mood() = default;
    Mood(int type, const QString &typeValue, const QString &text = QString())
        : type_(type)
        , typeValue_(typeValue)
        , text_(text)
    {
    }

    bool isNull() const { return type_ == 0 && text_.isEmpty(); }
    int type() const { return type_; }
    // The element name, e.g. "afraid"; also the icon name after "mood/".
    QString typeValue() const { return typeValue_; }
    // For now the element name with a capital; translated names come with the mood dialog.
    QString displayText() const
    {
        return typeValue_.isEmpty() ? QString() : typeValue_.left(1).toUpper() + typeValue_.mid(1);
    }
    QString text() const { return text_; }

private:
    int type_ = 0;
    QString typeValue_;
    QString text_;
};

Q_DECLARE_METATYPE(Mood)
