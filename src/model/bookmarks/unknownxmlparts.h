#pragma once

#include <QtCore/QStringList>
#include <QtXml/QDomDocument>

class QDomElement;

// What a reader did not know of an element: its other attributes and child elements,
// kept so that writing the element again hands back what other clients put there.
// Copies share what they keep; it never changes once taken.
class UnknownXmlParts {
public:
    UnknownXmlParts() = default;

    // The attributes without namespace whose names are not known, the attributes of any
    // namespace, and the child elements whose tag names are not known.
    static UnknownXmlParts of(
        const QDomElement &element, const QStringList &knownAttributes, const QStringList &knownChildren);
    // The child elements of every element of the list whose tag names are not known.
    static UnknownXmlParts ofChildren(const QList<QDomElement> &elements, const QStringList &knownChildren);

    bool isEmpty() const;
    // Sets the kept attributes on the element and appends copies of the kept children.
    void writeTo(QDomElement &element) const;

private:
    void keepChildren(const QDomElement &element, const QStringList &knownChildren);
    QDomElement holder();

    QDomDocument document;
};
