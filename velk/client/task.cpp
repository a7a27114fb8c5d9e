#include "task.h"

#include "client.h"

#include <QtXml/QDomElement>

namespace XMPP {

class Task::Private
{
public:
    Client *client = nullptr;
    QString id;
    bool success = false;
    int statusCode = 0;
    QString statusString;
    Stanza::Error error;
    bool autoDelete = false;
    bool done = false;
};

Task::Task(Task *parent) : QObject(parent), d(new Private)
{
    d->client = parent->client();
    d->id = d->client->newId();
}

Task::Task(Client *client, bool isRoot) : d(new Private)
{
    Q_UNUSED(isRoot)
    d->client = client;
}

Task::~Task()
{
    delete d;
}

Task *Task::parent() const
{
    return qobject_cast<Task *>(QObject::parent());
}

Client *Task::client() const
{
    return d->client;
}

QDomDocument *Task::doc() const
{
    return d->client->doc();
}

QString Task::id() const
{
    return d->id;
}

bool Task::success() const
{
    return d->success;
}

int Task::statusCode() const
{
    return d->statusCode;
}

const QString &Task::statusString() const
{
    return d->statusString;
}

const Stanza::Error &Task::error() const
{
    return d->error;
}

void Task::go(bool autoDelete)
{
    d->autoDelete = autoDelete;
    if (!d->client || !d->client->hasStream()) {
        qWarning("Task::go(): attempted to send a task over the broken connection.");
        if (autoDelete)
            deleteLater();
        return;
    }
    onGo();
}

bool Task::take(const QDomElement &x)
{
    const QObjectList children = QObject::children();
    for (QObject *child : children) {
        Task *t = qobject_cast<Task *>(child);
        if (t && t->take(x))
            return true;
    }
    return false;
}

void Task::onGo() { }

void Task::send(const QDomElement &x)
{
    d->client->send(x);
}

void Task::setSuccess(int code, const QString &str)
{
    if (d->done)
        return;
    d->success = true;
    d->statusCode = code;
    d->statusString = str;
    done();
}

void Task::setError(int code, const QString &str)
{
    if (d->done)
        return;
    d->success = false;
    d->statusCode = code;
    d->statusString = str;
    done();
}

void Task::setError(const QDomElement &x)
{
    if (d->done)
        return;
    d->success = false;
    const QDomElement tag = x.firstChildElement(QStringLiteral("error"));
    if (tag.isNull())
        return;
    Stanza::Error err;
    err.fromXml(tag, d->client->streamBaseNS());
    d->error = err;
    d->statusCode = err.code();
    d->statusString = err.toString();
    done();
}

void Task::done()
{
    if (d->done)
        return;
    d->done = true;
    emit finished();
    if (d->autoDelete)
        deleteLater();
}

} // namespace XMPP
