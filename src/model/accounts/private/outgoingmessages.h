#pragma once

#include "historycontacttype.h"
#include "kivevent.h"
#include "message.h"
#include "soundkind.h"

#include <QtCore/QObject>

#include <functional>

class AccountGroupChat;
class AccountRoster;
class AccountState;
class AccountWindowActions;
struct ChatDraft;
class KivAccount;
class UndeliveredMessages;

namespace XMPP {
class XData;
}

// What the account sends: the chat messages of its conversations as they leave, messages
// with the plug-ins' filter, the own nick for those who do not know it, history and the
// outgoing sound; answers to forms; and requests for bits-of-binary items.
class OutgoingMessages : public QObject {
    Q_OBJECT

public:
    // owner is passed on to the plug-ins and the events, which name the account by it;
    // never called.
    OutgoingMessages(KivAccount *owner, AccountState &state, AccountRoster &roster, AccountGroupChat &groupChat,
        AccountWindowActions &windowActions, UndeliveredMessages &undelivered, QObject *parent = nullptr);

    // False when the message could not go out or a plug-in dropped it. The message is
    // changed in place (type, body, subject, nick, and an id when it has none and the
    // user sent it: what a session leaves undelivered is sent again under it).
    bool send(const XMPP::Message &message, bool log);
    // The chat message of the user's draft to `to` under a new id, as the chat options
    // ask for it (ChatDraft::message); the files it shares are recorded as shared with the
    // peer, who may then fetch them.
    XMPP::Message chatMessage(const XMPP::Jid &to, const ChatDraft &draft, bool peerWantsEvents) const;
    // The form says itself whether it submits or cancels; it bypasses filters and history.
    void sendForm(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    // The callback runs only while context lives.
    void loadBitsOfBinary(const XMPP::Jid &itemOwner, const QString &cid, QObject *context,
        const std::function<void(bool success, const QByteArray &data, const QByteArray &mediaType)> &callback);

signals:
    // A line about the message in the open chat with jid, if one is open.
    void systemLineWanted(const XMPP::Jid &jid, const QString &html);
    // Whether what went to jid left encrypted.
    void resourceSecurityLearned(const XMPP::Jid &jid, bool secure);
    void historyEntryWanted(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType);
    void soundWanted(SoundKind kind);

private:
    KivAccount *const owner;
    AccountState &state;
    AccountRoster &roster;
    AccountGroupChat &groupChat;
    AccountWindowActions &windowActions;
    UndeliveredMessages &undelivered;
};
