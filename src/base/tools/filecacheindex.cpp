/*
 * Saves a file cache's index as XML and reads it back. The writer puts one element per item under
 * the root, with the item's values under fixed names; the reader walks the same shape and hands
 * each element's name and values to a callback, creating no FileCacheItem itself. A name changed
 * in the writer therefore has to change in the callback too. AtomicXmlFile gets the file name and
 * drives both.
 */
#include "filecacheindex.h"

#include "atomicxmlfile.h"
#include "filecache.h"
#include "typedvalues.h"

#include <QtCore/QDateTime>

namespace {

const QString rootName = QStringLiteral("items");

// Bytes 0x0a 0xff become the hash type, a plus and "0aff". The type is needed because the hex
// alone does not tell which algorithm made it.
QString aliasText(const XMPP::Hash &hash)
{
    return QStringLiteral("%1+%2").arg(hash.stringType(), QString::fromLatin1(hash.data().toHex()));
}

class IndexReader : public TypedValueReader {
public:
    explicit IndexReader(const std::function<void(const QString &, const QVariantMap &)> &item)
        : item(item)
    {
    }

    bool readDocument(QIODevice *device) override
    {
        setDevice(device);
        while (!atEnd()) {
            readNext();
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
        // Any end element met here is taken as the root's, so readValue() has to consume an item
        // through its own end tag.
        while (!atEnd()) {
            readNext();
            if (isEndElement())
                return;
            if (!isStartElement())
                continue;
            const QString node = name().toString();
            // An item element holds its values as a map's element holds its entries.
            item(node, readValue(QStringLiteral("QVariantMap")).toMap());
        }
    }

    std::function<void(const QString &, const QVariantMap &)> item;
};

class IndexWriter : public TypedValueWriter {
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
            // An XML name cannot start with a digit, as a hex digest may, hence the letter in
            // front.
            writeStartElement(QLatin1Char('h') + QString::fromLatin1(item->id().data().toHex()));
            QStringList aliases;
            // Starts at 1: the first hash is already told by the element's name and "ha".
            for (qsizetype i = 1; i < item->hashes().size(); ++i)
                aliases.append(aliasText(item->hashes().at(i)));
            writeNamedValue(QStringLiteral("metadata"), item->metadata());
            // Forever, 0xffffffff, is written as -1; a cast back to quint32 restores it.
            writeNamedValue(QStringLiteral("max-age"), static_cast<qint32>(item->maxAge()));
            writeNamedValue(QStringLiteral("aliases"), aliases);
            writeNamedValue(QStringLiteral("ctime"), item->created().toString(Qt::ISODate));
            writeNamedValue(QStringLiteral("size"), static_cast<qulonglong>(item->size()));
            writeNamedValue(QStringLiteral("ha"), item->id().stringType());
            writeEndElement();
        }
        writeEndDocument();
        return !hasError();
    }

private:
    QString nameSpace;
    QString version;
    const QList<FileCacheItem *> &items;
};

} // namespace

namespace FileCacheIndex {

// Items reach the callback while the file is being parsed, so some may have been delivered before
// a false return.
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
