/*
 * Carries an HTTP confirmation request between its fields and a confirm element. The id is
 * optional, and a flag beside it tells an absent id from an empty one, so toXml writes the
 * attribute only when one was set or read.
 */
#include "httpauthrequest.h"

namespace XMPP {

const Stanza::Error HTTPAuthRequest::denyError(Stanza::Error::Auth, Stanza::Error::NotAuthorized);

HTTPAuthRequest::HTTPAuthRequest(const QString &method, const QString &url)
    : method_(method)
    , url_(url)
{
}

HTTPAuthRequest::HTTPAuthRequest(const QDomElement &e)
{
    fromXml(e);
}

void HTTPAuthRequest::setId(const QString &id)
{
    id_ = id;
    hasId_ = true;
}

bool HTTPAuthRequest::fromXml(const QDomElement &e)
{
    // Any other element leaves the fields as they were.
    if (e.tagName() != QLatin1String("confirm"))
        return false;

    hasId_ = e.hasAttribute(QStringLiteral("id"));
    if (hasId_)
        id_ = e.attribute(QStringLiteral("id"));

    method_ = e.attribute(QStringLiteral("method"));
    url_ = e.attribute(QStringLiteral("url"));
    return true;
}

QDomElement HTTPAuthRequest::toXml(QDomDocument &doc) const
{
    // Both must be empty for a null element; a request with either one is written.
    if (method_.isEmpty() && url_.isEmpty())
        return QDomElement();

    QDomElement c
        = doc.createElementNS(QStringLiteral("http://jabber.org/protocol/http-auth"), QStringLiteral("confirm"));
    if (hasId_)
        c.setAttribute(QStringLiteral("id"), id_);
    c.setAttribute(QStringLiteral("method"), method_);
    c.setAttribute(QStringLiteral("url"), url_);
    return c;
}

} // namespace XMPP
