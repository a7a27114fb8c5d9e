#include "optionstreewriter.h"

#include "optionstree.h"
#include "varianttree.h"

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
        writeNodeStart(tree, it.key());
        writeTree(it.value());
        writeEndElement();
    }
    for (auto it = tree->values.cbegin(); it != tree->values.cend(); ++it) {
        writeNodeStart(tree, it.key());
        writeValue(it.value());
        writeEndElement();
    }
    for (const QString &text : tree->unrecognisedElementTexts)
        writeUnrecognisedElement(text);
}

void OptionsTreeWriter::writeNodeStart(const VariantTree *tree, const QString &name)
{
    writeStartElement(name);
    auto comment = tree->comments.constFind(name);
    if (comment != tree->comments.cend())
        writeAttribute(QStringLiteral("comment"), *comment);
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
