#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

// A thumbnail of shared media (XEP-0264). The bytes travel separately.
class Thumbnail {
public:
    Thumbnail() = default;
    Thumbnail(const QByteArray &data, const QString &mimeType = QString(), quint32 width = 0, quint32 height = 0);
    explicit Thumbnail(const QDomElement &el);

    bool isValid() const { return uri.isValid(); }
    QDomElement toXml(QDomDocument *doc) const;

    QUrl uri;
    QByteArray data;
    QString mimeType;
    quint32 width = 0;
    quint32 height = 0;
};

} // namespace XMPP
