#include "s5bprotocol.h"

#include "client.h"
#include "jid.h"
#include "stanza.h"
#include "task.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

const QString s5bNS = QStringLiteral("http://jabber.org/protocol/bytestreams");
const QString s5bFastModeNS = QStringLiteral("http://kivora.im/jabber/stream");

void respondIqError(Task *task, const Jid &to, const QString &id, int condition, const QString &text)
{
    QDomDocument &doc = *task->doc();
    QDomElement iq = createIQ(doc, QStringLiteral("error"), to, id);
    const Stanza::Error error(Stanza::Error::Cancel, condition, text);
    iq.appendChild(error.toXml(doc, task->client()->streamBaseNS()));
    task->client()->send(iq);
}

} // namespace XMPP
