/*
 * Turns a draft into the outgoing chat message, reading either the file fields or the rich text,
 * never both, and leaving the sending to the caller.
 */
#include "chatdraft.h"

#include "chatsessionsettings.h"

#include <QtCore/QDateTime>

XMPP::Message ChatDraft::message(
    const XMPP::Jid &to, const QString &id, const ChatSessionSettings &settings, bool peerWantsEvents) const
{
    XMPP::Message m(to);
    m.setType(XMPP::Message::Chat);
    m.setTimeStamp(QDateTime::currentDateTime());
    // Only marks the message; the body stays plain here, and Conversation::send() hands it to the
    // host for encryption.
    if (encrypted) {
        m.setWasEncrypted(true);
        m.setEncryptionProtocol(QStringLiteral("Legacy OpenPGP"));
    }
    if (sharesFiles) {
        if (!references.isEmpty())
            m.setReferences(references);
        m.setBody(body);
        m.setEncryptionRequired(encryptionRequired);
    } else {
        m.setBody(body);
        if (!html.body().isNull())
            m.setHTML(html);
    }
    m.setId(id);
    if (!correctionId.isEmpty())
        m.setReplaceId(correctionId);
    if (settings.requestsReceipts())
        m.setMessageReceipt(XMPP::ReceiptRequest);
    if (settings.sendsComposingEvents()) {
        if (peerWantsEvents)
            m.addEvent(XMPP::ComposingEvent);
        m.setChatState(XMPP::StateActive);
    }
    return m;
}
