// The engine's bundle fetches and its encryption and decryption of messages.
#include "omemo.h"

#include "crypto.h"
#include "omemowire.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <utility>

namespace kivomemo {

namespace {

// Cuts a JID at its first slash: "room@host/nick" gives "room@host", and a JID without a resource
// comes back whole. Device lists, sessions and the key of a sent room message all go by this form,
// so an address has to pass through here before it is compared or stored.
QString bareJid(const QString &jid)
{
    return jid.section(QLatin1Char('/'), 0, 0);
}

// A free function has no tr() of its own, so the context is spelled out. It has to stay the
// qualified class name for these texts to be looked up together with those of the class.
QString trText(const char *text)
{
    return QCoreApplication::translate("kivomemo::OMEMO", text);
}

const char EmeNamespace[] = "urn:xmpp:eme:0";

// Tells decryptMessage whether the sender already marked the encryption method, so that no second
// marker is added. Both lookups search all descendants of the element, not its direct children
// alone.
bool hasEncryptionElement(const QDomElement &e)
{
    const QDomNodeList list = e.elementsByTagNameNS(QString::fromLatin1(EmeNamespace), QStringLiteral("encryption"));
    if (!list.isEmpty())
        return true;
    // Elements made without namespace processing carry it only as an attribute.
    const QDomNodeList plain = e.elementsByTagName(QStringLiteral("encryption"));
    for (int i = 0; i < plain.size(); ++i) {
        const QDomElement candidate = plain.at(i).toElement();
        if (candidate.namespaceURI() == QLatin1String(EmeNamespace)
            || candidate.attribute(QStringLiteral("xmlns")) == QLatin1String(EmeNamespace))
            return true;
    }
    return false;
}

// Accounts in the same room share this engine, and so would an id alone: each must meet
// only the reflections of its own messages.
QString sentGroupKey(int account, const QString &room, const QString &id)
{
    // With account 0, room "room@host" and id "a1" the key is "0 room@host a1". seal passes the
    // room's address and decryptMessage the reflection's "from", which carries a nick; stripping
    // the resource here makes the two meet.
    return QString::number(account) + QLatin1Char(' ') + bareJid(room) + QLatin1Char(' ') + id;
}

// The element is created by the document passed in, so it can be appended to a message of that
// document. QDomDocument is a shared handle, so passing it by value copies no tree. As a text
// node, characters such as "<" in the text are escaped when the stanza is written.
QDomElement textChild(QDomDocument doc, const QString &name, const QString &text)
{
    QDomElement e = doc.createElement(name);
    e.appendChild(doc.createTextNode(text));
    return e;
}

} // namespace

// Parks the message with one bundle request per missing device; processBundle ticks the requests
// off and finishPending sends the message. A null message is allowed and means that only the
// sessions are wanted.
void OMEMO::buildSessionsFromBundle(const QMap<QString, QList<uint32_t>> &recipientDevices,
    const QList<uint32_t> &ownDevices, const QString &ownJid, int account, const QDomElement &message)
{
    auto record = std::make_shared<MessageWaitingForBundles>();
    record->xml = message;
    record->ownJid = ownJid;
    record->account = account;
    const auto request = [&](const QString &jid, uint32_t device) {
        // The stanza id is what ties an answer to its device later. A request that yields no id
        // gets no entry, so nothing waits for an answer that cannot be matched.
        const QString id = pepRequest(account, ownJid, jid, bundleNodeName(device));
        if (!id.isEmpty())
            record->pendingBundles.insert(id, { bareJid(jid), device });
    };
    for (auto it = recipientDevices.cbegin(); it != recipientDevices.cend(); ++it) {
        for (uint32_t device : it.value())
            request(bareJid(it.key()), device);
    }
    for (uint32_t device : ownDevices)
        request(bareJid(ownJid), device);
    // With no request under way no answer would ever finish the record, so it is finished at once.
    // It has neither a timer nor a place in m_pendingMessages yet, and finishPending copes with
    // both.
    if (record->pendingBundles.isEmpty()) {
        finishPending(record, std::nullopt);
        return;
    }
    record->timer = new QTimer(this);
    record->timer->setSingleShot(true);
    std::weak_ptr<MessageWaitingForBundles> weak = record;
    // The timer holds the record only weakly: m_pendingMessages is what keeps it alive, and a
    // timeout that comes after the record is gone finds nothing to do.
    connect(record->timer, &QTimer::timeout, this, [this, weak]() {
        // Devices that never answer get no key; the others still receive the message.
        if (const auto r = weak.lock()) {
            r->pendingBundles.clear();
            finishPending(r, std::nullopt);
        }
    });
    record->timer->start(m_bundleTimeout);
    // From here on processBundle can find the record. The requests went out before this line, so
    // the code relies on answers being delivered after this call has returned, not from within
    // pepRequest.
    m_pendingMessages.append(record);
}

// Parks a message on open trust questions instead of bundles: undecided is filled and
// pendingBundles stays empty, which is how sendAnsweredMessages tells this kind of record from the
// other. Unlike the wait for bundles, running out of time here drops the message instead of
// sending it to whoever is left.
void OMEMO::holdForTrustAnswers(const QStringList &jids, const QString &ownJid, int account, const QDomElement &message)
{
    auto record = std::make_shared<MessageWaitingForBundles>();
    record->xml = message;
    record->ownJid = ownJid;
    record->account = account;
    record->undecided = jids;
    // A question nobody answers must not hold the message for the whole session.
    record->timer = new QTimer(this);
    record->timer->setSingleShot(true);
    std::weak_ptr<MessageWaitingForBundles> weak = record;
    connect(record->timer, &QTimer::timeout, this, [this, weak]() {
        const auto r = weak.lock();
        if (!r)
            return;
        // The record leaves the list and loses its timer and its message before giveUp calls out
        // to the host, so whatever the host does in response no longer meets a half-finished
        // record.
        m_pendingMessages.removeOne(r);
        r->timer->deleteLater();
        r->timer = nullptr;
        const QDomElement xml = std::exchange(r->xml, QDomElement());
        giveUp(r->account, xml,
            trText("The message was not sent: the new devices of its recipients were neither trusted nor "
                   "refused in time"));
    });
    record->timer->start(m_trustAnswerTimeout);
    m_pendingMessages.append(record);
}

// Releases the messages whose questions have all been answered. A message for two people stays
// parked as long as one of them still has an open question, because it is encrypted once for all
// of its recipients.
void OMEMO::sendAnsweredMessages(int account)
{
    const auto signal = getSignal(account);
    if (!signal)
        return;
    // The loop runs over a copy, since finishPending removes the record from m_pendingMessages and
    // may, through seal, append a new one if another question has come up meanwhile.
    const auto pending = m_pendingMessages;
    for (const auto &record : pending) {
        if (record->account != account || record->undecided.isEmpty() || !record->pendingBundles.isEmpty())
            continue;
        const bool open = std::any_of(record->undecided.cbegin(), record->undecided.cend(),
            [&](const QString &jid) { return signal->hasOpenTrustQuestion(jid); });
        if (open)
            continue;
        record->undecided.clear();
        finishPending(record, std::nullopt);
    }
}

void OMEMO::fetchBundlesForNewDevices(int account, const QString &ownJid, const QString &jid)
{
    const auto signal = getSignal(account);
    if (!signal)
        return;
    // Starts from the devices whose identity is still unknown and strikes out those that need no
    // request. What remains is fetched with no message attached, so that their keys are known
    // before anything is written to them.
    QSet<uint32_t> devices = signal->devicesWithoutIdentity(jid);
    // This device needs no session with itself.
    if (bareJid(jid) == ownBareJid(account))
        devices.remove(signal->getDeviceId());
    // A bundle on its way is not asked for again: a second session built from it would
    // replace the one a message may have started already.
    for (const auto &record : std::as_const(m_pendingMessages)) {
        if (record->account != account)
            continue;
        for (const auto &asked : std::as_const(record->pendingBundles)) {
            if (asked.first == bareJid(jid))
                devices.remove(asked.second);
        }
    }
    if (devices.isEmpty())
        return;
    // A QSet has no defined order; sorting makes the requests go out in the same order for the
    // same devices.
    QList<uint32_t> sorted(devices.cbegin(), devices.cend());
    std::sort(sorted.begin(), sorted.end());
    buildSessionsFromBundle({ { jid, sorted } }, {}, ownJid, account, QDomElement());
}

// Returns false for a stanza that answers none of the open requests, and true once an answer has
// been counted, whether or not it brought a usable bundle.
bool OMEMO::processBundle(const QString &ownJid, int account, const QDomElement &stanza)
{
    if (!stanza.hasAttribute(QStringLiteral("id")))
        return false;
    const QString id = stanza.attribute(QStringLiteral("id"));
    std::shared_ptr<MessageWaitingForBundles> record;
    for (const auto &candidate : std::as_const(m_pendingMessages)) {
        if (candidate->account == account && candidate->pendingBundles.contains(id)) {
            record = candidate;
            break;
        }
    }
    if (!record)
        return false;
    const QPair<QString, uint32_t> asked = record->pendingBundles.value(id);
    // Only the answer of the JID asked counts; anyone else could plant a bundle under an id.
    // No "from" means the account's own server, which answers only for the account itself.
    const QString from = stanza.attribute(QStringLiteral("from"), bareJid(ownJid));
    const QString type = stanza.attribute(QStringLiteral("type"));
    // The bare JID must be the one asked, and a resource rules the answer out: "alice@host/phone"
    // has the right bare JID but is one of her clients, not the address the request went to. A
    // rejected stanza leaves the request open, so the real answer can still come.
    if (stanza.tagName() != QLatin1String("iq") || (type != QLatin1String("result") && type != QLatin1String("error"))
        || bareJid(from) != asked.first || from.contains(QLatin1Char('/')))
        return false;
    // The request is settled before the content is looked at. An error or an invalid bundle
    // therefore counts as an answer too: that device gets no session, but it does not hold up the
    // others.
    record->pendingBundles.remove(id);
    if (stanza.firstChildElement(QStringLiteral("error")).isNull()) {
        // firstChildElement on a null element gives a null element again, so a missing level
        // anywhere in the chain ends in a null bundle element and needs no check of its own.
        const QDomElement bundleElement = stanza.firstChildElement(QStringLiteral("pubsub"))
                                              .firstChildElement(QStringLiteral("items"))
                                              .firstChildElement(QStringLiteral("item"))
                                              .firstChildElement(QStringLiteral("bundle"));
        const Bundle bundle = wire::readBundle(bundleElement);
        const auto signal = getSignal(account);
        if (signal && bundle.isValid())
            signal->buildSession(asked.first, asked.second, bundle);
    }
    // With three requests out, the first two answers only build sessions and the third sends the
    // message. Its device is handed on because a message without a body goes to that device alone.
    if (record->pendingBundles.isEmpty())
        finishPending(record, asked.second);
    return true;
}

// The common end of every parked message except one whose trust questions ran out of time. It runs
// the message through seal again from the start, since trust, settings and room occupants may have
// changed during the wait.
void OMEMO::finishPending(const std::shared_ptr<MessageWaitingForBundles> &record, std::optional<uint32_t> lastDevice)
{
    m_pendingMessages.removeOne(record);
    if (record->timer) {
        // This may be running inside the timer's own timeout signal, so the timer must be deleted
        // later and not on the spot.
        record->timer->deleteLater();
        record->timer = nullptr;
    }
    QDomElement xml = record->xml;
    record->xml = QDomElement();
    if (xml.isNull())
        return;
    // The host is told about held and dropped messages by id, and reportHeld and giveUp tell it
    // nothing without one. The id also has to exist before seal files a room message under it.
    if (!xml.hasAttribute(QStringLiteral("id")))
        xml.setAttribute(QStringLiteral("id"), m_stanzaSender->newStanzaId(record->account));
    const bool hasBody = !xml.firstChildElement(QStringLiteral("body")).isNull();
    // A text goes to every device that has a session. A message without a body serves to set up a
    // session: if device 7 answered last, only the key for 7 is sent, even when the contact has
    // others. After a timeout there is no last device and no such limit.
    const std::optional<uint32_t> only = hasBody ? std::nullopt : lastDevice;
    // seal clears xml when it refuses, but QDomElement is a shared handle: this second one still
    // refers to the element, so giveUp can read its address and id.
    const QDomElement waited = xml;
    const QString to = xml.attribute(QStringLiteral("to"));
    const QString id = xml.attribute(QStringLiteral("id"));
    // Sessions are not requested again here. A device that never answered would otherwise park the
    // message anew each time, and it would never go out.
    switch (seal(record->ownJid, record->account, xml, false, only)) {
    case Sealed::Encrypted:
        m_stanzaSender->writeStanza(record->account, xml);
        break;
    case Sealed::Held:
        reportHeld(record->account, to, id);
        break;
    case Sealed::Refused:
        // Told in the chat already.
        giveUp(record->account, waited, QString());
        break;
    case Sealed::Untouched:
        // Switched off meanwhile: what was to go encrypted does not go in the clear.
        giveUp(record->account, waited,
            hasBody ? trText("The message was not sent: OMEMO was switched off for this chat while it waited for "
                             "the keys of its recipients")
                    : QString());
        break;
    }
}

void OMEMO::reportHeld(int account, const QString &to, const QString &id)
{
    if (m_accountController && !id.isEmpty())
        m_accountController->messageHeld(account, to, id);
}

// An empty reason skips the notice but still tells the host that the message is gone, for cases
// where the chat has been told already or there was no text to lose.
void OMEMO::giveUp(int account, const QDomElement &message, const QString &reason)
{
    if (message.isNull())
        return;
    const QString to = message.attribute(QStringLiteral("to"));
    if (!reason.isEmpty())
        notice(account, to, reason);
    const QString id = message.attribute(QStringLiteral("id"));
    if (m_accountController && !id.isEmpty())
        m_accountController->heldMessageDropped(account, to, id);
}

// True means only that the message must not go out as it was. The caller has to look at the
// element: it is filled in when encrypted, and null when the message was parked or refused. The
// address and id are read first because seal may clear it.
bool OMEMO::encryptMessage(
    const QString &ownJid, int account, QDomElement &message, bool buildSessions, std::optional<uint32_t> onlyForDevice)
{
    const QString to = message.attribute(QStringLiteral("to"));
    const QString id = message.attribute(QStringLiteral("id"));
    const Sealed sealed = seal(ownJid, account, message, buildSessions, onlyForDevice);
    if (sealed == Sealed::Held)
        reportHeld(account, to, id);
    return sealed != Sealed::Untouched;
}

OMEMO::Sealed OMEMO::seal(
    const QString &ownJid, int account, QDomElement &message, bool buildSessions, std::optional<uint32_t> onlyForDevice)
{
    const Busy busy(this);
    const auto signal = getSignal(account);
    if (!signal)
        return Sealed::Untouched;
    const QString own = bareJid(ownJid);
    const QString to = message.attribute(QStringLiteral("to"));
    const bool group = message.attribute(QStringLiteral("type")) == QLatin1String("groupchat");
    const bool privateChat = !group && isPrivateChat(account, to);
    QString recipient;
    if (privateChat) {
        if (!isEnabledForPrivateChat(account, to))
            return Sealed::Untouched;
        // Only a room that shows its occupants' addresses tells whose devices to encrypt for.
        const QString real = m_contactInfo->occupantJid(account, to);
        // Getting the occupant's own room address back, or nothing, means that the real JID is not
        // known.
        if (real == to || real.isEmpty()) {
            notice(account, to,
                trText("The message was not sent: the room does not show who %1 is, so none of their devices can "
                       "be found to encrypt for")
                    .arg(to.section(QLatin1Char('/'), 1).toHtmlEscaped()));
            // Clearing the caller's element, here and at the other refusals, leaves nothing that
            // could be sent on in the clear by mistake.
            message = QDomElement();
            return Sealed::Refused;
        }
        recipient = bareJid(real);
        allowKeyRequests(account, recipient);
    } else {
        recipient = bareJid(m_contactInfo->occupantJid(account, to));
        // Whom the user writes to learns of the account anyway.
        if (!group)
            allowKeyRequests(account, recipient);
        if (!isEnabledForUser(account, recipient))
            return Sealed::Untouched;
    }

    QStringList occupants;
    if (group) {
        const bool complete = forEachMucParticipant(account, own, recipient, [&](const QString &jid) {
            occupants.append(jid);
            return true;
        });
        if (!complete) {
            // A partial fan-out would leave some occupants unable to read the message.
            notice(account, to,
                trText("The message was not sent: the real addresses of some occupants of this room are unknown"));
            message = QDomElement();
            return Sealed::Refused;
        }
    }
    const QStringList contacts = group ? occupants : QStringList { recipient };

    // Sessions come before trust, and nothing is encrypted yet at this point: the plain message is
    // parked, and finishPending brings it back with buildSessions off, which skips this block.
    if (buildSessions) {
        QMap<QString, QList<uint32_t>> missing;
        for (const QString &jid : contacts) {
            const QList<uint32_t> devices = signal->devicesWithoutSession(jid);
            if (!devices.isEmpty())
                missing.insert(jid, devices);
        }
        QList<uint32_t> ownMissing = signal->devicesWithoutSession(own);
        ownMissing.removeAll(signal->getDeviceId());
        if (!missing.isEmpty() || !ownMissing.isEmpty()) {
            buildSessionsFromBundle(missing, ownMissing, ownJid, account, message);
            message = QDomElement();
            return Sealed::Held;
        }
    }

    // In a room every occupant's devices are settled, not the room's own address.
    for (const QString &jid : contacts)
        signal->settleUndecidedDevices(jid, false, m_trustNewContactDevices);
    signal->settleUndecidedDevices(own, true, m_trustNewOwnDevices);
    // The message goes out once the user has answered for every new device it would
    // reach; the program goes on meanwhile.
    QStringList undecided;
    // The account's own JID is included because its other devices receive the message as well, so
    // an unanswered question about one of them holds it too.
    for (const QString &jid : contacts + QStringList { own }) {
        if (signal->hasOpenTrustQuestion(jid))
            undecided.append(jid);
    }
    if (!undecided.isEmpty()) {
        holdForTrustAnswers(undecided, ownJid, account, message);
        message = QDomElement();
        return Sealed::Held;
    }

    const QDomElement body = message.firstChildElement(QStringLiteral("body"));
    const QString plain = body.firstChild().nodeValue();
    QByteArray keyMaterial;
    QByteArray iv;
    QByteArray ciphertext;
    if (!body.isNull()) {
        const wire::SealedPayload sealed = wire::sealPayload(*m_crypto, plain);
        if (sealed.keyMaterial.isEmpty()) {
            notice(account, to, trText("Unable to build any sessions, the message was not sent"));
            message = QDomElement();
            return Sealed::Refused;
        }
        keyMaterial = sealed.keyMaterial;
        iv = sealed.iv;
        ciphertext = sealed.ciphertext;
    } else {
        // Without a body there is nothing to seal; fresh random key material still gives the
        // session a key to carry. The length check on the IV further down refuses the message if
        // the random bytes came up short.
        keyMaterial = m_crypto->randomBytes(16);
        iv = m_crypto->randomBytes(12);
    }

    QList<EncryptedKey> keys;
    for (const QString &jid : contacts)
        keys += signal->encryptKey(own, jid, keyMaterial);
    // Keys for the account's other devices alone would send what the recipient cannot read.
    const auto readable = [&] {
        if (group)
            return !keys.isEmpty();
        // A key names its device by number only, so it is matched against the recipient's list.
        // With their devices 5 and 9, keys for 12 and 9 pass if 9 is trusted; a key for 12 alone,
        // an own device, does not.
        const QSet<uint32_t> theirs = signal->getDeviceList(recipient);
        return std::any_of(keys.cbegin(), keys.cend(), [&](const EncryptedKey &key) {
            return theirs.contains(key.deviceId) && signal->isTrusted(recipient, key.deviceId);
        });
    };
    if (!readable() || iv.size() != 12) {
        if (privateChat)
            notice(account, to,
                trText("The message was not sent: no device of %1 that OMEMO could encrypt for is known and "
                       "trusted")
                    .arg(recipient.toHtmlEscaped()));
        else
            notice(account, to, trText("Unable to build any sessions, the message was not sent"));
        message = QDomElement();
        return Sealed::Refused;
    }

    wire::EncryptedMessage encrypted;
    encrypted.header.sid = signal->getDeviceId();
    encrypted.header.iv = iv;
    // The limit to one device is applied after the check above, which looks at all keys: of keys
    // for 5 and 9 with onlyForDevice 9, just the one for 9 is written.
    for (const EncryptedKey &key : std::as_const(keys)) {
        if (!onlyForDevice || key.deviceId == *onlyForDevice)
            encrypted.header.keys.append(key);
    }
    encrypted.hasPayload = !body.isNull();
    encrypted.payload = ciphertext;
    QDomDocument doc = message.ownerDocument();
    message.appendChild(wire::writeEncrypted(doc, encrypted));
    if (!body.isNull()) {
        // Without an id the room's reflection cannot be told from someone else's message.
        const QString id = message.attribute(QStringLiteral("id"));
        if (group && !id.isEmpty())
            m_sentGroupMessages.insert(sentGroupKey(account, recipient, id), plain);
        // The html element repeats the text with formatting, so it has to go along with the body
        // or the message would still be readable beside its encrypted copy.
        message.removeChild(body);
        const QDomElement html = message.firstChildElement(QStringLiteral("html"));
        if (!html.isNull())
            message.removeChild(html);
    }
    wire::appendCompanions(message);
    return Sealed::Encrypted;
}

// Returns false when the stanza is not handled as OMEMO and is left as it came. True means it was
// dealt with: either the text now stands in it as its body, or message is null and there is
// nothing to show.
bool OMEMO::decryptMessage(int account, QDomElement &message)
{
    const Busy busy(this);
    QDomElement m = message;
    bool isCarbon = false;
    const QDomElement inner = wire::carbonCopy(message).message;
    if (!inner.isNull()) {
        const QDomElement encrypted = inner.firstChildElement(QStringLiteral("encrypted"));
        if (encrypted.isNull() || encrypted.namespaceURI() != wire::omemoNamespace())
            return false;
        // Only the own server may hand over copies of the account's messages.
        const QString outer = message.attribute(QStringLiteral("from"));
        if (!outer.isEmpty() && outer != ownBareJid(account)) {
            message = QDomElement();
            return true;
        }
        // The inner message is a handle into the same tree, so the changes made through m below
        // show up in the caller's carbon without being copied back.
        m = inner;
        isCarbon = true;
    }
    const QDomElement e = m.firstChildElement(QStringLiteral("encrypted"));
    if (e.isNull() || e.namespaceURI() != wire::omemoNamespace())
        return false;
    const auto signal = getSignal(account);
    if (!signal)
        return false;

    const QString id = m.attribute(QStringLiteral("id"));
    const QString sentKey = sentGroupKey(account, m.attribute(QStringLiteral("from")), id);
    if (m.attribute(QStringLiteral("type")) == QLatin1String("groupchat") && !id.isEmpty()
        && m_sentGroupMessages.contains(sentKey)) {
        m.removeChild(e);
        const QDomElement fallback = m.firstChildElement(QStringLiteral("body"));
        if (!fallback.isNull())
            m.removeChild(fallback);
        // take() removes the stored text with its use, so the entry serves one reflection and does
        // not pile up.
        m.appendChild(textChild(m.ownerDocument(), QStringLiteral("body"), m_sentGroupMessages.take(sentKey)));
        return true;
    }

    const wire::EncryptedMessage read = wire::readEncrypted(e, signal->getDeviceId());
    // No key is addressed to this device, so the text cannot be read here and the message is
    // swallowed.
    if (read.header.keys.isEmpty()) {
        message = QDomElement();
        return true;
    }
    const EncryptedKey &key = read.header.keys.first();
    const uint32_t preKeysBefore = key.isPreKey ? signal->preKeyCount() : 0;
    const QString from = m.attribute(QStringLiteral("from"));
    const QString sender = bareJid(m_contactInfo->occupantJid(account, from));
    const QString to = m.attribute(QStringLiteral("to"));
    const uint32_t sid = read.header.sid;
    // In a room the user joined, every occupant is someone the user turned to.
    const bool mayAsk
        = m.attribute(QStringLiteral("type")) == QLatin1String("groupchat") || mayRequestKeys(account, sender);
    // The sender used a device missing from their known list, so the list is asked for again.
    // Decryption goes on without waiting for the answer.
    if (mayAsk && !signal->getDeviceList(sender).contains(sid))
        pepRequest(account, ownBareJid(account), sender, deviceListNodeName());

    const DecryptedKey decrypted = signal->decryptKey(sender, { sid, key.isPreKey, key.data });
    // The repair fetches the sender's bundle, which a stranger's message alone must not cause.
    if (decrypted.missingPreKey && mayAsk) {
        QDomDocument doc = m.ownerDocument();
        // A shallow clone keeps the attributes, such as type and id, but no children. Having no
        // body, the reply becomes a message that carries only a key, once the bundle has arrived
        // and finishPending has sealed it.
        QDomElement reply = m.cloneNode(false).toElement();
        // A sent copy is addressed to the contact, not to this account.
        const QString own = ownBareJid(account);
        reply.setAttribute(QStringLiteral("from"), isCarbon ? own : to);
        reply.setAttribute(QStringLiteral("to"), from);
        buildSessionsFromBundle({ { sender, { sid } } }, {}, isCarbon ? own : bareJid(to), account, reply);
        message = QDomElement();
        return true;
    }
    if (decrypted.key.isNull()) {
        message = QDomElement();
        return true;
    }
    // A count that dropped, say from 100 to 99, means this message used up a pre-key that the
    // published bundle still offers. This stands before the payload check so that messages
    // carrying only a key renew the bundle as well.
    if (key.isPreKey && signal->preKeyCount() < preKeysBefore)
        publishOwnBundle(account);
    if (!read.hasPayload) {
        message = QDomElement();
        return true;
    }
    QString text = wire::openPayload(*m_crypto, decrypted.key, read.header.iv, read.payload);
    // Null means that the payload could not be opened; a text that is merely empty passes.
    if (text.isNull()) {
        message = QDomElement();
        return true;
    }
    const bool trusted = signal->isTrusted(sender, sid);
    m.removeChild(e);
    if (!trusted) {
        // The warning is a line of its own in the chat if the host can show one; otherwise it is
        // put in front of the text, so it is never lost. A carbon always takes the prefix, since
        // the "from" of a sent copy is this account and not the chat.
        bool shown = false;
        if (!isCarbon && m_accountController)
            shown = m_accountController->showSystemHtml(account, from,
                QStringLiteral("[OMEMO] ") + trText("The following message is from an untrusted device:"));
        if (!shown)
            text = trText("[UNTRUSTED]: ") + text;
    }
    const QDomElement fallback = m.firstChildElement(QStringLiteral("body"));
    if (!fallback.isNull())
        m.removeChild(fallback);
    m.appendChild(textChild(m.ownerDocument(), QStringLiteral("body"), text));
    // With the encrypted element removed, this marker is what still shows that the message arrived
    // under OMEMO.
    if (!hasEncryptionElement(m)) {
        QDomElement eme
            = m.ownerDocument().createElementNS(QString::fromLatin1(EmeNamespace), QStringLiteral("encryption"));
        eme.setAttribute(QStringLiteral("namespace"), wire::omemoNamespace());
        m.appendChild(eme);
    }
    return true;
}

} // namespace kivomemo
