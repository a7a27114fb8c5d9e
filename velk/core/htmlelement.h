#pragma once

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

// An XHTML body (XEP-0071) in a document of its own. Copies share the document.
class HTMLElement {
public:
    HTMLElement();
    explicit HTMLElement(const QDomElement &body);

    void setBody(const QDomElement &body);
    const QDomElement &body() const;
    QString toString(const QString &rootTagName = QStringLiteral("body")) const;
    QString text() const;

    // Keeps only the elements, attributes and link targets known to be harmless.
    static void stripScripts(QDomElement &e);

private:
    QDomDocument doc_;
    QDomElement body_;
};

} // namespace XMPP
