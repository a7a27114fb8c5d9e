/*
 * Turns a mood into a "mood" element and back, with MoodCatalog translating between the numeric
 * type held here and the child element's name. In both directions type 0 stands for no mood, and
 * the catalogue's answer to a failed lookup fits in with that, having type 0 and empty strings.
 */
#include "mood.h"

#include "moodcatalog.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {
const QString moodNamespace = QStringLiteral("http://jabber.org/protocol/mood");
}

Mood::Mood(Type type, const QString &text)
    : type_(type)
    , text_(text)
{
}

Mood::Mood(const QDomElement &element)
{
    fromXml(element);
}

QString Mood::displayText() const
{
    return type_ == 0 ? QString() : MoodCatalog::instance()->findEntryByType(type_).text();
}

QString Mood::typeValue() const
{
    return type_ == 0 ? QString() : MoodCatalog::instance()->findEntryByType(type_).value();
}

QDomElement Mood::toXml(QDomDocument &doc) const
{
    QDomElement mood = doc.createElementNS(moodNamespace, QStringLiteral("mood"));
    if (type_ != 0) {
        const QString value = typeValue();
        // A type the catalogue lacks has an empty name, so only the text is written.
        if (!value.isEmpty())
            mood.appendChild(doc.createElement(value));
    }
    if (!text_.isEmpty()) {
        QDomElement text = doc.createElement(QStringLiteral("text"));
        text.appendChild(doc.createTextNode(text_));
        mood.appendChild(text);
    }
    return mood;
}

void Mood::fromXml(const QDomElement &element)
{
    // Cleared first, so that an element of another name leaves a null mood and not the old values.
    type_ = 0;
    text_.clear();
    if (element.tagName() != QLatin1String("mood"))
        return;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("text"))
            text_ = child.text();
        else
            type_ = MoodCatalog::instance()->findEntryByValue(child.tagName()).type();
    }
}
