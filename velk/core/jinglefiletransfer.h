#pragma once

#include "hash.h"
#include "thumbnail.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSharedDataPointer>

#include <optional>

class QDomDocument;
class QDomElement;

namespace XMPP::Jingle::FileTransfer {

// A byte range of a file (XEP-0234): offset, length (0 = to the end) and its hashes.
struct Range {
    quint64 offset = 0;
    quint64 length = 0;
    QList<Hash> hashes;

    bool isValid() const { return offset || length; }
    // An empty range still writes an empty element: it tells the peer ranges are supported.
    QDomElement toXml(QDomDocument *doc) const;
};

// The description of a file offered or shared over Jingle (XEP-0234). Any setter makes
// a null File valid. A "file" element whose name, size, range or hash cannot be used
// gives a null File, and refusal, when given, says why; a bad date is only left out.
class File {
public:
    File();
    File(const File &other);
    explicit File(const QDomElement &file, QString *refusal = nullptr);
    ~File();
    File &operator=(const File &other);

    bool isNull() const { return !d; }
    bool isValid() const { return !isNull(); }
    // Null when the File is null or carries no hash entry.
    QDomElement toXml(QDomDocument *doc) const;

    QDateTime date() const;
    QString description() const;
    QList<Hash> hashes() const;
    QList<Hash> computedHashes() const;
    bool hasComputedHashes() const;
    // The first entry, or the first of that algorithm; an empty hash when there is none.
    Hash hash(Hash::Type type = Hash::Unknown) const;
    QString mediaType() const;
    QString name() const;
    std::optional<quint64> size() const;
    Range range() const;
    bool rangeSupported() const;
    Thumbnail thumbnail() const;
    QByteArray amplitudes() const;

    void setDate(const QDateTime &date);
    void setDescription(const QString &desc);
    void setHashes(const QList<Hash> &hashes);
    void addHash(const Hash &hash);
    void setMediaType(const QString &mediaType);
    // Keeps only the last path component; a name that safeName refuses leaves it empty.
    void setName(const QString &name);
    void setSize(quint64 size);
    void setRange(const Range &range);
    void setThumbnail(const Thumbnail &thumb);
    void setAmplitudes(const QByteArray &amplitudes);

    // The last component of a peer's file name, split at "/" and "\\"; empty when that
    // component is empty, "." or "..", so that no name can point outside a folder.
    static QString safeName(const QString &name);

private:
    class Private;
    Private *ensureD();
    QSharedDataPointer<Private> d;
};

} // namespace XMPP::Jingle::FileTransfer
