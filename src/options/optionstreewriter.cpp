#include "optionstreewriter.h"

#include "optionstree.h"
#include "varianttree.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>

OptionsTreeWriter::OptionsTreeWriter(const OptionsTree *options)
    : target(options)
{
}

OptionsTreeWriter::~OptionsTreeWriter() = default;

void OptionsTreeWriter::setName(const QString &name)
{
    configName = name;
}

void OptionsTreeWriter::setNameSpace(const QString &nameSpace)
{
    configNameSpace = nameSpace;
}

void OptionsTreeWriter::setVersion(const QString &version)
{
    configVersion = version;
}

bool OptionsTreeWriter::writeDocument(QIODevice *device)
{
    setDevice(device);
    setAutoFormatting(true);
    setAutoFormattingIndent(1);
    writeStartDocument();
    writeDTD(QStringLiteral("<!DOCTYPE %1>").arg(configName));
    writeStartElement(configName);
    writeAttribute(QStringLiteral("version"), configVersion);
    writeAttribute(QStringLiteral("xmlns"), configNameSpace);
    writeTree(&target->tree_);
    writeEndDocument();
    return true;
}

void OptionsTreeWriter::writeTree(const VariantTree *tree)
{
    for (auto it = tree->childTrees.cbegin(); it != tree->childTrees.cend(); ++it) {
        writeStartElement(it.key());
        auto comment = tree->comments.constFind(it.key());
        if (comment != tree->comments.cend())
            writeAttribute(QStringLiteral("comment"), *comment);
        writeTree(it.value());
        writeEndElement();
    }
    for (auto it = tree->values.cbegin(); it != tree->values.cend(); ++it) {
        writeStartElement(it.key());
        auto comment = tree->comments.constFind(it.key());
        if (comment != tree->comments.cend())
            writeAttribute(QStringLiteral("comment"), *comment);
        writeValue(it.value());
        writeEndElement();
    }
    for (const QString &text : tree->unrecognisedElementTexts)
        writeUnrecognisedElement(text);
}

void OptionsTreeWriter::writeValue(const QVariant &value)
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
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeStartElement(it.key());
            writeValue(it.value());
            writeEndElement();
        }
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

void OptionsTreeWriter::writeUnrecognisedElement(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            copyElement(&reader);
    }
}

void OptionsTreeWriter::copyElement(QXmlStreamReader *reader)
{
    writeStartElement(reader->name().toString());
    const QXmlStreamAttributes attributes = reader->attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        writeAttribute(attribute.name().toString(), attribute.value().toString());
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement())
            break;
        if (reader->isStartElement())
            copyElement(reader);
        else if ((reader->isCharacters() && !reader->isWhitespace()) || reader->isComment())
            writeCharacters(reader->text().toString());
    }
    writeEndElement();
}
