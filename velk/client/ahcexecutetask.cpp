/*
 * Runs one ad-hoc command exchange: onGo() sends the command as a set IQ, and take() picks out the
 * matching reply and ends the task.
 */
#include "ahcexecutetask.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

AHCExecuteTask::AHCExecuteTask(const Jid &receiver, const AHCommand &command, Task *parent)
    : Task(parent)
    , receiver_(receiver)
    , command_(command)
{
}

AHCExecuteTask::~AHCExecuteTask() = default;

void AHCExecuteTask::onGo()
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("set"), receiver_, id());
    iq.appendChild(command_.toXml(doc(), true));
    send(iq);
}

bool AHCExecuteTask::take(const QDomElement &e)
{
    if (!isReplyFor(e, receiver_, id()))
        return false;
    const QDomElement command = e.firstChildElement(QStringLiteral("command"));
    if (e.attribute(QStringLiteral("type")) == QLatin1String("result") && !command.isNull()) {
        // Filled before setSuccess() reports the end, so that listeners find the reply in place.
        reply_ = AHCommand(command);
        hasPayload_ = command.hasChildNodes();
        setSuccess();
        return true;
    }
    // Also reached by a result without a command element; reply_ then keeps its default value.
    setError(e);
    return true;
}

} // namespace XMPP
