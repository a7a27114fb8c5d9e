/*
 * Holds one ad-hoc command as a value and converts it from and to its XML element. Parsing also
 * reads the note and the offered actions, which toXml() leaves out, so the two are not mirror
 * images. The make functions derive a reply from a request through makeReply(). All state lives in
 * Private, which copies share until one of them is written to.
 */
#include "ahcommand.h"

#include "xdata.h"

#include <QtXml/QDomDocument>

namespace XMPP {

const QString AHCommand::commandsNS = QStringLiteral("http://jabber.org/protocol/commands");

// Reference counted through QSharedDataPointer: a write through a non-const d detaches first, so
// it does not reach the other copies.
class AHCommand::Private : public QSharedData {
public:
    QString node;
    bool hasData = false;
    XData data;
    Status status = NoStatus;
    Action defaultAction = NoAction;
    ActionList actions;
    Action action = NoAction;
    QString sessionId;
    QString noteText;
    NoteType noteType = Info;
};

namespace {

// Empty for Execute and NoAction: toXml() then leaves the attribute out, and actionFromName()
// reads its absence as Execute. A NoAction command thus comes back as Execute.
QString actionName(AHCommand::Action action)
{
    switch (action) {
    case AHCommand::Prev:
        return QStringLiteral("prev");
    case AHCommand::Next:
        return QStringLiteral("next");
    case AHCommand::Complete:
        return QStringLiteral("complete");
    case AHCommand::Cancel:
        return QStringLiteral("cancel");
    default:
        return QString();
    }
}

QString statusName(AHCommand::Status status)
{
    switch (status) {
    case AHCommand::Completed:
        return QStringLiteral("completed");
    case AHCommand::Executing:
        return QStringLiteral("executing");
    case AHCommand::Canceled:
        return QStringLiteral("canceled");
    default:
        return QString();
    }
}

AHCommand::Status statusFromName(const QString &name)
{
    if (name == QLatin1String("canceled"))
        return AHCommand::Canceled;
    if (name == QLatin1String("completed"))
        return AHCommand::Completed;
    if (name == QLatin1String("executing"))
        return AHCommand::Executing;
    return AHCommand::NoStatus;
}

} // namespace

AHCommand::AHCommand()
    : d(new Private)
{
}

AHCommand::AHCommand(const QString &node, const QString &sessionId, Action action)
    : d(new Private)
{
    d->node = node;
    d->sessionId = sessionId;
    d->action = action;
}

AHCommand::AHCommand(const QString &node, const XData &data, const QString &sessionId, Action action)
    : AHCommand(node, sessionId, action)
{
    d->hasData = true;
    d->data = data;
}

// A null element parses too: node and session id are empty, the status is NoStatus and the action
// Execute.
AHCommand::AHCommand(const QDomElement &command)
    : d(new Private)
{
    d->status = statusFromName(command.attribute(QStringLiteral("status")));
    d->node = command.attribute(QStringLiteral("node"));
    d->action = actionFromName(command.attribute(QStringLiteral("action")));
    d->sessionId = command.attribute(QStringLiteral("sessionid"));

    for (QDomElement e = command.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("x") && e.namespaceURI() == QLatin1String("jabber:x:data")) {
            // Starts from a fresh form, so that a second one replaces the first instead of adding
            // to it.
            d->data = XData();
            d->data.fromXml(e);
            d->hasData = true;
        } else if (tag == QLatin1String("actions")) {
            // Tested for empty first, because actionFromName() would turn a missing attribute into
            // Execute; defaultAction stays NoAction instead.
            const QString execute = e.attribute(QStringLiteral("execute"));
            if (!execute.isEmpty())
                d->defaultAction = actionFromName(execute);
            for (QDomElement a = e.firstChildElement(); !a.isNull(); a = a.nextSiblingElement()) {
                // An unknown tag comes back as Execute and fails the test below, as cancel does:
                // children next, foo and cancel leave just Next.
                const Action offered = actionFromName(a.tagName());
                if (offered == Prev || offered == Next || offered == Complete)
                    d->actions.append(offered);
            }
        } else if (tag == QLatin1String("note")) {
            const QString type = e.attribute(QStringLiteral("type"));
            // A missing or unknown type counts as Info.
            d->noteType = type == QLatin1String("warn") ? Warn : type == QLatin1String("error") ? Error : Info;
            d->noteText = e.text();
        }
    }
}

