/*
 * Gives the optional parts of a stream neutral defaults (no stanza waiting, no error, reply hints
 * ignored) and builds stanzas through the createStanza() overloads. Those take the namespace from
 * the subclass's baseNS(), so they need a fully constructed subclass.
 */
#include "stream.h"

#include "jid.h"

#include <QtXml/QDomElement>

namespace XMPP {

Stream::Stream(QObject *parent)
    : QObject(parent)
{
}

Stream::~Stream() = default;

bool Stream::old() const
{
    return false;
}

void Stream::close() { }

void Stream::expectReplyInParts(const QString &id)
{
    Q_UNUSED(id)
}

void Stream::expectReplyWithin(const QString &id, int maxBytes, int maxNodes)
{
    Q_UNUSED(id)
    Q_UNUSED(maxBytes)
    Q_UNUSED(maxNodes)
}

bool Stream::stanzaAvailable() const
{
    return false;
}

Stanza Stream::read()
{
    return Stanza();
}

int Stream::errorCondition() const
{
    return 0;
}

QString Stream::errorText() const
{
    return QString();
}

QHash<QString, QString> Stream::errorLangText() const
{
    return QHash<QString, QString>();
}

QDomElement Stream::errorAppSpec() const
{
    return QDomElement();
}

// Builds the stanza in the subclass's own doc(); the other overloads wrap an element that already
// exists and so need only the namespace.
Stanza Stream::createStanza(Stanza::Kind kind, const Jid &to, const QString &type, const QString &id)
{
    return Stanza(doc(), baseNS(), kind, to, type, id);
}

Stanza Stream::createStanza(const QDomElement &e)
{
    return Stanza(e, baseNS());
}

Stanza Stream::createStanza(const ParsedElement &e)
{
    return Stanza(e, baseNS());
}

} // namespace XMPP
