#pragma once

#include "message.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class AccountGroupChat;
class AccountPgp;
class AccountRoster;
class AccountState;
class AccountWindowActions;
class QWidget;

// Incoming messages up to their event: the sender checks of forwards and carbons, the
// decryption queue that keeps a sender's messages in order, and the acceptance rules
// (content, CAPTCHA challenges, strangers, errors, the forced type, receipts) before
// the message goes to routing.
class IncomingMessages : public QObject {
    Q_OBJECT

public:
    IncomingMessages(AccountState &state, AccountRoster &roster, AccountPgp &pgp, AccountGroupChat &groupChat,
        AccountWindowActions &windowActions, QObject *parent = nullptr);

    // A message the session received.
    void receive(const XMPP::Message &message);
    void accept(const XMPP::Message &message);
    // While a legacy OpenPGP payload is decrypted, later messages of the same sender wait
    // behind it, so that all are accepted in arrival order.
    void drainDecryptionQueue();
    void decryptionFinished(const XMPP::Message &decrypted, bool ok);
    int decryptionQueueSize() const { return int(decryptionQueue.size()); }

private:
    bool needsDecryption(const XMPP::Message &message) const;
    // Queues a message behind an earlier one of the same sender that waits for its
    // decryption; false when none waits.
    bool holdBehindDecryption(const XMPP::Message &message);
    QWidget *captchaParent(const XMPP::Jid &sender, QWidget **joinDialog) const;
    // The chat window whose visibility decides the type of an incoming message.
    QWidget *chatWindowForForcedType(const XMPP::Jid &peer, const XMPP::Jid &sender) const;
    // A message from a room occupant: a room window is open for its bare JID.
    bool isRoomPrivateMessage(const XMPP::Jid &sender) const;
    bool receiptWanted(const XMPP::Jid &peer) const;

    AccountState &state;
    AccountRoster &roster;
    AccountPgp &pgp;
    AccountGroupChat &groupChat;
    AccountWindowActions &windowActions;
    // Messages in arrival order whose head is being decrypted or about to be.
    QList<XMPP::Message> decryptionQueue;
    bool decrypting = false;
};
