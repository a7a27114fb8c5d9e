/*
 * Builds the query once at construction, sends it when the task runs, and turns the matching reply
 * into a time and a status text, or into an error.
 */
#include "lastactivitytask.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

LastActivityTask::LastActivityTask(const XMPP::Jid &jid, XMPP::Task *parent)
    : XMPP::Task(parent)
    , jid_(jid)
{
    request = XMPP::createIQ(*doc(), QStringLiteral("get"), jid_, id());
    request.appendChild(doc()->createElementNS(QStringLiteral("jabber:iq:last"), QStringLiteral("query")));
}

LastActivityTask::~LastActivityTask() = default;

void LastActivityTask::onGo()
{
    send(request);
}

bool LastActivityTask::take(const QDomElement &x)
{
    // False leaves the stanza to other tasks; an error reply is still taken, as it ends this one.
    if (!isReplyFor(x, jid_, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    const QDomElement query = XMPP::queryTag(x);
    bool ok = false;
    // A value of 3600 gives one hour before now by the local clock; a missing or unreadable one
    // leaves the time invalid, yet the task succeeds.
    const qint64 seconds = query.attribute(QStringLiteral("seconds")).toLongLong(&ok, 10);
    // A negative count is no time at all, not one in the future.
    if (ok && seconds >= 0)
        time_ = QDateTime::currentDateTime().addSecs(-seconds);
    status_ = query.text();
    setSuccess();
    return true;
}
