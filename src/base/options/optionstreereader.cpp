#include "optionstreereader.h"

#include "optionstree.h"
#include "varianttree.h"

#include <QtCore/QBuffer>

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
    while (readNextStartElement()) {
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

QVariant OptionsTreeReader::readUnknownValue(const QString &)
{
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
