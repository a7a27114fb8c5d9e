/*
 * Filters an XHTML body in place and, separately, keeps a deep copy of one for printing.
 * stripScripts walks the tree below the element it is given, removes child elements outside the
 * allowed set with everything in them, and hands the survivors to cleanAttributes, which drops or
 * rewrites their attributes. Link targets and style text are matched against lists of accepted
 * forms, so unknown input is dropped by default. Storing does not filter: setBody copies the
 * element as it stands.
 */
#include "htmlelement.h"

#include "xmlprint.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace XMPP {

static const QString xhtmlNS = QStringLiteral("http://www.w3.org/1999/xhtml");
static const QString xmlNS = QStringLiteral("http://www.w3.org/XML/1998/namespace");

namespace {

// The XHTML-IM integration set plus the everyday inline formatting elements.
// Anything else is removed with its content: what is not known is not shown.
const QSet<QString> &allowedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("a"),
        QStringLiteral("abbr"),
        QStringLiteral("acronym"),
        QStringLiteral("address"),
        QStringLiteral("b"),
        QStringLiteral("blockquote"),
        QStringLiteral("br"),
        QStringLiteral("cite"),
        QStringLiteral("code"),
        QStringLiteral("dd"),
        QStringLiteral("del"),
        QStringLiteral("dfn"),
        QStringLiteral("div"),
        QStringLiteral("dl"),
        QStringLiteral("dt"),
        QStringLiteral("em"),
        QStringLiteral("h1"),
        QStringLiteral("h2"),
        QStringLiteral("h3"),
        QStringLiteral("h4"),
        QStringLiteral("h5"),
        QStringLiteral("h6"),
        QStringLiteral("hr"),
        QStringLiteral("i"),
        QStringLiteral("img"),
        QStringLiteral("ins"),
        QStringLiteral("kbd"),
        QStringLiteral("li"),
        QStringLiteral("ol"),
        QStringLiteral("p"),
        QStringLiteral("pre"),
        QStringLiteral("q"),
        QStringLiteral("s"),
        QStringLiteral("samp"),
        QStringLiteral("small"),
        QStringLiteral("span"),
        QStringLiteral("strong"),
        QStringLiteral("sub"),
        QStringLiteral("sup"),
        QStringLiteral("u"),
        QStringLiteral("ul"),
        QStringLiteral("var"),
    };
    return names;
}

const QSet<QString> &allowedAttributes()
{
    static const QSet<QString> names = {
        QStringLiteral("href"),
        QStringLiteral("src"),
        QStringLiteral("alt"),
        QStringLiteral("title"),
        QStringLiteral("width"),
        QStringLiteral("height"),
        QStringLiteral("style"),
        QStringLiteral("type"),
    };
    return names;
}

// The CSS properties XHTML-IM recommends; others could move or hide content.
const QSet<QString> &allowedStyleProperties()
{
    static const QSet<QString> names = {
        QStringLiteral("background-color"),
        QStringLiteral("color"),
        QStringLiteral("font-family"),
        QStringLiteral("font-size"),
        QStringLiteral("font-style"),
        QStringLiteral("font-weight"),
        QStringLiteral("margin-left"),
        QStringLiteral("margin-right"),
        QStringLiteral("text-align"),
        QStringLiteral("text-decoration"),
    };
    return names;
}

bool isUriAttribute(const QString &name)
{
    return name == QLatin1String("href") || name == QLatin1String("src");
}

// Accepts only absolute targets with one of four schemes. "Java Script:x" compacts to
// "JavaScript:x", whose scheme lower-cases to "javascript" and is refused; "/page" has no colon
// and ":x" has an empty scheme, so both are refused too.
bool isAllowedUri(const QString &value)
{
    // Control characters and spaces inside a scheme are ignored by some renderers.
    QString compact;
    for (const QChar c : value) {
        if (c.unicode() > 0x20)
            compact += c;
    }
    const int colon = compact.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString scheme = compact.left(colon).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("xmpp")
        || scheme == QLatin1String("mailto");
}

