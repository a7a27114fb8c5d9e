#pragma once

#include "task.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>

namespace XMPP {

class Message;

// Takes incoming messages; protocol extensions may claim children of a message,
// or a whole parsed message, through subscribers before anyone else sees it.
class JT_PushMessage : public Task
{
    Q_OBJECT
public:
    class Subscriber
    {
    public:
        virtual ~Subscriber();
        virtual bool xmlEvent(const QDomElement &root, QDomElement &e, Client *client, int userData, bool nested);
        virtual bool messageEvent(Message &msg, int userData, bool nested);
    };

    explicit JT_PushMessage(Task *parent);
    ~JT_PushMessage() override;

    void subscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns, int userData);
    void unsubscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns);
    void subscribeMessage(Subscriber *sbs, int userData);
    void unsubscribeMessage(Subscriber *sbs);

    bool offerElementToSubscribers(QDomElement &root, Client *client, bool nested);
    bool offerMessageToSubscribers(Message &msg, bool nested);

private:
    typedef QList<QPair<Subscriber *, int>> SubscriberList;
    QHash<QString, SubscriberList> xmlSubscribers;
    SubscriberList messageSubscribers;
};

} // namespace XMPP
