#include "typedvalues.h"
#include "varianttree.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>

QVariant TypedValueReader::readValue(const QString &type)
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
        return QVariant::fromValue(
            VariantTree::keySequenceFromText(readElementText(QXmlStreamReader::ErrorOnUnexpectedElement)));
    else if (type == QLatin1String("QColor"))
        scalarType = QMetaType::fromType<QColor>();
    if (scalarType.isValid()) {
        QVariant value(readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        value.convert(scalarType);
        return value;
    }

    return readUnknownValue(type);
}

QStringList TypedValueReader::readStringList()
{
    QStringList list;
    while (readNextStartElement()) {
        if (name() == QLatin1String("item"))
            list.append(readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return list;
}

QVariantList TypedValueReader::readVariantList()
{
    QVariantList list;
    while (readNextStartElement()) {
        if (name() == QLatin1String("item"))
            list.append(readValue(attributes().value(QLatin1String("type")).toString()));
    }
    return list;
}

QVariantMap TypedValueReader::readVariantMap()
{
    // The streaming form keeps map entries too: one value element per entry, as the DOM form does.
    QVariantMap map;
    while (readNextStartElement()) {
        const QString key = name().toString();
        const QVariant value = readValue(attributes().value(QLatin1String("type")).toString());
        if (value.isValid())
            map.insert(key, value);
    }
    return map;
}

QHash<QString, int> TypedValueReader::readNumberFields(const QStringList &names)
{
    QHash<QString, int> fields;
    while (readNextStartElement()) {
        const QString field = name().toString();
        if (names.contains(field))
            fields.insert(field, readElementText(QXmlStreamReader::IncludeChildElements).toInt(nullptr, 10));
    }
    return fields;
}

QRect TypedValueReader::readRect()
{
    const QString x = QStringLiteral("x");
    const QString y = QStringLiteral("y");
    const QString width = QStringLiteral("width");
    const QString height = QStringLiteral("height");
    const QHash<QString, int> fields = readNumberFields({ x, y, width, height });
    return QRect(fields.value(x), fields.value(y), fields.value(width), fields.value(height));
}

QSize TypedValueReader::readSize()
{
    const QString width = QStringLiteral("width");
    const QString height = QStringLiteral("height");
    const QHash<QString, int> fields = readNumberFields({ width, height });
    return QSize(fields.value(width), fields.value(height));
}

QVariant TypedValueReader::readUnknownValue(const QString &)
{
    skipCurrentElement();
    return QVariant();
}

void TypedValueWriter::writeValue(const QVariant &value)
{
    writeAttribute(QStringLiteral("type"), QString::fromLatin1(value.typeName()));
    switch (value.typeId()) {
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        for (const QString &item : list)
            writeTextElement(QStringLiteral("item"), item);
        break;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            writeStartElement(QStringLiteral("item"));
            writeValue(item);
            writeEndElement();
        }
        break;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Written entry by entry, as the DOM form does, so a streamed save keeps them.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            writeNamedValue(it.key(), it.value());
        break;
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        writeTextElement(QStringLiteral("width"), QString::number(size.width()));
        writeTextElement(QStringLiteral("height"), QString::number(size.height()));
        break;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        writeTextElement(QStringLiteral("x"), QString::number(rect.x()));
        writeTextElement(QStringLiteral("y"), QString::number(rect.y()));
        writeTextElement(QStringLiteral("width"), QString::number(rect.width()));
        writeTextElement(QStringLiteral("height"), QString::number(rect.height()));
        break;
    }
    case QMetaType::QByteArray:
        writeCharacters(QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QKeySequence:
        writeCharacters(value.value<QKeySequence>().toString(QKeySequence::PortableText));
        break;
    case QMetaType::QColor: {
        // An invalid colour stays empty; its text conversion would read back as black.
        const QColor color = value.value<QColor>();
        if (color.isValid())
            writeCharacters(color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb));
        break;
    }
    default:
        writeCharacters(value.toString());
        break;
    }
}

void TypedValueWriter::writeNamedValue(const QString &name, const QVariant &value)
{
    writeStartElement(name);
    writeValue(value);
    writeEndElement();
}
