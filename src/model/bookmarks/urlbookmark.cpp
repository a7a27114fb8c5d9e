/*
 * Reads a web link from a bookmark element and writes it back. The element constructor takes the
 * two attributes it knows and sets the rest aside; toXml() builds a fresh element from both.
 */
#include "urlbookmark.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString urlNameAttribute = QStringLiteral("name");
const QString urlValueAttribute = QStringLiteral("url");

} // namespace

URLBookmark::URLBookmark(const QString &name, const QString &url)
    : m_name(name)
    , m_url(url)
{
}

URLBookmark::URLBookmark(const QDomElement &element)
    : m_name(element.attribute(urlNameAttribute))
    , m_url(element.attribute(urlValueAttribute))
    , m_unknown(UnknownXmlParts::of(element, { urlNameAttribute, urlValueAttribute }, {}))
{
}

bool URLBookmark::isNull() const
{
    // Parts kept from other clients do not count: an element without name and address is null even
    // if it carries some.
    return m_name.isEmpty() && m_url.isEmpty();
}

QDomElement URLBookmark::toXml(QDomDocument &document) const
{
    // The element is created but not inserted; placing it in the document is up to the caller.
    QDomElement element = document.createElement(QStringLiteral("url"));
    if (!m_name.isEmpty())
        element.setAttribute(urlNameAttribute, m_name);
    if (!m_url.isEmpty())
        element.setAttribute(urlValueAttribute, m_url);
    m_unknown.writeTo(element);
    return element;
}

bool URLBookmark::operator==(const URLBookmark &other) const
{
    return m_name == other.m_name && m_url == other.m_url;
}
