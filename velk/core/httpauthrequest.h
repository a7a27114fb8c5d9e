#pragma once

#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include "stanza.h"

namespace XMPP {

// A request to confirm an HTTP access (XEP-0070).
class HTTPAuthRequest {
public:
    HTTPAuthRequest(const QString &method = QString(), const QString &url = QString());
    explicit HTTPAuthRequest(const QDomElement &e);

    bool isEmpty() const { return method_.isEmpty() && url_.isEmpty(); }

    void setMethod(const QString &method) { method_ = method; }
    void setUrl(const QString &url) { url_ = url; }
    void setId(const QString &id);
    QString method() const { return method_; }
    QString url() const { return url_; }
    QString id() const { return id_; }
    bool hasId() const { return hasId_; }

    bool fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument &doc) const;

    // The error that refuses a request the user declined.
    static const Stanza::Error denyError;

private:
    QString method_;
    QString url_;
    QString id_;
    bool hasId_ = false;
};

} // namespace XMPP
