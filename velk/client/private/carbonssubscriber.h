#pragma once

#include "jt_pushmessage.h"
#include "message.h"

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

} // namespace XMPP
