#pragma once

#include "kivaccount.h"

#include <QtCore/QObject>

class AccountState;
class AccountWindowActions;
class UndeliveredMessages;

// What the account sends: messages with the plug-ins' filter, the own nick for those
// who do not know it, history and the outgoing sound; answers to forms; and requests
// for bits-of-binary items.
class OutgoingMessages : public QObject {
    Q_OBJECT

public:
    OutgoingMessages(AccountState &state, AccountWindowActions &windowActions, UndeliveredMessages &undelivered,
        QObject *parent = nullptr);

    // False when the message could not go out or a plug-in dropped it. The message is
    // changed in place (type, body, subject, nick, and an id when it has none and the
    // user sent it: what a session leaves undelivered is sent again under it).
    bool send(const XMPP::Message &message, bool log);
    // The form says itself whether it submits or cancels; it bypasses filters and history.
    void sendForm(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    void loadBitsOfBinary(
        const XMPP::Jid &owner, const QString &cid, QObject *context, const KivAccount::BitsOfBinaryCallback &callback);

private:
    AccountState &state;
    AccountWindowActions &windowActions;
    UndeliveredMessages &undelivered;
};
