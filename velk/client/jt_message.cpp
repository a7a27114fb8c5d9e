/*
 * Sends one message stanza, passing it through the client's encryption handler first if there is
 * one. The task succeeds as soon as the stanza is sent and waits for no reply; a message held back
 * by the handler, or one that requires encryption and got none, ends in an error.
 */
#include "jt_message.h"

#include "client.h"
#include "encryptionhandler.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

JT_Message::JT_Message(Task *parent, Message &message)
    : Task(parent)
    , m_message(message)
{
    if (m_message.id().isEmpty())
        m_message.setId(id());
}

JT_Message::~JT_Message() = default;

void JT_Message::onGo()
{
    const Stanza s = m_message.toStanza(*doc(), client()->streamBaseNS());
    QDomElement e = s.element();
    if (EncryptionHandler *handler = client()->encryptionHandler())
        handler->encryptMessageElement(e);

    // Recorded before the checks below, so m_message tells the outcome even when nothing is sent.
    m_message.setWasEncrypted(!e.isNull() && !e.firstChildElement(QStringLiteral("encryption")).isNull());
    m_message.setEncryptionProtocol(e.isNull() ? QString() : encryptionProtocol(e));

    if (e.isNull()) {
        // The handler kept the message back; that is no successful send.
        setError(0, tr("The message was not sent"));
        return;
    }
    if (m_message.encryptionRequired() && encryptionProtocol(e).isEmpty()) {
        m_lackedEncryption = true;
        setError(0, tr("The message was not sent: it could not be encrypted"));
        return;
    }
    send(e);
    m_sent = true;
    setSuccess();
}

} // namespace XMPP
