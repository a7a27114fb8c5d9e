#include "statuspingtask.h"

#include "client.h"
#include "xmlhelpers.h"

#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

StatusPingTask::StatusPingTask(const XMPP::Jid &target, XMPP::Task *parent)
    : XMPP::Task(parent)
    , target(target)
    , replyTimer(new QTimer(this))
{
    qRegisterMetaType<StatusPingTask::Result>("StatusPingTask::Result");
    // A silent room must be able to report Timeout, which the task's own two minutes
    // would cut short.
    setTimeoutMs(0);
    replyTimer->setSingleShot(true);
    replyTimer->setInterval(600000);
    connect(replyTimer, &QTimer::timeout, this, &StatusPingTask::timeout_triggered);
}

void StatusPingTask::setReplyTimeout(int msecs)
{
    replyTimer->setInterval(msecs);
}

void StatusPingTask::onGo()
{
    iq = XMPP::createIQ(*doc(), QStringLiteral("get"), target, id());
    iq.appendChild(doc()->createElementNS(QStringLiteral("urn:xmpp:ping"), QStringLiteral("ping")));
    replyTimer->start();
    send(iq);
}

bool StatusPingTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, target, id()))
        return false;
    const QString type = x.attribute(QStringLiteral("type"));
    // The room may relay the ping to this very client: it got through, so we are in.
    if (type == QLatin1String("result") || type == QLatin1String("get")) {
        finish(LoggedIn, QDomElement());
        return true;
    }
    Result res = OtherErr;
    const QDomElement error = x.firstChildElement(QStringLiteral("error"));
    if (!error.isNull()) {
        XMPP::Stanza::Error parsed;
        if (parsed.fromXml(error, client()->streamBaseNS())) {
            if (parsed.condition == XMPP::Stanza::Error::ItemNotFound)
                res = NoSuch;
            else if (parsed.condition == XMPP::Stanza::Error::NotAcceptable)
                res = NotOccupant;
        }
    }
    finish(res, x);
    return true;
}

void StatusPingTask::finish(Result res, const QDomElement &reply)
{
    replyTimer->stop();
    emit result(res, id());
    if (reply.isNull())
        setSuccess();
    else
        setError(reply);
}

void StatusPingTask::timeout_triggered()
{
    emit result(Timeout, id());
    setError(0, QString());
}

QString StatusPingTask::resultName(Result result)
{
    switch (result) {
    case NotOccupant:
        return QStringLiteral("NotOccupant");
    case Timeout:
        return QStringLiteral("Timeout");
    case NotUs:
        return QStringLiteral("NotUs");
    case NoSuch:
        return QStringLiteral("NoSuch");
    case LoggedIn:
        return QStringLiteral("LoggedIn");
    default:
        return QStringLiteral("OtherErr");
    }
}
