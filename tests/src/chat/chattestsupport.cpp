/*
 * Flattens an element to plain text by walking its children in order and calling itself for nested
 * elements; kept text keeps its own spaces, and comments are dropped.
 */
#include "chattestsupport.h"

#include <QtXml/QDomElement>

QString linesOf(const QDomElement &element)
{
    QString out;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Blank text between elements is only the sender's indentation.
        if (node.isText() && !node.toText().data().trimmed().isEmpty())
            out += node.toText().data();
        else if (node.isElement())
            out += node.toElement().tagName() == QLatin1String("br") ? QStringLiteral("\n") : linesOf(node.toElement());
    }
    return out;
}
