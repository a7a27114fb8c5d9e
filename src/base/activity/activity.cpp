/*
 * Converts an activity between its numeric types and its XML form, with ActivityCatalog
 * translating numbers to element names and back. The object stores only the two numbers and the
 * free text; names and display texts are looked up on each call. In the XML, the specific element
 * sits inside the general one, and the text is a sibling of the general one.
 */
#include "activity.h"

#include "activitycatalog.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {
const QString activityNamespace = QStringLiteral("http://jabber.org/protocol/activity");
}

Activity::Activity(Type type, SpecificType specificType, const QString &text)
    : type_(type)
    , specificType_(specificType)
    , text_(text)
{
}

Activity::Activity(const QDomElement &element)
{
    fromXml(element);
}

QString Activity::typeText() const
{
    return ActivityCatalog::instance()->findEntryByType(type_).text();
}

QString Activity::typeValue() const
{
    return ActivityCatalog::instance()->findEntryByType(type_).value();
}

QString Activity::specificTypeText() const
{
    return ActivityCatalog::instance()->findEntryBySpecificType(specificType_).text();
}

QString Activity::specificTypeValue() const
{
    return ActivityCatalog::instance()->findEntryBySpecificType(specificType_).value();
}

QDomElement Activity::toXml(QDomDocument &doc) const
{
    QDomElement activity = doc.createElementNS(activityNamespace, QStringLiteral("activity"));
    // Type 0 must not reach the lookup, which would find the "other" row and write that element.
    if (type_ != 0) {
        const ActivityCatalog *catalog = ActivityCatalog::instance();
        const QString general = catalog->findEntryByType(type_).value();
        // The constructor accepts unknown numbers; type 12, for example, finds the empty entry,
        // which has no element name to write.
        if (!general.isEmpty()) {
            QDomElement generalElement = doc.createElement(general);
            // Specific type 0 is tested first because every general row carries it: a lookup would
            // return doing_chores, the first of them.
            const QString specific
                = specificType_ != 0 ? catalog->findEntryBySpecificType(specificType_).value() : QString();
            if (!specific.isEmpty())
                generalElement.appendChild(doc.createElement(specific));
            activity.appendChild(generalElement);
        }
    }
    if (!text_.isEmpty()) {
        QDomElement text = doc.createElement(QStringLiteral("text"));
        text.appendChild(doc.createTextNode(text_));
        activity.appendChild(text);
    }
    return activity;
}

void Activity::fromXml(const QDomElement &element)
{
    // Cleared before the tag check, so a foreign element leaves a null activity rather than the
    // old values.
    type_ = 0;
    specificType_ = 0;
    text_.clear();
    if (element.tagName() != QLatin1String("activity"))
        return;
    const ActivityCatalog *catalog = ActivityCatalog::instance();
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("text")) {
            text_ = child.text();
            continue;
        }
        // A name the catalog does not know gives type 0.
        type_ = catalog->findEntryByValue(child.tagName()).type();
        const QDomElement specific = child.firstChildElement();
        // Only the specific number is taken from this row. For cycling the lookup finds the row
        // under exercising, but the one under traveling has the same number 17, so the general
        // type read above stays right.
        if (!specific.isNull())
            specificType_ = catalog->findEntryByValue(specific.tagName()).specificType();
    }
}
