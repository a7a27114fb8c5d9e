#pragma once

class QDomElement;

namespace XMPP {

// How the account decrypts incoming and encrypts outgoing message elements in place.
// True means an encryption plug-in handled the element; it may also have nulled it.
class EncryptionHandler {
public:
    virtual bool decryptMessageElement(QDomElement &message) = 0;
    virtual bool encryptMessageElement(QDomElement &message) = 0;

protected:
    ~EncryptionHandler() = default;
};

} // namespace XMPP
