#pragma once

#include "signallayer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtXml/QDomElement>

#include <cstdint>

class QDomDocument;

namespace kivomemo {

class Crypto;

// The XML of legacy OMEMO: device lists, bundles and encrypted messages, and the three
// pubsub requests.
namespace wire {

QString omemoNamespace();
QString deviceListNode();
QString bundleNode(uint32_t deviceId);
QString notifyFeature();
QString fallbackBody();

struct DeviceList {
    QSet<uint32_t> ids;
    QMap<uint32_t, QString> labels;
};

struct Header {
    uint32_t sid = 0;
    QByteArray iv;
    QList<EncryptedKey> keys; // deviceId is the recipient's here
};

struct EncryptedMessage {
    Header header;
    QByteArray payload;
    bool hasPayload = false;
};

struct SealedPayload {
    QByteArray keyMaterial; // key followed by tag
    QByteArray iv;
    QByteArray ciphertext;
};

// Decimal, with text that is not a number read as 0.
uint32_t parseDeviceId(const QString &text);

QDomElement writeDeviceList(QDomDocument &doc, const QSet<uint32_t> &ids);
DeviceList readDeviceList(const QDomElement &list);
QDomElement writeBundle(QDomDocument &doc, const Bundle &bundle);
Bundle readBundle(const QDomElement &bundle);
QDomElement writeEncrypted(QDomDocument &doc, const EncryptedMessage &message);
// The key of the receiving device, or an empty key list when the message has none for it.
EncryptedMessage readEncrypted(const QDomElement &encrypted, uint32_t receivingDevice);
// The store hint, the explicit-encryption element and the fallback body.
void appendCompanions(QDomElement &message);

// AES-128-GCM of the UTF-8 text under a fresh key and IV; empty on failure.
SealedPayload sealPayload(Crypto &crypto, const QString &text);
// A null string when the key, tag or ciphertext is wrong.
QString openPayload(Crypto &crypto, const QByteArray &keyMaterial, const QByteArray &iv, const QByteArray &payload);

// The message a carbon copy carries, and whether it is the copy of one the user sent;
// a null message when the stanza is no carbon.
struct CarbonCopy {
    QDomElement message;
    bool sent = false;
};
CarbonCopy carbonCopy(const QDomElement &stanza);

// Raw pubsub stanzas; every inserted value is escaped for a quoted attribute.
// An empty itemId leaves the item's id to the server.
QString publishStanza(
    const QString &id, const QDomElement &publishContent, const QString &node, const QString &itemId = QString());
QString itemsRequestStanza(const QString &id, const QString &from, const QString &to, const QString &node);
QString deleteNodeStanza(const QString &id, const QString &node);

} // namespace wire
} // namespace kivomemo
