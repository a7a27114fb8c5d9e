#include "optionstreereader.h"

#include "optionstree.h"
#include "varianttree.h"

#include <QtCore/QBuffer>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>

OptionsTreeReader::OptionsTreeReader(OptionsTree *options)
    : target(options)
{
}

OptionsTreeReader::~OptionsTreeReader() = default;

bool OptionsTreeReader::readDocument(QIODevice *device)
{
    setDevice(device);
    while (!atEnd()) {
        readNext();
        if (isStartElement())
            readTree(&target->tree_);
    }
    return !hasError();
}

void OptionsTreeReader::readTree(VariantTree *tree)
{
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (!isStartElement())
            continue;
        const QString name = this->name().toString();
        const QString comment = attributes().value(QLatin1String("comment")).toString();
        if (!comment.isEmpty())
            tree->comments.insert(name, comment);
        const QString type = attributes().value(QLatin1String("type")).toString();
        if (!type.isEmpty()) {
            const QVariant value = readValue(type);
            if (value.isValid())
                tree->values.insert(name, value);
            else
                tree->unrecognisedElementTexts.insert(name, lastUnrecognisedElementText);
        } else {
            VariantTree *child = tree->childTrees.value(name);
            if (!child) {
                child = new VariantTree(tree);
                tree->childTrees.insert(name, child);
            }
            readTree(child);
        }
    }
}

QVariant OptionsTreeReader::readValue(const QString &type)
{
    if (type == QLatin1String("QStringList"))
        return readStringList();
    if (type == QLatin1String("QVariantList"))
        return readVariantList();
    if (type == QLatin1String("QVariantMap"))
        return readVariantMap();
    if (type == QLatin1String("QVariantHash")) {
        const QVariantMap map = readVariantMap();
        QVariantHash hash;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            hash.insert(it.key(), it.value());
        return hash;
    }
    if (type == QLatin1String("QSize"))
        return readSize();
    if (type == QLatin1String("QRect"))
        return readRect();
    if (type == QLatin1String("QByteArray"))
        return QByteArray::fromBase64(readElementText(QXmlStreamReader::IncludeChildElements).toLatin1());

    QMetaType scalarType;
    if (type == QLatin1String("QString"))
        scalarType = QMetaType::fromType<QString>();
    else if (type == QLatin1String("bool"))
        scalarType = QMetaType::fromType<bool>();
    else if (type == QLatin1String("int"))
        scalarType = QMetaType::fromType<int>();
    else if (type == QLatin1String("qulonglong"))
        scalarType = QMetaType::fromType<qulonglong>();
    else if (type == QLatin1String("QKeySequence"))
        scalarType = QMetaType::fromType<QKeySequence>();
    else if (type == QLatin1String("QColor"))
        scalarType = QMetaType::fromType<QColor>();
    if (scalarType.isValid()) {
        QVariant value(readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        value.convert(scalarType);
        return value;
    }

    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();
    copyElement(&writer);
    writer.writeEndDocument();
    lastUnrecognisedElementText = QString::fromUtf8(text);
    return QVariant();
}

QStringList OptionsTreeReader::readStringList()
{
    QStringList list;
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (isStartElement() && name() == QLatin1String("item"))
            list.append(readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return list;
}

QVariantList OptionsTreeReader::readVariantList()
{
    QVariantList list;
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (isStartElement() && name() == QLatin1String("item"))
            list.append(readValue(attributes().value(QLatin1String("type")).toString()));
    }
    return list;
}

QVariantMap OptionsTreeReader::readVariantMap()
{
    // The streaming form keeps map entries too: one value element per entry, as the DOM form does.
    QVariantMap map;
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (!isStartElement())
            continue;
        const QString key = name().toString();
        const QVariant value = readValue(attributes().value(QLatin1String("type")).toString());
        if (value.isValid())
            map.insert(key, value);
    }
    return map;
}

QRect OptionsTreeReader::readRect()
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (!isStartElement())
            continue;
        if (name() == QLatin1String("x"))
            x = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
        else if (name() == QLatin1String("y"))
            y = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
        else if (name() == QLatin1String("width"))
            width = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
        else if (name() == QLatin1String("height"))
            height = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
    }
    return QRect(x, y, width, height);
}

QSize OptionsTreeReader::readSize()
{
    int width = 0;
    int height = 0;
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (!isStartElement())
            continue;
        if (name() == QLatin1String("width"))
            width = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
        else if (name() == QLatin1String("height"))
            height = readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10);
    }
    return QSize(width, height);
}

void OptionsTreeReader::copyElement(QXmlStreamWriter *writer)
{
    writer->writeStartElement(name().toString());
    const QXmlStreamAttributes attributes = this->attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        writer->writeAttribute(attribute.name().toString(), attribute.value().toString());
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (isStartElement())
            copyElement(writer);
        else if ((isCharacters() && !isWhitespace()) || isComment())
            writer->writeCharacters(text().toString());
    }
    writer->writeEndElement();
}
