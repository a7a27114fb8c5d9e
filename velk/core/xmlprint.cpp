#include "xmlprint.h"

#include "parsedelement.h"

#include <QtCore/QDebug>
#include <QtCore/QTextStream>

#include <limits>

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

void dropInvalid(char16_t c)
{
    qDebug("Dropping invalid XML char U+%04x", unsigned(c));
}

// Appends an attribute value or a text as the DOM writer followed by sanitizeForStream()
// writes it: markup characters escaped (and white space other than a space, in an
// attribute), characters XML forbids dropped.
void appendEscaped(QString &out, QStringView value, bool attribute)
{
    const qsizetype n = value.size();
    const QChar *data = value.data();
    qsizetype plain = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x20 && c != u'<' && c != u'>' && c != u'&' && c != u'"' && c < 0xd800)
            continue;
        if (c >= 0xe000 && c < 0xfffe)
            continue;
        out.append(data + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            if (attribute)
                out += QLatin1String("&quot;");
            else
                out += QChar(c);
            break;
        case u'\r':
            out += QLatin1String("&#xd;");
            break;
        case u'\n':
            if (attribute)
                out += QLatin1String("&#xa;");
            else
                out += QChar(c);
            break;
        case u'\t':
            if (attribute)
                out += QLatin1String("&#x9;");
            else
                out += QChar(c);
            break;
        default:
            if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && data[i + 1].unicode() >= 0xdc00
                && data[i + 1].unicode() <= 0xdfff) {
                out.append(data + i, 2);
                ++i;
                plain = i + 1;
            } else {
                dropInvalid(c);
            }
            break;
        }
    }
    out.append(data + plain, n - plain);
}

// A name or namespace the direct writer may copy as it stands; anything else goes the
// slow way, which writes exactly what the DOM writer does.
bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c <= 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'&' || c >= 0xd800)
            return false;
    }
    return true;
}

// Writes e as printInContext() below does, without copying the tree twice and without the
// text stream: the namespace of an element is declared where it differs from that of its
// nearest namespaced ancestor (the context counts as one), attributes in the XML namespace
// keep their "xml:" prefix. False for what it does not handle (other node kinds,
// namespaced attributes, names it cannot copy as they stand); out is then undefined.
// Once out holds limit characters no further child element is started and cut is set:
// the text then ends before a tag, every text and tag in it whole.
bool printDirect(const QDomElement &e, const QString &inheritedNS, QString &out, qsizetype limit, bool &cut)
{
    const QString ns = e.namespaceURI();
    const QString prefix = e.prefix();
    const QString name = prefix.isEmpty() ? e.tagName() : prefix + QLatin1Char(':') + e.localName();
    if (!isPlainName(name))
        return false;
    out += QLatin1Char('<');
    out += name;
    if (!ns.isNull() && (inheritedNS.isNull() || inheritedNS != ns)) {
        if (!isPlainName(ns) && !ns.isEmpty())
            return false;
        out += prefix.isEmpty() ? QLatin1String(" xmlns=\"") : QLatin1String(" xmlns:");
        if (!prefix.isEmpty()) {
            out += prefix;
            out += QLatin1String("=\"");
        }
        out += ns;
        out += QLatin1Char('"');
    }
    if (e.hasAttributes()) {
        const QDomNamedNodeMap attributes = e.attributes();
        const int count = attributes.count();
        for (int i = 0; i < count; ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            const QString attributeNS = a.namespaceURI();
            QString attributeName;
            if (attributeNS.isNull())
                attributeName = a.name();
            else if (attributeNS == xmlNamespace)
                attributeName = QStringLiteral("xml:") + (a.localName().isEmpty() ? a.name() : a.localName());
            else
                return false;
            if (!isPlainName(attributeName))
                return false;
            out += QLatin1Char(' ');
            out += attributeName;
            out += QLatin1String("=\"");
            appendEscaped(out, a.value(), true);
            out += QLatin1Char('"');
        }
    }
    QDomNode child = e.firstChild();
    if (child.isNull()) {
        out += QLatin1String("/>");
    } else {
        out += QLatin1Char('>');
        if (!child.isText())
            out += QLatin1Char('\n');
        const QString &childNS = ns.isNull() ? inheritedNS : ns;
        // Neighbouring texts are escaped as one, as a character may be split between them.
        QString texts;
        for (; !child.isNull(); child = child.nextSibling()) {
            switch (child.nodeType()) {
            case QDomNode::ElementNode:
                if (!texts.isEmpty()) {
                    appendEscaped(out, texts, false);
                    texts.clear();
                }
                if (out.size() >= limit)
                    cut = true;
                if (cut || !printDirect(child.toElement(), childNS, out, limit, cut) || cut)
                    return cut;
                // The writer ends a line after an element unless text follows.
                if (!child.nextSibling().isText())
                    out += QLatin1Char('\n');
                break;
            case QDomNode::TextNode:
                texts += child.toText().data();
                break;
            default:
                return false;
            }
        }
        appendEscaped(out, texts, false);
        out += QLatin1String("</");
        out += name;
        out += QLatin1Char('>');
    }
    return true;
}