bool isSafeStyleValue(const QString &value)
{
    // Parentheses, slashes, backslashes and colons are outside the set, so url(...) and CSS
    // escapes cannot match.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9#%.,'\" -]*$"));
    // Parentheses are let in for colours alone: one number, then two or three more after commas,
    // so rgb(255, 0, 0) and rgba(0, 0, 0, 0.5) both match.
    static const QRegularExpression colour(
        QStringLiteral("^\\s*rgba?\\(\\s*[0-9.%]+\\s*(,\\s*[0-9.%]+\\s*){2,3}\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return plain.match(value).hasMatch() || colour.match(value).hasMatch();
}

// Rebuilds the text from the declarations that pass: "COLOR: Red; position: fixed" becomes "color:
// Red". An empty result makes cleanAttributes drop the whole attribute.
QString cleanStyle(const QString &style)
{
    QStringList kept;
    const QStringList decls = style.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &decl : decls) {
        const int colon = decl.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString property = decl.left(colon).trimmed().toLower();
        const QString value = decl.mid(colon + 1).trimmed();
        if (allowedStyleProperties().contains(property) && isSafeStyleValue(value))
            kept += property + QLatin1String(": ") + value;
    }
    return kept.join(QLatin1String("; "));
}

// Elements without a namespace count as HTML; one from another namespace, such as SVG, fails even
// when its local name is on the list.
bool isHtmlElement(const QDomElement &e)
{
    const QString ns = e.namespaceURI();
    return ns.isEmpty() || ns == xhtmlNS;
}

// Qt gives an empty localName() for nodes created without namespace support, hence the fallback to
// the full name, prefix included. Lower-casing lets "SCRIPT" and "script" compare alike.
QString localName(const QDomNode &n)
{
    return (n.localName().isEmpty() ? n.nodeName() : n.localName()).toLower();
}

void cleanAttributes(QDomElement &e)
{
    const QDomNamedNodeMap attrs = e.attributes();
    // The attribute map is live, so removing an entry inside the loop would shift the indexes
    // still to be visited; changes are gathered first and applied afterwards.
    QList<QDomAttr> drop;
    QList<QPair<QDomAttr, QString>> restyle;
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        const QString name = localName(a);
        if (a.namespaceURI() == xmlNS || a.name() == QLatin1String("xml:lang")) {
            // Both spellings are tested because localName() yields "lang" or, for a node without
            // namespace data, "xml:lang".
            if (name != QLatin1String("lang") && name != QLatin1String("xml:lang"))
                drop += a;
            continue;
        }
        if (!a.namespaceURI().isEmpty() || !allowedAttributes().contains(name)) {
            drop += a;
        } else if (isUriAttribute(name) && !isAllowedUri(a.value())) {
            drop += a;
        } else if (name == QLatin1String("style")) {
            const QString style = cleanStyle(a.value());
            if (style.isEmpty())
                drop += a;
            else
                restyle += qMakePair(a, style);
        }
    }
    for (QDomAttr &a : drop)
        e.removeAttributeNode(a);
    for (auto &p : restyle)
        p.first.setValue(p.second);
}

} // namespace

HTMLElement::HTMLElement() = default;

HTMLElement::HTMLElement(const QDomElement &body)
{
    setBody(body);
}

void HTMLElement::setBody(const QDomElement &body)
{
    // The imported copy belongs to doc_, so later changes to the caller's tree do not reach it.
    body_ = doc_.importNode(body, true).toElement();
}

const QDomElement &HTMLElement::body() const
{
    return body_;
}

QString HTMLElement::toString(const QString &rootTagName) const
{
    // Renaming a clone leaves the stored body's own tag name as it was.
    QDomElement e = body_.cloneNode(true).toElement();
    e.setTagName(rootTagName);
    return xmlToString(e, false);
}

QString HTMLElement::text() const
{
    return body_.text();
}

void HTMLElement::stripScripts(QDomElement &e)
{
    // The root keeps its tag whatever it is; the element check below applies to its descendants.
    cleanAttributes(e);

    // An explicit stack: a received body may be nested to any depth.
    QList<QDomElement> pending { e };
    while (!pending.isEmpty()) {
        QDomElement parent = pending.takeLast();
        QDomNode child = parent.firstChild();
        while (!child.isNull()) {
            // Taken before a possible removal, since a detached child no longer has siblings.
            const QDomNode next = child.nextSibling();
            if (child.isElement()) {
                QDomElement ce = child.toElement();
                if (!isHtmlElement(ce) || !allowedElements().contains(localName(ce))) {
                    parent.removeChild(ce);
                } else {
                    cleanAttributes(ce);
                    pending.append(ce);
                }
            }
            child = next;
        }
    }
}

} // namespace XMPP
