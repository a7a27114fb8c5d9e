/*
 * Builds and reads small pieces of stanza XML on top of Qt's DOM classes. The builders create
 * nodes from the caller's document and leave them unattached, so the caller has to append them.
 * The readers look up direct children only, and a missing child shows as an empty result or an
 * untouched output argument. The namespace functions at the end repair trees assembled from plain
 * tag names: withClientNamespace decides whether that is needed, and correctClientNamespace makes
 * the copy.
 */
#include "xmlhelpers.h"

#include "jid.h"
#include "stanza.h"

#include <QtCore/QLocale>

namespace XMPP {

// Empty arguments leave their attribute out instead of writing an empty one: type "get", an empty
// to and id "a1" give <iq type="get" id="a1"/>.
QDomElement createIQ(QDomDocument &doc, const QString &type, const Jid &to, const QString &id)
{
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    if (!type.isEmpty())
        iq.setAttribute(QStringLiteral("type"), type);
    if (!to.full().isEmpty())
        iq.setAttribute(QStringLiteral("to"), to.full());
    if (!id.isEmpty())
        iq.setAttribute(QStringLiteral("id"), id);
    return iq;
}

QDomElement emptyTag(QDomDocument &doc, const QString &name)
{
    return doc.createElement(name);
}

QDomElement textTag(QDomDocument &doc, const QString &name, const QString &content)
{
    QDomElement tag = doc.createElement(name);
    tag.appendChild(doc.createTextNode(content));
    return tag;
}

QDomElement textTag(QDomDocument &doc, const QString &name, qint64 content)
{
    return textTag(doc, name, QString::number(content));
}

QDomElement textTag(QDomDocument &doc, const QString &name, bool content)
{
    return textTag(doc, name, content ? QStringLiteral("true") : QStringLiteral("false"));
}

QDomElement textTagNS(QDomDocument &doc, const QString &ns, const QString &name, const QString &content)
{
    QDomElement tag = doc.createElementNS(ns, name);
    tag.appendChild(doc.createTextNode(content));
    return tag;
}

QDomElement textTagNS(QDomDocument *doc, const QString &ns, const QString &name, const QString &content)
{
    return textTagNS(*doc, ns, name, content);
}

// Binary content goes out as base64, so the bytes "Man" become the text "TWFu". Base64 is pure
// ASCII, which makes the Latin-1 conversion lossless.
QDomElement textTagNS(QDomDocument &doc, const QString &ns, const QString &name, const QByteArray &content)
{
    return textTagNS(doc, ns, name, QString::fromLatin1(content.toBase64()));
}

void appendTextNode(QDomNode &node, const QString &text)
{
    node.appendChild(node.ownerDocument().createTextNode(text));
}

bool hasSubTag(const QDomElement &e, const QString &name)
{
    return !e.firstChildElement(name).isNull();
}

// A missing child and an empty one both read as empty; hasSubTag tells them apart. Unlike
// tagContent, text() also gathers the text of nested elements.
QString subTagText(const QDomElement &e, const QString &name)
{
    const QDomElement child = e.firstChildElement(name);
    if (child.isNull())
        return QString();
    return child.text();
}

// Returns the first direct text node only: <a>x<b/>y</a> gives "x".
QString tagContent(const QDomElement &e)
{
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        // CDATA sections are text nodes too.
        const QDomText t = n.toText();
        if (!t.isNull())
            return t.data();
    }
    return QString();
}

QDomElement queryTag(const QDomElement &e)
{
    return e.firstChildElement(QStringLiteral("query"));
}

QString queryNS(const QDomElement &e)
{
    return queryTag(e).namespaceURI();
}

// Looks at direct children only, where Qt's elementsByTagNameNS searches all descendants. Elements
// made by createElement have no local name in Qt and so do not match a real one.
QList<QDomElement> childElementsByTagNameNS(const QDomElement &e, const QString &nsURI, const QString &localName)
{
    QList<QDomElement> out;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.namespaceURI() == nsURI && c.localName() == localName)
            out.append(c);
    }
    return out;
}

// QDomNodeList follows changes in the tree; this fixed list lets a caller move or remove nodes
// while looping. The entries still refer to the original nodes.
QList<QDomNode> nodeListToList(const QDomNodeList &list)
{
    QList<QDomNode> out;
    out.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        out.append(list.item(i));
    return out;
}

// Without the attribute *v keeps its value, so callers set their default first. Text other than
// exactly "true" gives false.
void readBoolAttribute(const QDomElement &e, const QString &name, bool *v)
{
    if (e.hasAttribute(name))
        *v = e.attribute(name) == QLatin1String("true");
}

