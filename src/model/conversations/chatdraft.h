#pragma once

#include "htmlelement.h"
#include "jid.h"
#include "message.h"
#include "reference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class ChatSessionSettings;

// What the user gives a conversation to send: the text of the editor, or the message
// that comes with files shared with the peer, and how it is to leave.
struct ChatDraft {
    QString body;
    // The editor's rich text, when it has any.
    XMPP::HTMLElement html;
    // Files shared with the peer: their message goes out with the references, and its
    // body is the text the sharing gave.
    bool sharesFiles = false;
    QList<XMPP::Reference> references;
    // The shared files' message may leave only encrypted.
    bool encryptionRequired = false;
    // The id of the earlier message this one corrects; empty for a new message.
    QString correctionId;
    // Legacy OpenPGP: the body is encrypted to the peer's key before it leaves.
    bool encrypted = false;

    // The chat message to `to` under the id, stamped now: the correction it makes, the
    // receipt request and chat state the settings ask for (with the legacy composing
    // request when the peer wants those events), marked for legacy OpenPGP when it is to
    // be encrypted.
    XMPP::Message message(
        const XMPP::Jid &to, const QString &id, const ChatSessionSettings &settings, bool peerWantsEvents) const;
};
