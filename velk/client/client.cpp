#include "client.h"

#include "bobmanager.h"
#include "jt_pushmessage.h"
#include "stream.h"
#include "task.h"
#include "xmlhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtXml/QDomDocument>

namespace XMPP {

class Client::Private
{
public:
    QPointer<Stream> stream;
    mutable QDomDocument emptyDoc;
    Task *root = nullptr;
    BoBManager *bobManager = nullptr;
    JT_PushMessage *pushMessage = nullptr;
    bool manualTimeZoneOffset = false;
    int timeZoneOffset = 0;
};

Client::Client(QObject *parent) : QObject(parent), d(new Private)
{
    d->root = new Task(this, true);
    d->bobManager = new BoBManager(this);
    d->pushMessage = new JT_PushMessage(d->root);
}

Client::~Client()
{
    delete d->root;
    delete d;
}

void Client::setStream(Stream *stream)
{
    d->stream = stream;
}

Stream *Client::stream() const
{
    return d->stream;
}

bool Client::hasStream() const
{
    return !d->stream.isNull();
}

QString Client::streamBaseNS() const
{
    return d->stream ? d->stream->baseNS() : QString();
}

QDomDocument *Client::doc() const
{
    return d->stream ? &d->stream->doc() : &d->emptyDoc;
}

QString Client::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void Client::send(const QDomElement &x)
{
    if (!d->stream)
        return;
    const Stanza s = d->stream->createStanza(correctClientNamespace(x));
    if (s.isNull())
        return;
    d->stream->write(s);
}

void Client::distribute(const QDomElement &x)
{
    d->root->take(x);
}

bool Client::manualTimeZoneOffset() const
{
    return d->manualTimeZoneOffset;
}

int Client::timeZoneOffset() const
{
    return d->timeZoneOffset;
}

void Client::setTimeZoneOffset(bool enable, int offset)
{
    d->manualTimeZoneOffset = enable;
    d->timeZoneOffset = offset;
}

Task *Client::rootTask() const
{
    return d->root;
}

BoBManager *Client::bobManager() const
{
    return d->bobManager;
}

JT_PushMessage *Client::messagePushTask() const
{
    return d->pushMessage;
}

} // namespace XMPP
