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

    explicit CapsRegistry(QObject *parent = nullptr);
    ~CapsRegistry() override;

    void setMaxEntries(int count);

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

    QHash<QString, CapsRegistryEntry> entries;
    int maxEntries = DefaultMaxEntries;
};

} // namespace XMPP
