#pragma once

class QDomElement;

namespace XMPP {

class ParsedElement;

// How the account decrypts incoming and encrypts outgoing message elements in place.
// True means an encryption plug-in handled the element; it may also have nulled it.
class EncryptionHandler {
public:
    virtual bool decryptMessageElement(QDomElement &message) = 0;
    virtual bool encryptMessageElement(QDomElement &message) = 0;
    // Whether decryptMessageElement() is to see this message, as the stream read it. A
    // message it does not want is read without its tree, which is much cheaper; unless
    // a handler knows better, it wants every one.
    virtual bool wantsMessage(const ParsedElement &message);

    // Whether an element of the message, at any depth, is in the namespace of an
    // encrypted payload (OMEMO, OpenPGP) or declares the message encrypted.
    static bool carriesEncryptedPayload(const ParsedElement &message);

protected:
    ~EncryptionHandler() = default;
};

} // namespace XMPP
