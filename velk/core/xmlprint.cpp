#include "xmlprint.h"

#include <QtCore/QDebug>
#include <QtCore/QTextStream>

namespace XMPP {

namespace {

const QString xmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString streamsNamespace = QStringLiteral("http://etherx.jabber.org/streams");
const QString clientNamespace = QStringLiteral("jabber:client");
const QString streamRootName = QStringLiteral("stream:stream");

QString saveNode(const QDomNode &n)
{
    QString out;
    QTextStream ts(&out);
    n.save(ts, 0);
    ts.flush();
    return out;
}

// A copy of e that declares its namespace only where it differs from the nearest
// namespaced ancestor, since the DOM writer declares it on every namespaced element.
QDomElement withoutRedundantNamespaces(const QDomElement &e)
{
    QDomDocument doc = e.ownerDocument();

    QDomNode ref = e.parentNode();
    while (!ref.isNull() && ref.namespaceURI().isNull())
        ref = ref.parentNode();

    const QString name = e.prefix().isEmpty() ? e.tagName() : e.prefix() + QLatin1Char(':') + e.localName();
    QDomElement out;
    if (!ref.isNull() && ref.namespaceURI() == e.namespaceURI())
        out = doc.createElement(name);
    else
        out = doc.createElementNS(e.namespaceURI(), name);

    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        if (a.namespaceURI() == xmlNamespace) {
            const QString local = a.localName().isEmpty() ? a.name() : a.localName();
            out.setAttribute(QStringLiteral("xml:") + local, a.value());
        } else {
            out.setAttributeNodeNS(a.cloneNode().toAttr());
        }
    }

    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            out.appendChild(withoutRedundantNamespaces(n.toElement()));
        else
            out.appendChild(n.cloneNode(true));
    }
    return out;
}

bool isAllowedXmlChar(ushort c)
{
    if (c == 0x09 || c == 0x0a || c == 0x0d)
        return true;
    if (c < 0x20)
        return false;
    if (c >= 0xd800 && c <= 0xdfff)
        return false;
    return c != 0xfffe && c != 0xffff;
}

// Writes e as the only child of an element named contextName in namespace contextNS,
// so that the writer leaves out what that context already declares.
QString printInContext(const QDomElement &e, const QString &contextName, const QString &contextNS, bool clip)
{
    QDomDocument doc = e.ownerDocument();
    QDomElement context = doc.createElementNS(contextNS, contextName);
    context.appendChild(e.cloneNode(true));
    const QDomElement rebuilt = withoutRedundantNamespaces(context);
    QString out = saveNode(rebuilt.firstChild());
    if (clip) {
        const int last = out.lastIndexOf(QLatin1Char('>'));
        if (last >= 0)
            out.truncate(last + 1);
    }
    return sanitizeForStream(out);
}

} // namespace

QString xmlToString(const QDomElement &e, const QDomElement &streamRoot, bool clip)
{
    const QString prefix = e.prefix();
    QString ns;
    if (prefix == streamRoot.prefix()) {
        ns = streamRoot.namespaceURI();
    } else {
        const QString attr = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
        ns = streamRoot.hasAttribute(attr) ? streamRoot.attribute(attr) : streamRoot.namespaceURI();
    }
    const QString contextName = streamRoot.prefix().isEmpty()
        ? streamRoot.localName()
        : streamRoot.prefix() + QLatin1Char(':') + streamRoot.localName();
    return printInContext(e, contextName, ns, clip);
}

QString xmlToString(const QDomElement &e, bool clip)
{
    // The client stream's root declares only the default namespace.
    const QString prefix = e.prefix();
    const QString ns = prefix.isEmpty() ? clientNamespace : streamsNamespace;
    return printInContext(e, streamRootName, ns, clip);
}

QString sanitizeForStream(const QString &in)
{
    QString out;
    out.reserve(in.size());
    bool inTag = false;
    QChar quote;
    const int n = in.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = in.at(i);
        if (inTag && quote.isNull()) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
                out += c;
                continue;
            }
            if (c == QLatin1Char('>'))
                inTag = false;
            out += c;
            continue;
        }
        if (c == QLatin1Char('<') && !inTag) {
            inTag = true;
            out += c;
            continue;
        }
        if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
            continue;
        }
        if (inTag && c == quote) {
            quote = QChar();
            out += c;
            continue;
        }
        const ushort u = c.unicode();
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < n) {
            const ushort next = in.at(i + 1).unicode();
            if (next >= 0xdc00 && next <= 0xdfff) {
                out += c;
                out += in.at(i + 1);
                ++i;
                continue;
            }
        }
        if (isAllowedXmlChar(u)) {
            out += c;
            continue;
        }
        qDebug("Dropping invalid XML char U+%04x", u);
    }
    return out;
}

} // namespace XMPP
