#pragma once

class KivAccount;

namespace XMPP {
class Message;
}

// Decrypts the legacy OpenPGP payload of incoming messages for an account. Decrypting
// runs outside the GUI thread's turn (gpg), so the account queues messages while one is
// under way and learns of its end through IncomingMessages::decryptionFinished.
class LegacyDecryptor {
public:
    virtual ~LegacyDecryptor() = default;

    // Whether decrypting can work now; asked for every incoming message.
    virtual bool isUsable() = 0;
    // Starts decrypting the payload of message's display message.
    virtual void decrypt(KivAccount *account, const XMPP::Message &message) = 0;
};