// printDirect() on an element as the stream parser read it, writing what printDirect()
// writes of its DOM form but for the order of attributes, which is the document's here.
// Elements read so have no prefix. The limit works as printDirect()'s.
bool printParsed(const ParsedElement &e, int node, const QString &inheritedNS, QString &out, qsizetype limit, bool &cut)
{
    const ParsedElement::Node &n = e.node(node);
    const QString &name = n.nameOrText;
    if (!isPlainName(name))
        return false;
    // The DOM form gives an element read without namespace none at all.
    const QString &ns = n.namespaceUri;
    const bool hasNS = !ns.isEmpty();
    out += QLatin1Char('<');
    out += name;
    if (hasNS && (inheritedNS.isNull() || inheritedNS != ns)) {
        if (!isPlainName(ns))
            return false;
        out += QLatin1String(" xmlns=\"");
        out += ns;
        out += QLatin1Char('"');
    }
    const int end = n.firstAttribute + n.attributeCount;
    for (int i = n.firstAttribute; i < end; ++i) {
        const ParsedElement::Attribute &a = e.attribute(i);
        QString attributeName;
        if (a.namespaceUri.isEmpty())
            attributeName = a.name;
        else if (a.namespaceUri == xmlNamespace)
            attributeName = QStringLiteral("xml:") + a.name.section(QLatin1Char(':'), -1);
        else
            return false;
        if (!isPlainName(attributeName))
            return false;
        out += QLatin1Char(' ');
        out += attributeName;
        out += QLatin1String("=\"");
        appendEscaped(out, a.value, true);
        out += QLatin1Char('"');
    }
    int child = n.firstChild;
    if (child < 0) {
        out += QLatin1String("/>");
        return true;
    }
    out += QLatin1Char('>');
    if (!e.node(child).isText)
        out += QLatin1Char('\n');
    const QString &childNS = hasNS ? ns : inheritedNS;
    QString texts;
    for (; child >= 0; child = e.node(child).nextSibling) {
        const ParsedElement::Node &c = e.node(child);
        if (c.isText) {
            texts += c.nameOrText;
            continue;
        }
        if (!texts.isEmpty()) {
            appendEscaped(out, texts, false);
            texts.clear();
        }
        if (out.size() >= limit)
            cut = true;
        if (cut || !printParsed(e, child, childNS, out, limit, cut) || cut)
            return cut;
        if (c.nextSibling < 0 || !e.node(c.nextSibling).isText)
            out += QLatin1Char('\n');
    }
    appendEscaped(out, texts, false);
    out += QLatin1String("</");
    out += name;
    out += QLatin1Char('>');
    return true;
}

// Writes e as the only child of an element named contextName in namespace contextNS,
// so that the writer leaves out what that context already declares.
QString printInContext(const QDomElement &e, const QString &contextName, const QString &contextNS, bool clip,
    qsizetype limit = std::numeric_limits<qsizetype>::max(), bool *cut = nullptr)
{
    if (!e.isNull()) {
        QString direct;
        direct.reserve(256);
        bool stopped = false;
        if (printDirect(e, contextNS, direct, limit, stopped)) {
            if (cut)
                *cut = stopped;
            if (!clip && !stopped)
                direct += QLatin1Char('\n');
            return direct;
        }
    }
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
    out = sanitizeForStream(out);
    // Rare enough (other node kinds, namespaced attributes) to be written whole first.
    const qsizetype end = xmlCutPosition(out, limit);
    if (cut)
        *cut = end < out.size();
    out.truncate(end);
    return out;
}

QString contextNamespaceOf(const QDomElement &e)
{
    // The client stream's root declares only the default namespace.
    return e.prefix().isEmpty() ? clientNamespace : streamsNamespace;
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
    return printInContext(e, streamRootName, contextNamespaceOf(e), clip);
}

QString xmlToString(const ParsedElement &e, bool clip)
{
    if (e.isNull())
        return xmlToString(QDomElement(), clip);
    if (!e.isBuilt()) {
        QString direct;
        direct.reserve(256);
        bool cut = false;
        if (printParsed(e, 0, clientNamespace, direct, std::numeric_limits<qsizetype>::max(), cut)) {
            if (!clip)
                direct += QLatin1Char('\n');
            return direct;
        }
    }
    return xmlToString(e.element(), clip);
}

QString xmlExcerpt(const QDomElement &e, qsizetype maxLength, bool *cut)
{
    bool stopped = false;
    QString out = printInContext(e, streamRootName, contextNamespaceOf(e), false, maxLength, &stopped);
    const qsizetype end = xmlCutPosition(out, maxLength);
    stopped = stopped || end < out.size();
    out.truncate(end);
    if (cut)
        *cut = stopped;
    return out;
}

QString xmlExcerpt(const ParsedElement &e, qsizetype maxLength, bool *cut)
{
    if (!e.isNull() && !e.isBuilt()) {
        QString direct;
        direct.reserve(256);
        bool stopped = false;
        if (printParsed(e, 0, clientNamespace, direct, maxLength, stopped)) {
            const qsizetype end = xmlCutPosition(direct, maxLength);
            stopped = stopped || end < direct.size();
            if (stopped)
                direct.truncate(end);
            else
                direct += QLatin1Char('\n');
            if (cut)
                *cut = stopped;
            return direct;
        }
    }
    return xmlExcerpt(e.isNull() ? QDomElement() : e.element(), maxLength, cut);
}

qsizetype xmlCutPosition(QStringView text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text.size();
    // Escaped texts and attribute values hold no '<': before one, every tag is whole.
    const qsizetype at = text.lastIndexOf(QLatin1Char('<'), maxLength);
    return at > 0 ? at : text.size();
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
