#include "ahcommand.h"

#include "xdata.h"

#include <QtXml/QDomDocument>

namespace XMPP {

const QString AHCommand::commandsNS = QStringLiteral("http://jabber.org/protocol/commands");

namespace {

const char *const actionWords[] = { "", "execute", "prev", "next", "complete", "cancel" };
const char *const statusWords[] = { "", "executing", "completed", "canceled" };

template<int N> int indexOfWord(const char *const (&words)[N], const QString &word)
{
    for (int i = 1; i < N; ++i) {
        if (word == QLatin1String(words[i]))
            return i;
    }
    return 0;
}

} // namespace

AHCommand::AHCommand(const QString &node, const QString &sessionId, Action action)
    : node_(node)
    , sessionId_(sessionId)
    , action_(action)
{
}

AHCommand::AHCommand(const QDomElement &command)
    : node_(command.attribute(QStringLiteral("node")))
    , sessionId_(command.attribute(QStringLiteral("sessionid")))
{
    const int action = indexOfWord(actionWords, command.attribute(QStringLiteral("action")));
    action_ = action == NoAction ? Execute : Action(action);
    status_ = Status(indexOfWord(statusWords, command.attribute(QStringLiteral("status"))));
    for (QDomElement e = command.firstChildElement(QStringLiteral("x")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("x"))) {
        if (e.namespaceURI() == QLatin1String("jabber:x:data")) {
            data_.fromXml(e);
            hasData_ = true;
            break;
        }
    }
}

void AHCommand::setData(const XData &data)
{
    data_ = data;
    hasData_ = true;
}

QDomElement AHCommand::toXml(QDomDocument *doc) const
{
    QDomElement command = doc->createElementNS(commandsNS, QStringLiteral("command"));
    command.setAttribute(QStringLiteral("node"), node_);
    if (!sessionId_.isEmpty())
        command.setAttribute(QStringLiteral("sessionid"), sessionId_);
    if (status_ != NoStatus)
        command.setAttribute(QStringLiteral("status"), QLatin1String(statusWords[status_]));
    else if (action_ != NoAction)
        command.setAttribute(QStringLiteral("action"), QLatin1String(actionWords[action_]));

    // A form to fill in offers one way on: completing it.
    if (status_ == Executing) {
        QDomElement actions = doc->createElement(QStringLiteral("actions"));
        actions.setAttribute(QStringLiteral("execute"), QStringLiteral("complete"));
        actions.appendChild(doc->createElement(QStringLiteral("complete")));
        command.appendChild(actions);
    }
    if (hasData_) {
        const bool shortForm = data_.type() == XData::Submit || data_.type() == XData::Cancel;
        command.appendChild(data_.toXml(doc, shortForm));
    }
    return command;
}

AHCommand AHCommand::reply(const AHCommand &request, Status status)
{
    AHCommand answer(request.node_, request.sessionId_, NoAction);
    answer.status_ = status;
    return answer;
}

AHCommand AHCommand::completedReply(const AHCommand &request)
{
    return reply(request, Completed);
}

AHCommand AHCommand::completedReply(const AHCommand &request, const XData &form)
{
    AHCommand answer = reply(request, Completed);
    answer.setData(form);
    return answer;
}

AHCommand AHCommand::formReply(const AHCommand &request, const XData &form)
{
    AHCommand answer = reply(request, Executing);
    answer.setData(form);
    return answer;
}

AHCommand AHCommand::canceledReply(const AHCommand &request)
{
    return reply(request, Canceled);
}

} // namespace XMPP
