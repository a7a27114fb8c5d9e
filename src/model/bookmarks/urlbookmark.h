#pragma once

#include "unknownxmlparts.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

// A web link the server's bookmark storage keeps beside the rooms, as a "url" element;
// what other clients added there is kept and written back.
class URLBookmark {
public:
    URLBookmark() = default;
    URLBookmark(const QString &name, const QString &url);
    explicit URLBookmark(const QDomElement &element);

    const QString &name() const { return m_name; }
    const QString &url() const { return m_url; }

    bool isNull() const;
    QDomElement toXml(QDomDocument &document) const;

    // Equal in name and address; what other clients added is left out.
    bool operator==(const URLBookmark &other) const;
    bool operator!=(const URLBookmark &other) const { return !(*this == other); }

private:
    QString m_name;
    QString m_url;
    UnknownXmlParts m_unknown;
};

Q_DECLARE_METATYPE(URLBookmark)
