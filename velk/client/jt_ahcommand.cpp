/*
 * Sends one ad-hoc command to a peer and parses the command in the reply. The request stanza is
 * built only when the task starts, and take() matches the reply by address and id.
 */
#include "jt_ahcommand.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

JT_AHCommand::JT_AHCommand(const Jid &to, const AHCommand &command, Task *parent)
    : Task(parent)
    , to_(to)
    , command_(command)
{
}

JT_AHCommand::~JT_AHCommand() = default;

void JT_AHCommand::onGo()
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("set"), to_, id());
    iq.appendChild(command_.toXml(doc()));
    send(iq);
}

bool JT_AHCommand::take(const QDomElement &e)
{
    if (!isReplyFor(e, to_, id()))
        return false;
    if (e.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(e);
        return true;
    }
    const QDomElement command = e.firstChildElement(QStringLiteral("command"));
    // A result without a command in the right namespace still ends the task, as an error, and
    // result_ stays untouched.
    if (command.isNull() || command.namespaceURI() != AHCommand::commandsNS) {
        setError(0, QStringLiteral("The reply carries no command"));
        return true;
    }
    result_ = AHCommand(command);
    setSuccess();
    return true;
}

} // namespace XMPP
