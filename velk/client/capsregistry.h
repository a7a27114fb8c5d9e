#pragma once

#include "discoitem.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>

class QDomDocument;
class QDomElement;

namespace XMPP {

class CapsSpec;

// What was learned about one software version, and when it was last seen.
class CapsRegistryEntry {
public:
    QDateTime lastSeen;
    DiscoItem disco;
    // What the entry costs, in bytes of text about (see CapsRegistry::weightOf()).
    qint64 weight = 0;

    QDomElement toXml(QDomDocument *doc, const QString &node) const;
    static CapsRegistryEntry fromXml(const QDomElement &info);
};

// The process-wide cache of verified disco#info results by capabilities key.
// Where the document is kept is up to subclasses (writeData/readData).
class CapsRegistry : public QObject {
    Q_OBJECT
public:
    // Entries kept at most; beyond it the ones seen longest ago go first. Peers can
    // make up verified entries at will, so the cache, and its file, must not grow forever.
    static constexpr int DefaultMaxEntries = 1000;
    // Bytes of text the entries hold together at most; beyond it the same order holds.
    // A client's answer takes 2-10 KiB, so this still keeps several hundred of them.
    static constexpr qint64 DefaultMaxBytes = 4 * 1024 * 1024;

    // What one answer may hold to be believed and kept. Clients announce some 20-150
    // features, an identity per language and a form or two; any peer may make the
    // client ask, so an answer past these is a peer's abuse, not a client's needs.
    static constexpr int MaxFeatures = 1000;
    static constexpr int MaxIdentities = 100;
    static constexpr int MaxForms = 4;
    static constexpr int MaxFormFields = 200;
    // Bytes and DOM nodes of the answer as read from the stream, which reads past a
    // larger one without keeping it.
    static constexpr int MaxAnswerBytes = 256 * 1024;
    static constexpr int MaxAnswerNodes = 20000;
    // caps.xml takes about twice the entries' weight (indentation, the dates); a file
    // past this many times the byte limit is not read.
    static constexpr int FileBytesPerEntryByte = 4;

    static bool fitsBounds(const DiscoItem &item);
    // The bytes of text of the item's features, identities and forms, plus a little for
    // each: about what it takes in caps.xml.
    static qint64 weightOf(const DiscoItem &item);

    explicit CapsRegistry(QObject *parent = nullptr);
    ~CapsRegistry() override;

    void setMaxEntries(int count);
    void setMaxBytes(qint64 bytes);
    int entryCount() const { return int(entries.size()); }
    qint64 totalBytes() const { return bytes; }

    static CapsRegistry *instance();
    static void setInstance(CapsRegistry *instance);

    bool hasEntry(const QString &key) const;
    DiscoItem discoFor(const QString &key) const;
    void addEntry(const CapsSpec &spec, const DiscoItem &item);

signals:
    void registered(const XMPP::CapsSpec &spec);

public slots:
    void save();
    void load();

protected:
    virtual void writeData(const QByteArray &data);
    virtual QByteArray readData();

private:
    void dropOldest(const QString &keep = QString());

    void insertEntry(const QString &key, const CapsRegistryEntry &entry);

    QHash<QString, CapsRegistryEntry> entries;
    int maxEntries = DefaultMaxEntries;
    qint64 maxBytes = DefaultMaxBytes;
    qint64 bytes = 0;
};

} // namespace XMPP
