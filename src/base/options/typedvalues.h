#pragma once

#include "atomicxmlfile.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

class QRect;
class QSize;

// Reads the values of option files: an element whose "type" attribute names the value's
// type, holding text, "item" children or one element per map entry.
class TypedValueReader : public AtomicXmlFileReader {
protected:
    // The value of the current element; invalid for a type option files do not write.
    QVariant readValue(const QString &type);
    // A type readValue() does not know; the element is skipped unless this reads it.
    virtual QVariant readUnknownValue(const QString &type);

private:
    QStringList readStringList();
    QVariantList readVariantList();
    QVariantMap readVariantMap();
    // The whole-number children of the current element that bear one of the names.
    QHash<QString, int> readNumberFields(const QStringList &names);
    QRect readRect();
    QSize readSize();
};

// Writes values in the form TypedValueReader reads.
class TypedValueWriter : public AtomicXmlFileWriter {
protected:
    // The type attribute and the content of the current element.
    void writeValue(const QVariant &value);
    void writeNamedValue(const QString &name, const QVariant &value);
};