// Defaulted here and not in the header, because copying and destroying d needs the complete
// Private.
AHCommand::AHCommand(const AHCommand &other) = default;
AHCommand &AHCommand::operator=(const AHCommand &other) = default;
AHCommand::~AHCommand() = default;

QString AHCommand::node() const
{
    return d->node;
}

bool AHCommand::hasData() const
{
    return d->hasData;
}

// The reference points into the shared data: copy the form if it must outlive this command or an
// assignment to it.
const XData &AHCommand::data() const
{
    return d->data;
}

AHCommand::Status AHCommand::status() const
{
    return d->status;
}

AHCommand::Action AHCommand::defaultAction() const
{
    return d->defaultAction;
}

AHCommand::ActionList AHCommand::actions() const
{
    return d->actions;
}

AHCommand::Action AHCommand::action() const
{
    return d->action;
}

QString AHCommand::sessionId() const
{
    return d->sessionId;
}

bool AHCommand::hasNote() const
{
    // A note element without text counts as no note, whatever its type.
    return !d->noteText.isEmpty();
}

QString AHCommand::noteText() const
{
    return d->noteText;
}

AHCommand::NoteType AHCommand::noteType() const
{
    return d->noteType;
}

AHCommand::Action AHCommand::actionFromName(const QString &name)
{
    if (name == QLatin1String("prev"))
        return Prev;
    if (name == QLatin1String("next"))
        return Next;
    if (name == QLatin1String("complete"))
        return Complete;
    if (name == QLatin1String("cancel"))
        return Cancel;
    return Execute;
}

// The element is created in doc but not inserted anywhere; that is left to the caller.
QDomElement AHCommand::toXml(QDomDocument *doc, bool submit) const
{
    QDomElement command = doc->createElementNS(commandsNS, QStringLiteral("command"));
    if (d->status != NoStatus)
        command.setAttribute(QStringLiteral("status"), statusName(d->status));
    if (d->hasData)
        command.appendChild(d->data.toXml(doc, submit));
    const QString action = actionName(d->action);
    if (!action.isEmpty())
        command.setAttribute(QStringLiteral("action"), action);
    command.setAttribute(QStringLiteral("node"), d->node);
    if (!d->sessionId.isEmpty())
        command.setAttribute(QStringLiteral("sessionid"), d->sessionId);
    return command;
}

// Execute keeps the action attribute out of the reply. A request with node "config", session "7"
// and action next, answered with Executing, gives node "config", session "7", status executing and
// no action.
AHCommand AHCommand::makeReply(const AHCommand &request, Status status)
{
    AHCommand reply(request.node(), request.sessionId(), Execute);
    reply.d->status = status;
    return reply;
}

AHCommand AHCommand::makeCanceledReply(const AHCommand &request)
{
    return makeReply(request, Canceled);
}

AHCommand AHCommand::makeCompletedReply(const AHCommand &request)
{
    return makeReply(request, Completed);
}

AHCommand AHCommand::makeCompletedReply(const AHCommand &request, const XData &data)
{
    AHCommand reply = makeReply(request, Completed);
    reply.d->hasData = true;
    reply.d->data = data;
    return reply;
}

AHCommand AHCommand::makeFormReply(const AHCommand &request, const XData &data)
{
    AHCommand reply = makeReply(request, Executing);
    reply.d->hasData = true;
    reply.d->data = data;
    return reply;
}

} // namespace XMPP
