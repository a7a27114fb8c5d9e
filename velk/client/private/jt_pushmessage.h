#pragma once

#include "task.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>

namespace XMPP {

class EncryptionHandler;
class Message;

// Takes incoming messages; protocol extensions may claim children of a message,
// or a whole parsed message, through subscribers before anyone else sees it.
class JT_PushMessage : public Task {
    Q_OBJECT
public:
    class Subscriber {
    public:
        virtual ~Subscriber();
        virtual bool xmlEvent(const QDomElement &root, QDomElement &e, Client *client, int userData, bool nested);
        virtual bool messageEvent(Message &msg, int userData, bool nested);
    };

    JT_PushMessage(Task *parent, EncryptionHandler *encryptionHandler = nullptr);
    ~JT_PushMessage() override;

    void setEncryptionHandler(EncryptionHandler *handler);

    void subscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns, int userData);
    void unsubscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns);
    void subscribeMessage(Subscriber *sbs, int userData);
    void unsubscribeMessage(Subscriber *sbs);

    bool processXmlSubscribers(QDomElement &root, Client *client, bool nested);
    bool processMessageSubscribers(Message &msg, bool nested);
    // Older names of the two above, still used by the forwarded-message reader.
    bool offerElementToSubscribers(QDomElement &root, Client *client, bool nested)
    {
        return processXmlSubscribers(root, client, nested);
    }
    bool offerMessageToSubscribers(Message &msg, bool nested) { return processMessageSubscribers(msg, nested); }

    bool take(const QDomElement &e) override;
    // take() for a message as the stream read it, when nothing needs its DOM form (no
    // decryption, no subscriber for its children, nothing to correct): false, having
    // done nothing, when something does.
    bool takeParsed(const Stanza &s);

signals:
    void message(const XMPP::Message &message);

private:
    class Private;
    Private *d;
};

} // namespace XMPP
