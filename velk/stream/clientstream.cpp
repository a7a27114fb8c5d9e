#include "clientstream.h"

#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

namespace XMPP {

static const QString streamNS = QStringLiteral("http://etherx.jabber.org/streams");
static const QString clientNS = QStringLiteral("jabber:client");
static const QString xmlNS = QStringLiteral("http://www.w3.org/XML/1998/namespace");

class ClientStream::Private
{
public:
    mutable QDomDocument doc;
};

ClientStream::ClientStream(QObject *parent) : Stream(parent), d(new Private) { }

ClientStream::~ClientStream()
{
    delete d;
}

QDomDocument &ClientStream::doc() const
{
    return d->doc;
}

QString ClientStream::baseNS() const
{
    return clientNS;
}

void ClientStream::write(const Stanza &stanza)
{
    // Nothing is connected yet; stanzas written now have nowhere to go.
    Q_UNUSED(stanza)
}

// Copies an element so that it declares a namespace only where it differs from
// its nearest namespaced ancestor, as it does inside the stream.
static QDomElement withoutRedundantNamespaces(const QDomElement &e)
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
        if (a.namespaceURI() == xmlNS) {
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

QString ClientStream::xmlToString(const QDomElement &e, bool clip)
{
    if (e.isNull())
        return QString();

    // The copy hangs under a stand-in for the stream root, so that it declares only
    // the namespaces the root does not already give it.
    QDomDocument doc = e.ownerDocument();
    const QString contextNS = e.prefix() == QLatin1String("stream") ? streamNS : clientNS;
    QDomElement context = doc.createElementNS(contextNS, QStringLiteral("stream:stream"));
    QDomElement copy = e.cloneNode(true).toElement();
    context.appendChild(copy);
    const QDomElement out = withoutRedundantNamespaces(copy);

    QString text;
    QTextStream ts(&text);
    out.save(ts, 0);
    ts.flush();

    if (clip) {
        const int last = text.lastIndexOf(QLatin1Char('>'));
        if (last >= 0)
            text.truncate(last + 1);
    }
    return text;
}

} // namespace XMPP
