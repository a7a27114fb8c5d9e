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
        // For a message read without its tree: whether parsedXmlEvent() can stand in
        // for xmlEvent() on the child at node of root. Asked before any event; no.
        virtual bool readsParsed(const ParsedElement &root, int node, Client *client, int userData, bool nested);
        // xmlEvent() for that child; setting remove takes it out of the message, as
        // nulling e does.
        virtual bool parsedXmlEvent(
            const ParsedElement &root, int node, bool *remove, Client *client, int userData, bool nested);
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

    // Whether a subscriber wants a child of the element at node.
    bool hasXmlSubscribers(const ParsedElement &e, int node) const;

    bool take(const QDomElement &e) override;
    // take() for a message as the stream read it, when nothing needs its DOM form (no
    // decryption the handler wants, subscribers for its children that read it as it is,
    // nothing to correct): false, having done nothing, when something does.
    bool takeParsed(const Stanza &s);

signals:
    void message(const XMPP::Message &message);

private:
    bool processParsedSubscribers(const ParsedElement &root, Client *client);

    class Private;
    Private *d;
};

} // namespace XMPP