void readBoolEntry(const QDomElement &e, const QString &name, bool *v)
{
    const QDomElement tag = e.firstChildElement(name);
    if (!tag.isNull())
        *v = tagContent(tag) == QLatin1String("true");
}

// Without an error child neither output is written. Either pointer may be null when the caller
// doesn't want that value.
void getErrorFromElement(const QDomElement &e, const QString &baseNS, int *code, QString *str)
{
    const QDomElement tag = e.firstChildElement(QStringLiteral("error"));
    if (tag.isNull())
        return;

    Stanza::Error err;
    err.fromXml(tag, baseNS);
    if (code)
        *code = err.code();
    if (str)
        *str = err.toString();
}

QString langToBcp47(const QString &lang)
{
    if (lang.isEmpty())
        return QString();
    const QLocale locale(lang);
    // QLocale falls back to the C locale for names it doesn't know, so unknown input gives an
    // empty string, while "de_AT" gives "de-AT".
    if (locale.language() == QLocale::C)
        return QString();
    return locale.bcp47Name();
}

// 5 March 2024, 07:08:09 becomes "20240305T07:08:09", the 17 characters parseDelayStamp expects.
// Milliseconds are lost.
QString formatDelayStamp(const QDateTime &ts)
{
    const QDate date = ts.date();
    const QTime time = ts.time();
    return QString::asprintf("%04d%02d%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(), time.hour(),
        time.minute(), time.second());
}

QDateTime parseDelayStamp(const QString &s)
{
    if (s.length() != 17)
        return QDateTime();

    // The length check keeps these fixed offsets in range; positions 8, 11 and 14 hold the
    // separators and are skipped.
    const int year = s.mid(0, 4).toInt();
    const int month = s.mid(4, 2).toInt();
    const int day = s.mid(6, 2).toInt();
    const int hour = s.mid(9, 2).toInt();
    const int minute = s.mid(12, 2).toInt();
    const int second = s.mid(15, 2).toInt();

    const QDate date(year, month, day);
    if (!date.isValid())
        return QDateTime();
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}

// Returns an unattached deep copy and leaves e unchanged. Each element takes the namespace of the
// nearest element, itself included, that has an xmlns attribute or a namespace. In an iq without
// either that holds a query with xmlns "jabber:iq:roster" and an item inside, iq gets
// "jabber:client", query and item the roster namespace.
QDomElement correctClientNamespace(const QDomElement &e)
{
    QDomNode n = e;
    while (!n.isNull() && !n.toElement().hasAttribute(QStringLiteral("xmlns")) && n.namespaceURI().isEmpty())
        n = n.parentNode();

    QString ns;
    if (!n.isNull() && n.toElement().hasAttribute(QStringLiteral("xmlns")))
        ns = n.toElement().attribute(QStringLiteral("xmlns"));
    else if (!n.isNull() && !n.namespaceURI().isEmpty())
        ns = n.namespaceURI();
    else
        ns = QStringLiteral("jabber:client");

    QDomDocument doc = e.ownerDocument();
    QDomElement out = doc.createElementNS(ns, e.tagName());

    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        // The new element already carries this namespace and the DOM writer declares it, so a
        // copied xmlns attribute would declare it twice.
        if (a.nodeName() == QLatin1String("xmlns"))
            continue;
        out.setAttributeNodeNS(a.cloneNode(true).toAttr());
    }

    // Children are still attached to the original tree here, so the recursive call can find
    // inherited namespaces through their parents.
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.isElement())
            out.appendChild(correctClientNamespace(c.toElement()));
        else
            out.appendChild(c.cloneNode(true));
    }
    return out;
}

QDomElement withClientNamespace(const QDomElement &e)
{
    const QString xmlns = QStringLiteral("xmlns");
    // Walked without recursion: the nesting depth comes from the sender.
    QDomElement c = e;
    while (!c.isNull()) {
        // One such element is enough to copy the whole of e, not just the branch it is in.
        if (c.namespaceURI().isEmpty() || c.hasAttribute(xmlns))
            return correctClientNamespace(e);
        QDomElement next = c.firstChildElement();
        // Without a child, climb until some ancestor has a next sibling. Stopping at e keeps the
        // walk inside its subtree: for a(b(c), d) the order is a, b, c, d, then the end.
        for (QDomElement up = c; next.isNull() && up != e; up = up.parentNode().toElement())
            next = up.nextSiblingElement();
        c = next;
    }
    return e;
}

} // namespace XMPP
