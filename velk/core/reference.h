#pragma once

#include "jinglefiletransfer.h"

#include <QtCore/QSharedDataPointer>
#include <QtCore/QStringList>

class QDomDocument;
class QDomElement;

namespace XMPP {

// A shared file (XEP-0385): its description and where to fetch it.
class MediaSharing {
public:
    Jingle::FileTransfer::File file;
    QStringList sources;

    bool isValid() const { return !file.isNull() && !sources.isEmpty(); }
};

// A pointer from a span of a message body to a URI (XEP-0372).
class Reference {
public:
    enum Type : char { Mention, Data };

    Reference();
    Reference(Type type, const QString &uri);
    ~Reference();
    Reference(const Reference &other);
    Reference &operator=(const Reference &other);

    bool isValid() const { return d != nullptr; }
    Type type() const;
    const QString &uri() const;

    void setRange(int begin, int end);
    int begin() const;
    int end() const;

    const QString &anchor() const;
    void setAnchor(const QString &anchor);

    void setMediaSharing(const MediaSharing &ms);
    const MediaSharing &mediaSharing() const;

    bool fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
