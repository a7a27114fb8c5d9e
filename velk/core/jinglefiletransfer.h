#pragma once

#include "hash.h"
#include "thumbnail.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSharedDataPointer>

class QDomDocument;
class QDomElement;

namespace XMPP::Jingle::FileTransfer {

// A byte range of a file (XEP-0234): offset, length (0 = to the end) and its hashes.
struct Range {
    quint64 offset = 0;
    quint64 length = 0;
    QList<Hash> hashes;

    bool isValid() const { return !hashes.isEmpty() || offset || length; }
};

// The description of a file offered or shared over Jingle (XEP-0234).
class File {
public:
    File();
    File(const File &other);
    explicit File(const QDomElement &file);
    ~File();
    File &operator=(const File &other);

    bool isNull() const { return !d; }
    bool isValid() const;
    QDomElement toXml(QDomDocument *doc) const;

    QDateTime date() const;
    QString description() const;
    QList<Hash> hashes() const;
    QString mediaType() const;
    QString name() const;
    quint64 size() const;
    bool hasSize() const;
    Range range() const;
    Thumbnail thumbnail() const;

    bool hasComputedHashes() const;

    void setDate(const QDateTime &date);
    void setDescription(const QString &desc);
    void addHash(const Hash &hash);
    void setMediaType(const QString &mediaType);
    void setName(const QString &name);
    void setSize(quint64 size);
    void setRange(const Range &range);
    void setThumbnail(const Thumbnail &thumb);

private:
    class Private;
    Private *ensureD();
    QSharedDataPointer<Private> d;
};

} // namespace XMPP::Jingle::FileTransfer
