/*
 * Stores the index of a file cache as XML, with one element per cached item and typed child
 * elements for its values. read() runs a pull parser that hands each item to a callback as a map;
 * write() walks a list of items and emits the same shape. Both go through AtomicXmlFile with a
 * reader or writer object made for the call. The type attribute holds a Qt type name that decides
 * how a value is parsed again, so a change to the form of a type has to be made in readValue() and
 * writeValue() together.
 */
#include "filecacheindex.h"

#include "atomicxmlfile.h"
#include "filecache.h"

#include <QtCore/QDateTime>

namespace {

const QString rootName = QStringLiteral("items");

// The hash type goes in front because the digest alone does not tell its algorithm: type "T" with
// the bytes 0a ff gives "T+0aff".
QString aliasText(const XMPP::Hash &hash)
{
    return QStringLiteral("%1+%2").arg(hash.stringType(), QString::fromLatin1(hash.data().toHex()));
}

// The read functions share one token stream and one rule: each is entered on a start tag and
// leaves on the matching end tag, so the caller's loop can take the next end tag as its own. A new
// value type has to keep to this.
class IndexReader : public AtomicXmlFileReader {
public:
    explicit IndexReader(const std::function<void(const QString &, const QVariantMap &)> &item)
        : item(item)
    {
    }

    // Returns false on malformed XML, but the callback may already have run for the items before
    // the error.
    bool readDocument(QIODevice *device) override
    {
        setDevice(device);
        while (!atEnd()) {
            readNext();
            // The root's name is not compared with anything, and reading stops once its end tag is
            // reached.
            if (isStartElement()) {
                readItems();
                break;
            }
        }
        return !hasError();
    }

private:
    void readItems()
    {
        while (!atEnd()) {
            readNext();
            if (isEndElement())
                return;
            if (!isStartElement())
                continue;
            const QString node = name().toString();
            item(node, readMap());
        }
    }

    // The children of the current element, each a typed value.
    QVariantMap readMap()
    {
        QVariantMap map;
        while (!atEnd()) {
            readNext();
            if (isEndElement())
                break;
            if (!isStartElement())
                continue;
            const QString key = name().toString();
            const QVariant value = readValue(attributes().value(QLatin1String("type")).toString());
            // A value of unknown type is dropped here, while the rest of the item is kept. A
            // repeated key keeps its last value.
            if (value.isValid())
                map.insert(key, value);
        }
        return map;
    }

    QVariant readValue(const QString &type)
    {
        if (type == QLatin1String("QStringList")) {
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
        if (type == QLatin1String("QVariantList")) {
            QVariantList list;
            while (!atEnd()) {
                readNext();
                if (isEndElement())
                    break;
                // Each entry carries its own type attribute, so the recursion can rebuild lists
                // and maps nested inside a list.
                if (isStartElement() && name() == QLatin1String("item"))
                    list.append(readValue(attributes().value(QLatin1String("type")).toString()));
            }
            return list;
        }
        if (type == QLatin1String("QVariantMap") || type == QLatin1String("QVariantHash"))
            return readMap();
        if (type == QLatin1String("QByteArray"))
            return QByteArray::fromBase64(readElementText(QXmlStreamReader::IncludeChildElements).toLatin1());
        const QMetaType scalar = QMetaType::fromName(type.toLatin1());
        // The text is read before the type is checked, because even an unknown element must be
        // consumed up to its end tag; otherwise the caller would take that tag for its own.
        const QString text = readElementText(QXmlStreamReader::SkipChildElements);
        if (!scalar.isValid())
            return QVariant();
        QVariant value(text);
        // A failed conversion still leaves a valid variant of the wanted type: "abc" read as int
        // becomes a null int with value 0, and it lands in the map.
        value.convert(scalar);
        return value;
    }

    std::function<void(const QString &, const QVariantMap &)> item;
};

class IndexWriter : public AtomicXmlFileWriter {
public:
    IndexWriter(const QString &nameSpace, const QString &version, const QList<FileCacheItem *> &items)
        : nameSpace(nameSpace)
        , version(version)
        , items(items)
    {
    }

