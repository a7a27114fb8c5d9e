/*
 * Converts device lists, key bundles and encrypted messages between structs and QDom elements,
 * encrypts and decrypts message text, unwraps carbon copies and assembles pubsub requests as text.
 * The write functions create elements in the caller's document and leave attaching them to the
 * caller. The read functions put up with absent children, since a null QDom element yields empty
 * text and attributes, so gaps show up as empty arrays or zero ids. sealPayload joins key and tag
 * into one block that openPayload takes apart again. No state is shared between calls.
 */
#include "omemowire.h"

#include "crypto.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

namespace kivomemo {
namespace wire {

namespace {

const char HintsNamespace[] = "urn:xmpp:hints";
const char EmeNamespace[] = "urn:xmpp:eme:0";
const char CarbonsNamespace[] = "urn:xmpp:carbons:2";
const char ForwardNamespace[] = "urn:xmpp:forward:0";

// Parsed elements carry their namespace, hand-built ones may only have the attribute.
bool inNamespace(const QDomElement &e, const char *ns)
{
    // A null element has neither a namespace nor an attribute, so a child that was not found fails
    // this test as well.
    return e.namespaceURI() == QLatin1String(ns) || e.attribute(QStringLiteral("xmlns")) == QLatin1String(ns);
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Characters outside the alphabet are skipped, as the default decoding does.
QByteArray unbase64(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

// Escapes in one pass over the input, so the ampersands it adds are not escaped again: a'b&c
// becomes a&apos;b&amp;c. Both quote marks are covered because the stanza templates below delimit
// attributes with single quotes, where a raw one would end the value early.
QString attributeText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QDomElement textElement(QDomDocument &doc, const QString &name, const QString &text)
{
    QDomElement e = doc.createElement(name);
    e.appendChild(doc.createTextNode(text));
    return e;
}

} // namespace

QString omemoNamespace()
{
    return QStringLiteral("eu.siacs.conversations.axolotl");
}

QString deviceListNode()
{
    return omemoNamespace() + QStringLiteral(".devicelist");
}

QString bundleNode(uint32_t deviceId)
{
    return omemoNamespace() + QStringLiteral(".bundles:") + QString::number(deviceId);
}

// The +notify suffix is the pubsub convention by which a client that advertises the feature asks
// for updates of that node.
QString notifyFeature()
{
    return deviceListNode() + QStringLiteral("+notify");
}

QString fallbackBody()
{
    return QCoreApplication::translate("kivomemo::OMEMO",
        "You received a message encrypted with OMEMO but your client doesn't support OMEMO or its support is "
        "currently disabled.");
}

uint32_t parseDeviceId(const QString &text)
{
    // toUInt gives 0 for out-of-range numbers too, so 4294967296 reads as 0. Pre-key ids and the
    // sid and rid attributes go through here as well.
    return text.toUInt();
}

QDomElement writeDeviceList(QDomDocument &doc, const QSet<uint32_t> &ids)
{
    QDomElement list = doc.createElementNS(omemoNamespace(), QStringLiteral("list"));
    // QSet has no defined iteration order; sorting gives the same XML for the same set, so {30, 4,
    // 12} is written as 4, 12, 30.
    QList<uint32_t> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t id : std::as_const(sorted)) {
        QDomElement device = doc.createElement(QStringLiteral("device"));
        device.setAttribute(QStringLiteral("id"), QString::number(id));
        list.appendChild(device);
    }
    return list;
}

DeviceList readDeviceList(const QDomElement &list)
{
    DeviceList result;
    for (QDomElement device = list.firstChildElement(QStringLiteral("device")); !device.isNull();
         device = device.nextSiblingElement(QStringLiteral("device"))) {
        const uint32_t id = parseDeviceId(device.attribute(QStringLiteral("id")));
        result.ids.insert(id);
        const QString label = device.attribute(QStringLiteral("label"));
        if (!label.isEmpty())
            result.labels.insert(id, label);
    }
    return result;
}

QDomElement writeBundle(QDomDocument &doc, const Bundle &bundle)
{
    QDomElement root = doc.createElementNS(omemoNamespace(), QStringLiteral("bundle"));
    QDomElement spk = textElement(doc, QStringLiteral("signedPreKeyPublic"), base64(bundle.signedPreKeyPublic));
    spk.setAttribute(QStringLiteral("signedPreKeyId"), QString::number(bundle.signedPreKeyId));
    root.appendChild(spk);
    root.appendChild(textElement(doc, QStringLiteral("signedPreKeySignature"), base64(bundle.signedPreKeySignature)));
    root.appendChild(textElement(doc, QStringLiteral("identityKey"), base64(bundle.identityKey)));
    QDomElement prekeys = doc.createElement(QStringLiteral("prekeys"));
    for (const auto &preKey : bundle.preKeys) {
        QDomElement e = textElement(doc, QStringLiteral("preKeyPublic"), base64(preKey.second));
        e.setAttribute(QStringLiteral("preKeyId"), QString::number(preKey.first));
        prekeys.appendChild(e);
    }
    root.appendChild(prekeys);
    return root;
}

// Fills in whatever the element offers and rejects nothing as a whole. The signature is only
// decoded here; Signal::buildSession passes it to the library, which checks it against the
// identity key.
Bundle readBundle(const QDomElement &bundle)
{
    Bundle result;
    const QDomElement spk = bundle.firstChildElement(QStringLiteral("signedPreKeyPublic"));
    result.signedPreKeyId = parseDeviceId(spk.attribute(QStringLiteral("signedPreKeyId")));
    // Turns an empty decoding into a null array, so an absent, blank or undecodable field looks
    // the same to a later isNull test.
    const auto nonEmpty = [](const QByteArray &bytes) {
        return bytes.isEmpty() ? QByteArray() : bytes;
    };
    result.signedPreKeyPublic = nonEmpty(unbase64(spk.text()));
    result.signedPreKeySignature
        = nonEmpty(unbase64(bundle.firstChildElement(QStringLiteral("signedPreKeySignature")).text()));
    result.identityKey = nonEmpty(unbase64(bundle.firstChildElement(QStringLiteral("identityKey")).text()));
    const QDomElement prekeys = bundle.firstChildElement(QStringLiteral("prekeys"));
    for (QDomElement e = prekeys.firstChildElement(QStringLiteral("preKeyPublic")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("preKeyPublic"))) {
        const QByteArray key = unbase64(e.text());
        if (!key.isEmpty())
            result.preKeys.append({ parseDeviceId(e.attribute(QStringLiteral("preKeyId"))), key });
    }
    return result;
}

QDomElement writeEncrypted(QDomDocument &doc, const EncryptedMessage &message)
{
    QDomElement encrypted = doc.createElementNS(omemoNamespace(), QStringLiteral("encrypted"));
    QDomElement header = doc.createElement(QStringLiteral("header"));
    header.setAttribute(QStringLiteral("sid"), QString::number(message.header.sid));
    // QDomElement is a handle to a shared node, so the children added to header after this still
    // end up inside encrypted.
    encrypted.appendChild(header);
    header.appendChild(textElement(doc, QStringLiteral("iv"), base64(message.header.iv)));
    for (const EncryptedKey &key : message.header.keys) {
        QDomElement e = textElement(doc, QStringLiteral("key"), base64(key.data));
        e.setAttribute(QStringLiteral("rid"), QString::number(key.deviceId));
        if (key.isPreKey)
            e.setAttribute(QStringLiteral("prekey"), QStringLiteral("true"));
        header.appendChild(e);
    }
    if (message.hasPayload)
        encrypted.appendChild(textElement(doc, QStringLiteral("payload"), base64(message.payload)));
    return encrypted;
}

EncryptedMessage readEncrypted(const QDomElement &encrypted, uint32_t receivingDevice)
{
    EncryptedMessage result;
    const QDomElement header = encrypted.firstChildElement(QStringLiteral("header"));
    result.header.sid = parseDeviceId(header.attribute(QStringLiteral("sid")));
    result.header.iv = unbase64(header.firstChildElement(QStringLiteral("iv")).text());
    for (QDomElement key = header.firstChildElement(QStringLiteral("key")); !key.isNull();
         key = key.nextSiblingElement(QStringLiteral("key"))) {
        // Entries for other devices are passed over, and the search ends at the first match, so
        // keys holds one entry at most.
        if (parseDeviceId(key.attribute(QStringLiteral("rid"))) != receivingDevice)
            continue;
        const QString prekey = key.attribute(QStringLiteral("prekey"));
        // deviceId is the receiving device here, but Signal::decryptKey uses that field for the
        // sender's address, so it has to be replaced by header.sid before the entry is handed on.
        result.header.keys.append(
            { receivingDevice, prekey == QLatin1String("true") || prekey == QLatin1String("1"), unbase64(key.text()) });
        break;
    }
    const QDomElement payload = encrypted.firstChildElement(QStringLiteral("payload"));
    // Presence is recorded apart from the bytes, because an empty payload element and a missing
    // one both decode to an empty array.
    result.hasPayload = !payload.isNull();
    result.payload = unbase64(payload.text());
    return result;
}

void appendCompanions(QDomElement &message)
{
    // A body already in the message is neither looked for nor replaced.
    QDomDocument doc = message.ownerDocument();
    message.appendChild(doc.createElementNS(QString::fromLatin1(HintsNamespace), QStringLiteral("store")));
    QDomElement eme = doc.createElementNS(QString::fromLatin1(EmeNamespace), QStringLiteral("encryption"));
    eme.setAttribute(QStringLiteral("namespace"), omemoNamespace());
    message.appendChild(eme);
    message.appendChild(textElement(doc, QStringLiteral("body"), fallbackBody()));
}

SealedPayload sealPayload(Crypto &crypto, const QString &text)
{
    SealedPayload sealed;
    const QByteArray iv = crypto.randomBytes(12);
    const QByteArray key = crypto.randomBytes(16);
    if (iv.size() != 12 || key.size() != 16)
        return sealed;
    const auto result = crypto.aesGcm(CipherDirection::Encrypt, iv, key, text.toUtf8(), QByteArray(16, '\0'));
    if (result.first.isNull() || result.second.size() != 16)
        return sealed;
    sealed.iv = iv;
    // 16 bytes of key followed by 16 of tag make 32; openPayload tells this layout by the length
    // being over 16.
    sealed.keyMaterial = key + result.second;
    sealed.ciphertext = result.first;
    return sealed;
}

QString openPayload(Crypto &crypto, const QByteArray &keyMaterial, const QByteArray &iv, const QByteArray &payload)
{
    QByteArray key = keyMaterial;
    QByteArray tag;
    QByteArray ciphertext = payload;
    // With 32 bytes of key material the first 16 are the key and the other 16 the tag, and the
    // payload is pure ciphertext. With 16 bytes the tag comes from the payload: 40 bytes split
    // into 24 of ciphertext and the last 16 as tag.
    if (keyMaterial.size() > 16) {
        key = keyMaterial.left(16);
        tag = keyMaterial.mid(16);
    } else {
        // Some senders append the tag to the payload instead.
        if (payload.size() < 16)
            return {};
        tag = payload.right(16);
        ciphertext.chop(16);
    }
    const auto result = crypto.aesGcm(CipherDirection::Decrypt, iv, key, ciphertext, tag);
    if (result.first.isNull())
        return {};
    const QString text = QString::fromUtf8(result.first);
    // A sender may encrypt an empty text. It must come back as empty but not null, because null is
    // what reports a failed decryption.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

CarbonCopy carbonCopy(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("message"))
        return {};
    // Servers put the copy anywhere among the children, after hints or stanza ids too.
    for (QDomElement child = stanza.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const bool sent = child.tagName() == QLatin1String("sent");
        if ((!sent && child.tagName() != QLatin1String("received")) || !inNamespace(child, CarbonsNamespace))
            continue;
        const QDomElement forwarded = child.firstChildElement(QStringLiteral("forwarded"));
        // The first carbon element settles the result: without a proper forwarded child the answer
        // is a null message, and later siblings are not tried.
        if (!inNamespace(forwarded, ForwardNamespace))
            return {};
        return { forwarded.firstChildElement(QStringLiteral("message")), sent };
    }
    return {};
}

QString publishStanza(const QString &id, const QDomElement &publishContent, const QString &node, const QString &itemId)
{
    QDomDocument doc;
    QDomElement publish = doc.createElement(QStringLiteral("publish"));
    publish.setAttribute(QStringLiteral("node"), node);
    QDomElement item = doc.createElement(QStringLiteral("item"));
    if (!itemId.isEmpty())
        item.setAttribute(QStringLiteral("id"), itemId);
    item.appendChild(doc.importNode(publishContent, true));
    publish.appendChild(item);
    QString element;
    QTextStream stream(&element);
    publish.save(stream, 1);
    // arg is applied to the first line alone and the saved XML is joined by plain concatenation,
    // so a %1 inside the content is left as it is.
    return QStringLiteral("<iq id='%1' type='set'>\n").arg(attributeText(id))
        + QStringLiteral("<pubsub xmlns='http://jabber.org/protocol/pubsub'>\n") + element
        + (element.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + QStringLiteral("</pubsub>\n")
        + QStringLiteral("</iq>\n");
}

QString itemsRequestStanza(const QString &id, const QString &from, const QString &to, const QString &node)
{
    // The three-value form of arg replaces the markers in a single pass, so an id that happens to
    // contain %2 is not filled in with the sender.
    return QStringLiteral("<iq id='%1' from='%2' to='%3' type='get'>\n")
               .arg(attributeText(id), attributeText(from), attributeText(to))
        + QStringLiteral("<pubsub xmlns='http://jabber.org/protocol/pubsub'>\n")
        + QStringLiteral("<items node='%1'/>\n").arg(attributeText(node)) + QStringLiteral("</pubsub>\n")
        + QStringLiteral("</iq>\n");
}

QString deleteNodeStanza(const QString &id, const QString &node)
{
    // Deleting a node is an owner operation in pubsub, hence the #owner namespace where the other
    // two requests use the plain one.
    return QStringLiteral("<iq id='%1' type='set'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><delete "
                          "node='%2'/></pubsub></iq>")
        .arg(attributeText(id), attributeText(node));
}

} // namespace wire
} // namespace kivomemo
