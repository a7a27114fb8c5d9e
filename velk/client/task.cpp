/*
 * Carries one request from go() to a single finished() signal and routes incoming stanzas down the
 * task tree. go() runs the subclass's onGo() and starts the time-out. The outcome comes from
 * setSuccess(), setError(), the time-out or a lost connection; each stores the result fields first
 * and then ends in done(), which emits finished(). The first call of done() is the only one that
 * counts. Deletion is postponed through flags while finished() is being emitted.
 */
#include "task.h"

#include "client.h"
#include "jid.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtXml/QDomElement>

namespace XMPP {

class Task::Private {
public:
    Client *client = nullptr;
    QString id;
    bool success = false;
    int statusCode = 0;
    QString statusString;
    Stanza::Error error;
    // True only while done() emits finished(); deleteSafely() then leaves the deletion to done().
    bool inEmission = false;
    bool deleteRequested = false;
    bool autoDelete = false;
    // Set once and never cleared, so a finished task can't report a second result.
    bool done = false;
    int timeoutMs = 120 * 1000;
    // Goes with the task: a finished request leaves no timer waiting out its time-out.
    QTimer timeoutTimer;
};

Task::Task(Task *parent)
    : QObject(parent)
    , d(new Private)
{
    // A child takes over its parent's client and draws its id from it at construction, so the id
    // is ready before go(). Without a client the id stays empty.
    d->client = parent->client();
    if (d->client) {
        d->id = d->client->newId();
        connect(d->client, &Client::disconnected, this, &Task::clientDisconnected);
    }
}

Task::Task(Client *client, bool isRoot)
    : d(new Private)
{
    // A task made this way has no QObject parent and gets no id; parent() returns null for it.
    Q_UNUSED(isRoot)
    d->client = client;
    if (client)
        connect(client, &Client::disconnected, this, &Task::clientDisconnected);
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

QString Task::newId() const
{
    return d->client->newId();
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

void Task::setTimeout(int seconds)
{
    d->timeoutMs = seconds * 1000;
}

// Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, while 0, which means no
// time-out, stays 0.
int Task::timeout() const
{
    // A time-out below a second still reads as one, not as none.
    return (d->timeoutMs + 999) / 1000;
}

void Task::setTimeoutMs(int msecs)
{
    d->timeoutMs = msecs;
}

int Task::timeoutMs() const
{
    return d->timeoutMs;
}

void Task::go(bool autoDelete)
{
    d->autoDelete = autoDelete;
    // Without a stream onGo() is not called and finished() is not emitted, so callers can't rely
    // on the signal here. With autoDelete the task is still deleted.
    if (!d->client || !d->client->hasStream()) {
        qWarning("Task::go(): attempted to send a task over the broken connection.");
        if (autoDelete)
            deleteLater();
        return;
    }
    onGo();
    if (d->timeoutMs) {
        d->timeoutTimer.setSingleShot(true);
        // The unique connection keeps a repeated go() from connecting the slot twice.
        connect(&d->timeoutTimer, &QTimer::timeout, this, &Task::timeoutFinished, Qt::UniqueConnection);
        d->timeoutTimer.start(d->timeoutMs);
    }
}

// The base version claims nothing itself. It offers the stanza to its child tasks in order and
// stops at the first that takes it; an override that has children of its own must call it to reach
// them.
bool Task::take(const QDomElement &x)
{
    // A taker may delete a sibling; guarded pointers keep the walk safe.
    const QObjectList kids = QObject::children();
    QList<QPointer<QObject>> snapshot;
    snapshot.reserve(kids.size());
    for (QObject *o : kids)
        snapshot.append(o);
    for (const QPointer<QObject> &o : std::as_const(snapshot)) {
        // The pointer is null if an earlier sibling's take() deleted this child. The class check
        // skips children that aren't tasks and makes the static_cast below valid.
        if (!o || !o->inherits("XMPP::Task"))
            continue;
        if (static_cast<Task *>(o.data())->take(x))
            return true;
    }
    return false;
}

bool Task::takesMessages() const
{
    return true;
}

bool Task::takesMessage(const ParsedElement &) const
{
    return takesMessages();
}

void Task::onGo() { }

// Stores the failure at once and leaves done() to the event loop. The timer is bound to this task,
// so the call is dropped if the task is deleted first.
void Task::onDisconnect()
{
    if (d->done)
        return;
    d->success = false;
    d->statusCode = 0;
    d->statusString = tr("Disconnected");
    // Finish after the session's disconnected() emission has returned.
    QTimer::singleShot(0, this, &Task::done);
}

void Task::onTimeout()
{
    if (d->done)
        return;
    d->success = false;
    d->statusCode = 1;
    d->statusString = tr("Request timed out");
    done();
}

void Task::clientDisconnected()
{
    onDisconnect();
}

void Task::timeoutFinished()
{
    // done() doesn't stop the timer, so it can still fire for a finished task that lives on. The
    // check keeps an overridden onTimeout() from running then.
    if (!d->done)
        onTimeout();
}

void Task::send(const QDomElement &x)
{
    d->client->send(x);
}

void Task::sendReceivingParts(const QDomElement &iq)
{
    // Registered before sending, so that the client knows the receiver by the time any part of the
    // answer arrives.
    d->client->expectReplyInParts(iq.attribute(QStringLiteral("id")), this);
    d->client->send(iq);
}

void Task::takeReplyPart(int index, const QDomElement &part)
{
    Q_UNUSED(index)
    Q_UNUSED(part)
}

void Task::setSuccess(int code, const QString &str)
{
    // The first result wins; a late answer must not overwrite the status that was already
    // reported.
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
    Stanza::Error err(Stanza::Error::Cancel, Stanza::Error::UndefinedCondition);
    const QDomElement tag = x.firstChildElement(QStringLiteral("error"));
    // An error reply without its <error> still ends the request, with the undefined condition.
    if (!tag.isNull())
        err.fromXml(tag, d->client->streamBaseNS());
    d->error = err;
    d->statusCode = err.code();
    d->statusString = err.toString();
    done();
}

bool Task::isReplyFor(const QDomElement &x, const Jid &to, const QString &id, const QString &xmlns) const
{
    if (x.tagName() != QLatin1String("iq"))
        return false;

    const Jid from(x.attribute(QStringLiteral("from")));
    const Jid own = d->client->jid();
    const Jid server(d->client->host());

    // An answer without a sender, or from our own JID or its domain, is taken as coming from our
    // own account or server. It fits only a request sent to no address, to ourselves or to the
    // server. Any other sender must be the one that was asked.
    if (from.isEmpty() || from.compare(own, false) || from.compare(Jid(own.domain()), false)) {
        if (!(to.isEmpty() || to.compare(own, false) || to.compare(server, true)))
            return false;
    } else if (!from.compare(to, true)) {
        return false;
    }

    // An empty id switches this check off, and an empty xmlns the next one.
    if (!id.isEmpty() && x.attribute(QStringLiteral("id")) != id)
        return false;

    if (!xmlns.isEmpty() && x.firstChildElement(QStringLiteral("query")).namespaceURI() != xmlns)
        return false;

    return true;
}

// Uses the first matching element found at any depth below the message. Namespaces not listed here
// fall back to the element's own "name" attribute, which is empty if absent.
QString Task::encryptionProtocol(const QDomElement &message)
{
    const QDomNodeList list
        = message.elementsByTagNameNS(QStringLiteral("urn:xmpp:eme:0"), QStringLiteral("encryption"));
    if (list.isEmpty())
        return QString();
    const QDomElement e = list.at(0).toElement();
    const QString ns = e.attribute(QStringLiteral("namespace"));
    if (ns == QLatin1String("urn:xmpp:otr:0"))
        return QStringLiteral("OTR");
    if (ns == QLatin1String("jabber:x:encrypted"))
        return QStringLiteral("Legacy OpenPGP");
    if (ns == QLatin1String("urn:xmpp:openpgp:0"))
        return QStringLiteral("OpenPGP for XMPP");
    if (ns == QLatin1String("eu.siacs.conversations.axolotl"))
        return QStringLiteral("OMEMO");
    return e.attribute(QStringLiteral("name"));
}

// Can be called repeatedly, also from a slot on finished(). During the emission only the flag is
// set, and done() calls deleteLater() after the slots have returned.
void Task::deleteSafely()
{
    if (d->deleteRequested)
        return;
    d->deleteRequested = true;
    if (!d->inEmission)
        deleteLater();
}

void Task::done()
{
    if (d->done || d->inEmission)
        return;
    // Set before the signal, so a slot that calls setSuccess() or setError() changes nothing.
    d->done = true;
    if (d->autoDelete)
        d->deleteRequested = true;
    d->inEmission = true;
    // Slots must not delete the task outright, because the lines below still read its data;
    // deleteSafely() is meant for that.
    emit finished();
    d->inEmission = false;
    if (d->deleteRequested)
        deleteLater();
}

} // namespace XMPP
