/*
 * Stores a parsed element as two flat vectors, nodes and attributes, linked by index, and turns
 * them into a DOM tree on demand. A parser calls startElement, addAttribute, addText and
 * endElement in document order; readers then walk the nodes by index. Copies share one Private
 * without detaching, so a removal or the DOM build shows in all of them. Building empties the
 * vectors, which ends access by index.
 */
#include "parsedelement.h"

#include <QtXml/QDomAttr>
#include <QtXml/QDomText>

namespace XMPP {

// The namespace of the reserved xml prefix, under which xml:lang arrives.
static const QLatin1String xmlNamespace("http://www.w3.org/XML/1998/namespace");

class ParsedElement::Private : public QSharedData {
public:
    // The parent of a node taken out of the tree.
    static constexpr int removedParent = -2;

    QDomDocument doc;
    std::vector<Node> nodes;
    std::vector<Attribute> attributes;
    // The open elements, and the last child each has so far.
    std::vector<int> open;
    // Runs parallel to open, with -1 for an element that has no child yet.
    std::vector<int> lastChild;
    QDomElement built;
    bool namespaceFix = false;

    // Hangs a new node under the innermost open element. With children 1 and 2 of node 0, the
    // first call sets firstChild of node 0 to 1, the second sets nextSibling of node 1 to 2.
    // Remembering the last child avoids walking the siblings. With nothing open, the node keeps
    // parent -1, as the root does.
    void link(int index)
    {
        if (open.empty())
            return;
        const int parent = open.back();
        nodes[size_t(index)].parent = parent;
        int &last = lastChild.back();
        if (last < 0)
            nodes[size_t(parent)].firstChild = index;
        else
            nodes[size_t(last)].nextSibling = index;
        last = index;
    }

    // Finds an attribute without namespace and returns its index in the shared vector, not its
    // position within the node, or -1.
    int plainAttribute(int node, QLatin1String name) const
    {
        const Node &n = nodes[size_t(node)];
        const int end = n.firstAttribute + n.attributeCount;
        for (int i = n.firstAttribute; i < end; ++i) {
            const Attribute &a = attributes[size_t(i)];
            if (a.namespaceUri.isEmpty() && a.name == name)
                return i;
        }
        return -1;
    }

    QDomElement makeElement(const Node &n) const
    {
        // The create functions of QDomDocument are not const, though this method leaves the stored
        // nodes as they are.
        QDomDocument &d = const_cast<QDomDocument &>(doc);
        QDomElement el = n.namespaceUri.isEmpty() ? d.createElement(n.nameOrText)
                                                  : d.createElementNS(n.namespaceUri, n.nameOrText);
        const int end = n.firstAttribute + n.attributeCount;
        for (int i = n.firstAttribute; i < end; ++i) {
            const Attribute &a = attributes[size_t(i)];
            if (a.namespaceUri.isEmpty()) {
                el.setAttribute(a.name, a.value);
                continue;
            }
            QDomAttr attr = d.createAttributeNS(a.namespaceUri, a.name);
            attr.setPrefix(a.prefix);
            attr.setValue(a.value);
            el.setAttributeNodeNS(attr);
        }
        return el;
    }

