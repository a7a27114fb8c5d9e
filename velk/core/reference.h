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

    // The span as on the wire: Unicode code points of the body, begin inclusive, end
    // exclusive (XEP-0372, XEP-0426).
    void setRange(int begin, int end);
    int begin() const;
    int end() const;

    // How many code points text holds, a pair of surrogates counting once.
    static int codePointCount(const QString &text);
    // The UTF-16 position of a code point index in text: its size for the index just past
    // the end, -1 for a negative index or one beyond that.
    static qsizetype utf16Index(const QString &text, int codePoint);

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