    bool writeDocument(QIODevice *device) override
    {
        setDevice(device);
        setAutoFormatting(true);
        setAutoFormattingIndent(1);
        writeStartDocument();
        writeDTD(QStringLiteral("<!DOCTYPE %1>").arg(rootName));
        writeStartElement(rootName);
        writeAttribute(QStringLiteral("version"), version);
        writeAttribute(QStringLiteral("xmlns"), nameSpace);
        for (const FileCacheItem *item : items) {
            // An XML name cannot begin with a digit but a hex digest can, hence the leading
            // letter: the bytes 3f 01 give "h3f01". The hash type is not in the name and is
            // written separately as "ha".
            writeStartElement(QLatin1Char('h') + QString::fromLatin1(item->id().data().toHex()));
            QStringList aliases;
            // Counting starts at 1, which leaves the first hash out of the aliases. An item with a
            // single hash gets an empty list.
            for (qsizetype i = 1; i < item->hashes().size(); ++i)
                aliases.append(aliasText(item->hashes().at(i)));
            writeNamedValue(QStringLiteral("metadata"), item->metadata());
            // The casts settle the type name that ends up in the file, "int" here and "qulonglong"
            // for the size, whatever the getters return.
            writeNamedValue(QStringLiteral("max-age"), static_cast<qint32>(item->maxAge()));
            writeNamedValue(QStringLiteral("aliases"), aliases);
            // The time is stored as a string in whole seconds, so the callback receives text that
            // it has to parse itself.
            writeNamedValue(QStringLiteral("ctime"), item->created().toString(Qt::ISODate));
            writeNamedValue(QStringLiteral("size"), static_cast<qulonglong>(item->size()));
            writeNamedValue(QStringLiteral("ha"), item->id().stringType());
            writeEndElement();
        }
        writeEndDocument();
        return !hasError();
    }

private:
    void writeNamedValue(const QString &name, const QVariant &value)
    {
        writeStartElement(name);
        writeValue(value);
        writeEndElement();
    }

    // The forms option files give these types, so that either reader takes the file.
    void writeValue(const QVariant &value)
    {
        // This must come before any content, since the stream writer accepts attributes only
        // directly after a start element.
        writeAttribute(QStringLiteral("type"), QString::fromLatin1(value.typeName()));
        switch (value.typeId()) {
        case QMetaType::QStringList:
            for (const QString &entry : value.toStringList())
                writeTextElement(QStringLiteral("item"), entry);
            break;
        case QMetaType::QVariantList:
            for (const QVariant &entry : value.toList()) {
                writeStartElement(QStringLiteral("item"));
                writeValue(entry);
                writeEndElement();
            }
            break;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                writeNamedValue(it.key(), it.value());
            break;
        }
        case QMetaType::QByteArray:
            // Base64 lets arbitrary bytes survive as XML text, and the reader decodes the same
            // form.
            writeCharacters(QString::fromLatin1(value.toByteArray().toBase64()));
            break;
        default:
            writeCharacters(value.toString());
            break;
        }
    }

    QString nameSpace;
    QString version;
    // A reference to the caller's list, which must outlive the writer; in write() the writer is a
    // local, so it does. The items themselves are only read.
    const QList<FileCacheItem *> &items;
};

} // namespace

namespace FileCacheIndex {

bool read(const QString &fileName, const std::function<void(const QString &node, const QVariantMap &values)> &item)
{
    IndexReader reader(item);
    return AtomicXmlFile(fileName).loadDocument(&reader);
}

bool write(
    const QString &fileName, const QString &nameSpace, const QString &version, const QList<FileCacheItem *> &items)
{
    IndexWriter writer(nameSpace, version, items);
    return AtomicXmlFile(fileName).saveDocument(&writer);
}

} // namespace FileCacheIndex
