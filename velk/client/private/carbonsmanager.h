#pragma once

#include "jt_pushmessage.h"
#include "message.h"

#include <QtCore/QObject>

class QDomDocument;
class QDomElement;

namespace XMPP {

// Unwraps the server's copies of the user's other conversations into the
// forwarded part of the message that the push task reports.
class CarbonsSubscriber : public JT_PushMessage::Subscriber {
public:
    ~CarbonsSubscriber() override;
    bool xmlEvent(const QDomElement &root, QDomElement &e, Client *client, int userData, bool nested) override;
    bool messageEvent(Message &msg, int userData, bool nested) override;
    bool readsParsed(const ParsedElement &root, int node, Client *client, int userData, bool nested) override;
    bool parsedXmlEvent(
        const ParsedElement &root, int node, bool *remove, Client *client, int userData, bool nested) override;

private:
    Forwarding m_forwarding;
};

// Switches message carbons on or off at the server and listens for the copies while on.
class CarbonsManager : public QObject {
    Q_OBJECT
public:
    explicit CarbonsManager(JT_PushMessage *push);
    ~CarbonsManager() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    static QDomElement privateElement(QDomDocument &doc);

signals:
    void finished();

private:
    void subscribe();
    void unsubscribe();

    class Private;
    Private *d;
};

} // namespace XMPP
