#include "encryptionhandler.h"

#include "parsedelement.h"

namespace XMPP {

bool EncryptionHandler::wantsMessage(const ParsedElement &)
{
    return true;
}

bool EncryptionHandler::carriesEncryptedPayload(const ParsedElement &message)
{
    // A flat walk: a carbon or a forward carries its payload a few levels down.
    for (int i = 0; i < message.nodeCount(); ++i) {
        const ParsedElement::Node &n = message.node(i);
        if (n.isText || n.namespaceUri.isEmpty())
            continue;
        const QString &ns = n.namespaceUri;
        if (ns == QLatin1String("eu.siacs.conversations.axolotl") || ns.startsWith(QLatin1String("urn:xmpp:omemo:"))
            || ns == QLatin1String("jabber:x:encrypted") || ns == QLatin1String("urn:xmpp:openpgp:0")
            || ns == QLatin1String("urn:xmpp:eme:0"))
            return true;
    }
    return false;
}

} // namespace XMPP
