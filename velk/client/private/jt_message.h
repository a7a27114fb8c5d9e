#pragma once

#include "message.h"
#include "task.h"

namespace XMPP {

// Sends one message, through the session's encryption handler.
class JT_Message : public Task {
    Q_OBJECT
public:
    JT_Message(Task *parent, Message &message);
    ~JT_Message() override;

    // False when the encryption handler suppressed the stanza.
    bool wasSent() const { return m_sent; }
    // The message had to go out encrypted and the handler did not encrypt it.
    bool lackedEncryption() const { return m_lackedEncryption; }

protected:
    void onGo() override;

private:
    Message m_message;
    bool m_sent = false;
    bool m_lackedEncryption = false;
};

} // namespace XMPP
