#pragma once

#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <vector>

namespace XMPP {

// An element as a stream parser read it: names, attributes and text in document order,
// without DOM nodes. A busy stream brings thousands of messages a second that their
// reader only looks at; DOM nodes cost allocations for every node and attribute. The DOM
// form is built, once, the first time someone asks for it, exactly as the parser would
// have built it; copies share it.
class ParsedElement {
public:
    struct Attribute {
        QString namespaceUri;
        QString prefix;
        QString name;
        QString value;
    };

    // Elements and text runs, in document order; node 0 is the element itself.
    struct Node {
        QString namespaceUri;
        // The local name of an element, the content of a text run.
        QString nameOrText;
        int parent = -1;
        int firstChild = -1;
        int nextSibling = -1;
        int firstAttribute = 0;
        int attributeCount = 0;
        bool isText = false;
    };

    ParsedElement();
    // An empty element to be filled, whose DOM form will belong to doc.
    explicit ParsedElement(const QDomDocument &doc);
    // One whose DOM form the parser built straight away.
    explicit ParsedElement(const QDomElement &built);
    ParsedElement(const ParsedElement &other);
    ParsedElement &operator=(const ParsedElement &other);
    ~ParsedElement();

    bool isNull() const { return !d; }
    // A copy of the element as read, which nothing done to this one afterwards changes
    // (children taken out, its DOM form built and edited); null once the DOM form is built.
    ParsedElement readCopy() const;

    // Filling, as the parser reads: attributes belong to the last element started.
    void startElement(const QString &namespaceUri, const QString &localName);
    void addAttribute(const QString &namespaceUri, const QString &prefix, const QString &name, const QString &value);
    void addText(const QString &text);
    void endElement();
    // Elements started and not yet ended.
    int openElements() const;

    // Reading, while the DOM form is not built.
    int nodeCount() const;
    const Node &node(int index) const;
    const Attribute &attribute(int index) const;
    // The value of an attribute without namespace of the given node; null when absent.
    QString attributeValue(int node, QLatin1String name) const;
    bool hasAttribute(int node, QLatin1String name) const;
    // Whether the node's attributes are all without namespace, but for xml:lang: those
    // read the same as from the DOM form.
    bool hasPlainAttributes(int node) const;
    // The node's xml:lang; null when absent.
    QString languageOf(int node) const;
    // Of the element itself, as its DOM form gives them (read without prefix).
    QString namespaceURI() const;
    QString tagName() const;
    // Whether some element has no namespace or an attribute named xmlns: a reader of
    // client stanzas then works on a corrected copy (withClientNamespace).
    bool needsNamespaceFix() const;
    // Whether the node has children (elements or text) left.
    bool hasChildNodes(int node) const;
    // Takes a child out, as QDomNode::removeChild() would: it is no longer walked, nor
    // part of the DOM form. Seen by all copies, like a change to a DOM node.
    void removeChild(int node);

    bool isBuilt() const;
    // The DOM form; built on the first call, the same element after.
    QDomElement element() const;
    // The element's own tag with its attributes, without children, as a new DOM node.
    QDomElement shallowElement() const;
    QDomDocument document() const;

private:
    class Private;
    QExplicitlySharedDataPointer<Private> d;
};

} // namespace XMPP
