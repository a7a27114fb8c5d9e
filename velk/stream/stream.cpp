#include "stream.h"

#include "jid.h"

namespace XMPP {

Stream::Stream(QObject *parent) : QObject(parent) { }

Stream::~Stream() = default;

Stanza Stream::createStanza(Stanza::Kind kind, const Jid &to, const QString &type, const QString &id)
{
    return Stanza(this, kind, to, type, id);
}

Stanza Stream::createStanza(const QDomElement &e)
{
    return Stanza(this, e);
}

} // namespace XMPP