    void build()
    {
        // One slot for each node, so parent indices can be used directly. Slots of text and of
        // skipped nodes stay null.
        std::vector<QDomElement> made(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Node &n = nodes[i];
            // Parents come first: a removed node's descendants find no parent made.
            if (n.parent == removedParent || (n.parent >= 0 && made[size_t(n.parent)].isNull()))
                continue;
            if (n.isText) {
                made[size_t(n.parent)].appendChild(doc.createTextNode(n.nameOrText));
                continue;
            }
            made[i] = makeElement(n);
            if (n.parent >= 0)
                made[size_t(n.parent)].appendChild(made[i]);
        }
        built = made.empty() ? QDomElement() : made.front();
        // From now on the DOM form is the element: what it was read as may no longer hold.
        std::vector<Node>().swap(nodes);
        std::vector<Attribute>().swap(attributes);
    }
};

ParsedElement::ParsedElement() = default;

ParsedElement::ParsedElement(const QDomDocument &doc)
    : d(new Private)
{
    d->doc = doc;
    // Room for a small element without regrowth; not a limit.
    d->nodes.reserve(8);
    d->attributes.reserve(12);
}

ParsedElement::ParsedElement(const QDomElement &built)
{
    // A null DOM element gives a null ParsedElement, so isBuilt() is false.
    if (built.isNull())
        return;
    d = new Private;
    d->doc = built.ownerDocument();
    d->built = built;
}

// Copies the vectors into a separate Private, so later removals here do not reach the copy. The
// stack of open elements is not copied, so the copy is for reading, not for further filling. Its
// DOM form will belong to the same document.
ParsedElement ParsedElement::readCopy() const
{
    ParsedElement copy;
    if (!d || !d->built.isNull() || d->nodes.empty())
        return copy;
    copy.d = new Private;
    copy.d->doc = d->doc;
    copy.d->nodes = d->nodes;
    copy.d->attributes = d->attributes;
    copy.d->namespaceFix = d->namespaceFix;
    return copy;
}

// Defaulted here, where Private is complete, because the shared pointer has to be able to delete
// it.
ParsedElement::ParsedElement(const ParsedElement &other) = default;
ParsedElement &ParsedElement::operator=(const ParsedElement &other) = default;
ParsedElement::~ParsedElement() = default;

void ParsedElement::startElement(const QString &namespaceUri, const QString &localName)
{
    Node n;
    n.namespaceUri = namespaceUri;
    n.nameOrText = localName;
    // The element's attributes will start at the current end of the vector. If the root has two
    // and its child one, the root covers 0 and 1 and the child starts at 2.
    n.firstAttribute = int(d->attributes.size());
    const int index = int(d->nodes.size());
    d->nodes.push_back(std::move(n));
    d->link(index);
    d->open.push_back(index);
    d->lastChild.push_back(-1);
    if (namespaceUri.isEmpty())
        d->namespaceFix = true;
}

// Needs an open element, and must be called before any child adds attributes: a node knows only a
// start and a count, so its attributes have to lie together.
void ParsedElement::addAttribute(
    const QString &namespaceUri, const QString &prefix, const QString &name, const QString &value)
{
    d->attributes.push_back({ namespaceUri, prefix, name, value });
    ++d->nodes[size_t(d->open.back())].attributeCount;
    if (namespaceUri.isEmpty() && name == QLatin1String("xmlns"))
        d->namespaceFix = true;
}

// Call it only inside an open element, since build() appends text to its parent without checking
// for one. Each call makes a node of its own.
void ParsedElement::addText(const QString &text)
{
    Node n;
    n.nameOrText = text;
    n.isText = true;
    const int index = int(d->nodes.size());
    d->nodes.push_back(std::move(n));
    d->link(index);
}

// Must match an earlier startElement; both stacks shrink together.
void ParsedElement::endElement()
{
    d->open.pop_back();
    d->lastChild.pop_back();
}

int ParsedElement::openElements() const
{
    return d ? int(d->open.size()) : 0;
}

int ParsedElement::nodeCount() const
{
    return d ? int(d->nodes.size()) : 0;
}

const ParsedElement::Node &ParsedElement::node(int index) const
{
    return d->nodes[size_t(index)];
}

const ParsedElement::Attribute &ParsedElement::attribute(int index) const
{
    return d->attributes[size_t(index)];
}

QString ParsedElement::attributeValue(int node, QLatin1String name) const
{
    const int i = d->plainAttribute(node, name);
    return i < 0 ? QString() : d->attributes[size_t(i)].value;
}

bool ParsedElement::hasAttribute(int node, QLatin1String name) const
{
    return d->plainAttribute(node, name) >= 0;
}

// An attribute in any other namespace makes the answer false; a node without attributes gives
// true.
bool ParsedElement::hasPlainAttributes(int node) const
{
    const Node &n = d->nodes[size_t(node)];
    const int end = n.firstAttribute + n.attributeCount;
    for (int i = n.firstAttribute; i < end; ++i) {
        const Attribute &a = d->attributes[size_t(i)];
        if (!a.namespaceUri.isEmpty() && !(a.namespaceUri == xmlNamespace && a.name == QLatin1String("lang")))
            return false;
    }
    return true;
}

QString ParsedElement::languageOf(int node) const
{
    const Node &n = d->nodes[size_t(node)];
    const int end = n.firstAttribute + n.attributeCount;
    for (int i = n.firstAttribute; i < end; ++i) {
        const Attribute &a = d->attributes[size_t(i)];
        if (a.namespaceUri == xmlNamespace && a.name == QLatin1String("lang"))
            return a.value;
    }
    return QString();
}

QString ParsedElement::namespaceURI() const
{
    if (!d)
        return QString();
    if (!d->built.isNull())
        return d->built.namespaceURI();
    return d->nodes.empty() ? QString() : d->nodes.front().namespaceUri;
}

QString ParsedElement::tagName() const
{
    if (!d)
        return QString();
    if (!d->built.isNull())
        return d->built.tagName();
    return d->nodes.empty() ? QString() : d->nodes.front().nameOrText;
}

// Set while filling and never cleared, so it stays true even if the node that caused it is
// removed.
bool ParsedElement::needsNamespaceFix() const
{
    return d && d->namespaceFix;
}

bool ParsedElement::hasChildNodes(int node) const
{
    return d->nodes[size_t(node)].firstChild >= 0;
}

// Unlinks the node but leaves it and its descendants in the vector, so the other indices stay
// valid and nodeCount() does not drop. With siblings 1, 2, 3, removing 2 makes 1 point to 3.
void ParsedElement::removeChild(int node)
{
    Node &n = d->nodes[size_t(node)];
    // Covers the root, with parent -1, and a node already removed, with -2.
    if (n.parent < 0)
        return;
    Node &parent = d->nodes[size_t(n.parent)];
    if (parent.firstChild == node) {
        parent.firstChild = n.nextSibling;
    } else {
        for (int c = parent.firstChild; c >= 0; c = d->nodes[size_t(c)].nextSibling) {
            if (d->nodes[size_t(c)].nextSibling == node) {
                d->nodes[size_t(c)].nextSibling = n.nextSibling;
                break;
            }
        }
    }
    n.parent = Private::removedParent;
    // A caller walking the siblings must fetch the next index before removing the current node.
    n.nextSibling = -1;
}

bool ParsedElement::isBuilt() const
{
    return d && !d->built.isNull();
}

// Const, yet the first call changes the shared state: node indices and Node references obtained
// earlier are invalid afterwards, for copies too. Call it once filling is finished.
QDomElement ParsedElement::element() const
{
    if (!d)
        return QDomElement();
    if (d->built.isNull() && !d->nodes.empty())
        d->build();
    return d->built;
}

// Works in either form and does not trigger the build, so the nodes stay readable.
QDomElement ParsedElement::shallowElement() const
{
    if (!d)
        return QDomElement();
    if (!d->built.isNull())
        return d->built.cloneNode(false).toElement();
    return d->nodes.empty() ? QDomElement() : d->makeElement(d->nodes.front());
}

QDomDocument ParsedElement::document() const
{
    return d ? d->doc : QDomDocument();
}

} // namespace XMPP
