/*
 * Drives the Signal library for one account, with OmemoDatabase as the store behind it. A
 * contact's bundle goes through buildSession to set up a session; encryptKey then wraps a message
 * key for trusted devices that have one, and decryptKey unwraps an incoming key. buildBundle
 * gathers the other side, this device's own public keys, after topUpPreKeys has refilled the
 * supply. Trust questions run through replaceable callbacks, and since an answer can arrive after
 * the object is gone, m_alive is checked before members are touched. The library context has to
 * exist before the database is opened and outlive it.
 */
#include "signallayer.h"

#include "crypto.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <curve.h>
#include <key_helper.h>
#include <protocol.h>
#include <session_builder.h>
#include <session_cipher.h>
#include <session_pre_key.h>
#include <signal_protocol.h>

namespace kivomemo {

namespace {

constexpr uint32_t PreKeyTarget = 100;
constexpr uint32_t PreKeyIdLimit = 0xFFFFFF;

QString tr(const char *text)
{
    return QCoreApplication::translate("kivomemo::Signal", text);
}

// Copies the bytes, so the caller may free the buffer right after. No buffer gives a null array,
// which callers can test with isNull to tell failure from empty data.
QByteArray libraryBytes(const signal_buffer *buffer)
{
    if (!buffer)
        return {};
    return QByteArray(
        reinterpret_cast<const char *>(signal_buffer_const_data(buffer)), qsizetype(signal_buffer_len(buffer)));
}

// The address keeps a pointer into the bytes, which must outlive it.
signal_protocol_address makeAddress(const QByteArray &name, uint32_t deviceId)
{
    // The library's device id is a signed 32-bit number, so ids above 2147483647 go in as
    // negative: 4294967295 becomes -1.
    return signal_protocol_address { name.constData(), size_t(name.size()), int32_t(deviceId) };
}

bool askWithMessageBox(const QString &title, const QString &text, const QString &acceptText, const QString &rejectText)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::RichText);
    QPushButton *accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    box.addButton(rejectText, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == accept;
}

} // namespace

Signal::Signal(std::shared_ptr<Crypto> crypto, const QString &dataPath, const QString &accountId, bool adoptLegacy)
    : m_crypto(std::move(crypto))
    , m_ask(askWithMessageBox)
{
    m_askLater = [this](const QString &title, const QString &text, const QString &acceptText, const QString &rejectText,
                     std::function<void(bool)> answer) {
        askInBox(title, text, acceptText, rejectText, std::move(answer));
    };
    // The order matters: crypto is attached before init gets the context, and the registration id
    // can be read only once init has set up the store context. That id serves as this device's own
    // id in encryptKey.
    signal_context_create(&m_context, this);
    signal_context_set_log_function(m_context, &Signal::logMessage);
    m_crypto->attachTo(m_context);
    m_database.init(m_context, dataPath, accountId, adoptLegacy);
    signal_protocol_identity_get_local_registration_id(m_database.storeContext(), &m_deviceId);
}

Signal::~Signal()
{
    *m_alive = false;
    // An open question about this layer's devices has nothing left to decide.
    for (const QPointer<QMessageBox> &box : std::as_const(m_openBoxes)) {
        if (box) {
            // Disconnecting first keeps the finished handler from delivering an answer while the
            // box is taken down. Boxes that closed and deleted themselves have left null pointers
            // and are skipped.
            box->disconnect();
            box->hide();
            box->deleteLater();
        }
    }
    m_database.deinit();
    signal_context_destroy(m_context);
}

void Signal::logMessage(int, const char *message, size_t length, void *)
{
    qDebug().noquote() << QStringLiteral("Signal: ") + QString::fromUtf8(message, qsizetype(length));
}

// An early return hands back a bundle that lacks the later fields, so the caller has to check it
// before publishing.
Bundle Signal::buildBundle()
{
    topUpPreKeys();
    Bundle bundle;
    bundle.signedPreKeyId = m_database.signedPreKeyId();
    session_signed_pre_key *signedPreKey = nullptr;
    if (signal_protocol_signed_pre_key_load_key(m_database.storeContext(), &signedPreKey, bundle.signedPreKeyId)
        != SG_SUCCESS)
        return bundle;
    bundle.signedPreKeySignature
        = QByteArray(reinterpret_cast<const char *>(session_signed_pre_key_get_signature(signedPreKey)),
            qsizetype(session_signed_pre_key_get_signature_len(signedPreKey)));
    bundle.signedPreKeyPublic = publicKeyBytes(session_signed_pre_key_get_key_pair(signedPreKey));
    if (bundle.signedPreKeyPublic.isNull()) {
        SIGNAL_UNREF(signedPreKey);
        return bundle;
    }
    bundle.identityKey = ownIdentityKey();
    const PreKeyList records = m_database.loadPreKeys(int(PreKeyTarget));
    for (const auto &record : records) {
        session_pre_key *preKey = nullptr;
        if (session_pre_key_deserialize(&preKey, reinterpret_cast<const uint8_t *>(record.second.constData()),
                size_t(record.second.size()), m_context)
            != SG_SUCCESS)
            continue;
        const QByteArray pub = publicKeyBytes(session_pre_key_get_key_pair(preKey));
        if (!pub.isNull())
            bundle.preKeys.append({ record.first, pub });
        SIGNAL_UNREF(preKey);
    }
    SIGNAL_UNREF(signedPreKey);
    return bundle;
}

// With 97 keys left and 160 as the highest id issued, n is 3 and the new keys get 161, 162 and
// 163. At 100 or more nothing is generated.
void Signal::topUpPreKeys()
{
    const uint32_t count = m_database.preKeyCount();
    if (count >= PreKeyTarget)
        return;
    const uint32_t n = PreKeyTarget - count;
    // The highest id ever issued, not the highest left: a consumed key's id given to a new
    // key would make a sender's late pre-key message fail instead of asking for repair.
    const uint32_t max = qMax(m_database.maxPreKeyId(), m_database.value(QStringLiteral("last_pre_key_id")).toUInt());
    uint32_t start = max + 1;
    // The sum is done in 64 bits, as max + 1 could wrap in 32. With max 16777200 and n 20 it
    // reaches 16777221, past the limit of 16777215, so numbering restarts at 1.
    if (uint64_t(max) + 1 + n >= PreKeyIdLimit)
        start = 1;
    signal_protocol_key_helper_pre_key_list_node *head = nullptr;
    if (signal_protocol_key_helper_generate_pre_keys(&head, start, n, m_context) != SG_SUCCESS)
        return;
    PreKeyList keys;
    for (auto *node = head; node; node = signal_protocol_key_helper_key_list_next(node)) {
        session_pre_key *preKey = signal_protocol_key_helper_key_list_element(node);
        signal_buffer *buffer = nullptr;
        if (session_pre_key_serialize(&buffer, preKey) == SG_SUCCESS) {
            keys.append({ session_pre_key_get_id(preKey), libraryBytes(buffer) });
            // The serialised record contains the private key, so the buffer is zeroed before it is
            // freed.
            signal_buffer_bzero_free(buffer);
        }
    }
    signal_protocol_key_helper_key_list_free(head);
    m_database.storePreKeys(keys);
    // Ids were handed out in rising order, so the last one is the highest; it is remembered even
    // after the keys themselves are used up.
    if (!keys.isEmpty())
        m_database.setValue(QStringLiteral("last_pre_key_id"), keys.last().first);
}

// Sets up a session from a published bundle and saves it through the store context. Nothing is
// returned: success shows in hasSession afterwards, and a failure is at most logged.
void Signal::buildSession(const QString &jid, uint32_t deviceId, const Bundle &bundle)
{
    if (!bundle.isValid())
        return;
    const auto &preKey = bundle.preKeys.at(int(m_crypto->randomUint32() % uint32_t(bundle.preKeys.size())));
    ec_public_key *preKeyPublic = decodePublicKey(preKey.second);
    // Each decode runs only if the one before worked, so a non-null identity means all three keys
    // are there.
    ec_public_key *signedPublic = preKeyPublic ? decodePublicKey(bundle.signedPreKeyPublic) : nullptr;
    ec_public_key *identity = signedPublic ? decodePublicKey(bundle.identityKey) : nullptr;
    session_pre_key_bundle *libraryBundle = nullptr;
    // deviceId goes in as the registration id and 0 as the bundle's device id; the session is
    // filed under the address built below, which has the real one.
    if (identity
        && session_pre_key_bundle_create(&libraryBundle, deviceId, 0, preKey.first, preKeyPublic, bundle.signedPreKeyId,
               signedPublic, reinterpret_cast<const uint8_t *>(bundle.signedPreKeySignature.constData()),
               size_t(bundle.signedPreKeySignature.size()), identity)
            == SG_SUCCESS) {
        const QByteArray name = jid.toUtf8();
        const signal_protocol_address address = makeAddress(name, deviceId);
        session_builder *builder = nullptr;
        if (session_builder_create(&builder, m_database.storeContext(), &address, m_context) == SG_SUCCESS) {
            // The library verifies the signed pre-key's signature and asks the store whether the
            // identity is trusted; on an error no session is saved.
            const int rc = session_builder_process_pre_key_bundle(builder, libraryBundle);
            if (rc != SG_SUCCESS)
                qDebug() << "omemo: no session from the bundle of" << jid << deviceId << rc;
            session_builder_free(builder);
        }
    }
    if (libraryBundle)
        SIGNAL_UNREF(libraryBundle);
    if (identity)
        SIGNAL_UNREF(identity);
    if (signedPublic)
        SIGNAL_UNREF(signedPublic);
    if (preKeyPublic)
        SIGNAL_UNREF(preKeyPublic);
}

bool Signal::hasSession(const QString &jid, uint32_t deviceId) const
{
    const QByteArray name = jid.toUtf8();
    const signal_protocol_address address = makeAddress(name, deviceId);
    // A session alone is not enough: the identity must be stored too, so a listed device lacking
    // either one counts as having no session and turns up in devicesWithoutSession.
    return signal_protocol_session_contains_session(m_database.storeContext(), &address) == 1
        && m_database.hasIdentity(&address);
}

// Returns one entry per device it could encrypt for. Devices without a session are skipped
// silently, so the result can be shorter than the trusted list, or empty.
QList<EncryptedKey> Signal::encryptKey(const QString &ownJid, const QString &recipientJid, const QByteArray &key)
{
    QList<EncryptedKey> result;
    const QSet<uint32_t> own = m_database.deviceIds(ownJid, true);
    const QSet<uint32_t> theirs = m_database.deviceIds(recipientJid, true);
    // Without a trusted device of the recipient there is no one to send to, even if the user's own
    // other devices are trusted.
    if (theirs.isEmpty())
        return result;
    QSet<uint32_t> targets = own | theirs;
    // This device needs no copy of its own message: with own {5, 7}, theirs {9} and m_deviceId 5,
    // the targets are 7 and 9.
    targets.remove(m_deviceId);
    // Each device's ratchet step is a write; one commit carries them all.
    const OmemoDatabase::WriteBatch batch(m_database);
    for (uint32_t id : std::as_const(targets)) {
        const QString jid = theirs.contains(id) ? recipientJid : ownJid;
        if (!hasSession(jid, id))
            continue;
        const QByteArray name = jid.toUtf8();
        const signal_protocol_address address = makeAddress(name, id);
        session_cipher *cipher = nullptr;
        if (session_cipher_create(&cipher, m_database.storeContext(), &address, m_context) != SG_SUCCESS)
            continue;
        ciphertext_message *message = nullptr;
        QByteArray data;
        bool isPreKey = false;
        if (session_cipher_encrypt(
                cipher, reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()), &message)
            == SG_SUCCESS) {
            data = libraryBytes(ciphertext_message_get_serialized(message));
            // The library produces pre-key messages until the other side has answered, and the
            // receiver has to know which of the two formats to parse.
            isPreKey = ciphertext_message_get_type(message) == CIPHERTEXT_PREKEY_TYPE;
            SIGNAL_UNREF(message);
        }
        session_cipher_free(cipher);
        if (!data.isNull())
            result.append({ id, isPreKey, data });
    }
    return result;
}

// encryptedKey.deviceId must be the sender's here. An empty key means failure; missingPreKey
// singles out the case where a pre-key message names a key id the store cannot find.
DecryptedKey Signal::decryptKey(const QString &senderJid, const EncryptedKey &encryptedKey)
{
    DecryptedKey result;
    const QByteArray name = senderJid.toUtf8();
    const signal_protocol_address address = makeAddress(name, encryptedKey.deviceId);
    const auto *data = reinterpret_cast<const uint8_t *>(encryptedKey.data.constData());
    const size_t length = size_t(encryptedKey.data.size());
    session_cipher *cipher = nullptr;
    signal_buffer *plain = nullptr;
    // The new session state and the used pre-key's removal land together or not at all.
    const OmemoDatabase::WriteBatch batch(m_database);
    if (encryptedKey.isPreKey) {
        pre_key_signal_message *message = nullptr;
        if (pre_key_signal_message_deserialize(&message, data, length, m_context) == SG_SUCCESS) {
            if (session_cipher_create(&cipher, m_database.storeContext(), &address, m_context) == SG_SUCCESS) {
                const int rc = session_cipher_decrypt_pre_key_signal_message(cipher, message, nullptr, &plain);
                result.missingPreKey = rc == SG_ERR_INVALID_KEY_ID;
            }
            SIGNAL_UNREF(message);
        }
    } else {
        signal_message *message = nullptr;
        if (signal_message_deserialize(&message, data, length, m_context) == SG_SUCCESS) {
            if (session_cipher_create(&cipher, m_database.storeContext(), &address, m_context) == SG_SUCCESS)
                session_cipher_decrypt_signal_message(cipher, message, nullptr, &plain);
            SIGNAL_UNREF(message);
        }
    }
    if (cipher)
        session_cipher_free(cipher);
    if (plain) {
        result.key = libraryBytes(plain);
        signal_buffer_bzero_free(plain);
    }
    return result;
}

QList<uint32_t> Signal::devicesWithoutSession(const QString &jid) const
{
    QList<uint32_t> ids;
    for (uint32_t id : m_database.deviceIds(jid, false)) {
        if (!hasSession(jid, id))
            ids.append(id);
    }
    return ids;
}

uint32_t Signal::preKeyCount() const
{
    return m_database.preKeyCount();
}

QSet<uint32_t> Signal::getDeviceList(const QString &jid) const
{
    return m_database.deviceIds(jid, false);
}

QSet<uint32_t> Signal::devicesWithoutIdentity(const QString &jid) const
{
    return m_database.devicesWithoutIdentity(jid);
}

bool Signal::hasDevices(const QString &jid) const
{
    return !m_database.deviceIds(jid, false).isEmpty();
}

bool Signal::isTrusted(const QString &jid, uint32_t deviceId) const
{
    return m_database.isTrusted(jid, deviceId);
}

void Signal::confirmDeviceTrust(const QString &jid, uint32_t deviceId)
{
    m_database.setTrust(jid, deviceId, true);
}

void Signal::revokeDeviceTrust(const QString &jid, uint32_t deviceId)
{
    m_database.setTrust(jid, deviceId, false);
}

void Signal::askDeviceTrust(const QString &jid, uint32_t deviceId, bool skipNewDeviceLine, bool ownDevice)
{
    // No stored identity means no fingerprint to show, so nothing is asked and the trust is left
    // as it is.
    const QString text = fingerprint(m_database.identityKey(jid, deviceId));
    if (text.isEmpty())
        return;
    QString message;
    if (!skipNewDeviceLine)
        message
            += tr("A new OMEMO device was found for \"%1\".").arg(jid.toHtmlEscaped()) + QStringLiteral("<br/><br/>");
    message += ownDevice ? tr("Do you want to trust this device and allow it to decrypt copies of your messages?")
                         : tr("Do you want to trust this device and allow it to receive the encrypted messages "
                              "from you?");
    message
        += QStringLiteral("<br/><br/>") + tr("Device public key:") + QStringLiteral("<br/><code>%1</code>").arg(text);
    const QPair<QString, uint32_t> question { jid, deviceId };
    // One question per device, however many messages meet it while it is open.
    if (m_openTrustQuestions.contains(question))
        return;
    // Must come before ask: the setAsk variant answers within the call, and the handler drops an
    // answer whose question is not in the set.
    m_openTrustQuestions.insert(question);
    const std::weak_ptr<bool> alive = m_alive;
    // A copy: the question may outlive this object and its members.
    const AskLater ask = m_askLater;
    ask(tr("Manage OMEMO keys"), message, tr("Trust"), tr("Do not trust"), [this, alive, question](bool trusted) {
        // The flag is checked before the set is touched, because the object may be gone. Removing
        // the question also makes a second answer to it a no-op.
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living || !m_openTrustQuestions.remove(question))
            return;
        m_database.setTrust(question.first, question.second, trusted);
        if (m_trustAnswered) {
            // Running a copy keeps the callable intact if the callback replaces m_trustAnswered or
            // destroys this object.
            const std::function<void()> answered = m_trustAnswered;
            answered();
        }
    });
}

void Signal::setAsk(Ask ask)
{
    // One blocking callback now serves both paths: removeDevice uses it directly, and trust
    // questions go through a wrapper that answers before it returns. setAskLater swaps just the
    // second.
    m_ask = ask;
    m_askLater = [ask](const QString &title, const QString &text, const QString &acceptText, const QString &rejectText,
                     std::function<void(bool)> answer) {
        answer(ask(title, text, acceptText, rejectText));
    };
}

void Signal::setAskLater(AskLater ask)
{
    m_askLater = std::move(ask);
}

// Shows the box and returns at once; the answer comes from the finished signal, and the box then
// deletes itself.
void Signal::askInBox(const QString &title, const QString &text, const QString &acceptText, const QString &rejectText,
    std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setTextFormat(Qt::RichText);
    QPushButton *accept = box->addButton(acceptText, QMessageBox::AcceptRole);
    box->addButton(rejectText, QMessageBox::RejectRole);
    // Closing the box without a choice counts as a refusal, as it always has.
    QObject::connect(box, &QDialog::finished, box,
        [box, accept, answer = std::move(answer)] { answer(box->clickedButton() == accept); });
    m_openBoxes.removeAll(nullptr);
    m_openBoxes.append(box);
    box->show();
}

bool Signal::hasOpenTrustQuestion(const QString &jid) const
{
    for (const auto &question : m_openTrustQuestions) {
        if (question.first == jid)
            return true;
    }
    return false;
}

void Signal::settleUndecidedDevices(const QString &jid, bool ownDevices, bool trustWithoutAsking)
{
    // A blocking question can run an event loop in which this object is destroyed. The local copy
    // keeps the flag readable, so the loop stops before using a member again.
    const std::shared_ptr<bool> alive = m_alive;
    for (uint32_t id : m_database.undecidedDeviceIds(jid)) {
        if (!*alive)
            return;
        if (trustWithoutAsking)
            m_database.setTrust(jid, id, true);
        else
            askDeviceTrust(jid, id, false, ownDevices);
    }
}

bool Signal::removeDevice(const QString &jid, uint32_t deviceId)
{
    const QString text = fingerprint(m_database.identityKey(jid, deviceId));
    const QString message
        = tr("Delete selected device from list of known devices of user \"%1\"?").arg(jid.toHtmlEscaped())
        + QStringLiteral("<br/><br/>") + tr("Device public key:") + QStringLiteral("<br/><code>%1</code>").arg(text);
    const std::shared_ptr<bool> alive = m_alive;
    const Ask ask = m_ask;
    // The flag is read after the answer, since the object may have gone while the question was
    // open. Both it and the callback are local copies for that reason.
    if (!ask(tr("Confirm action"), message, tr("Delete"), tr("Cancel")) || !*alive)
        return false;
    m_database.removeDevice(jid, deviceId);
    return true;
}

void Signal::updateDeviceList(const QString &jid, const QSet<uint32_t> &ids, const QMap<uint32_t, QString> &labels)
{
    m_database.updateDeviceList(jid, ids, labels);
}

bool Signal::isEnabledForUser(const QString &jid) const
{
    return m_database.isEnabledForUser(jid);
}

bool Signal::isDisabledForUser(const QString &jid) const
{
    return m_database.isDisabledForUser(jid);
}

void Signal::setEnabledForUser(const QString &jid, bool on)
{
    m_database.setEnabledForUser(jid, on);
}

void Signal::setDisabledForUser(const QString &jid, bool on)
{
    m_database.setDisabledForUser(jid, on);
}

void Signal::wipeAll()
{
    m_database.wipeAll();
}

// Drops the leading type byte and prints the rest as upper-case hex in groups of eight digits. A
// 33-byte key gives 64 digits in eight groups; the bytes 05 AB CD EF 01 23 give ABCDEF01 23. Fewer
// than two bytes leave nothing to show and give an empty string.
QString Signal::fingerprint(const QByteArray &publicKey)
{
    if (publicKey.size() < 2)
        return {};
    const QString hex = QString::fromLatin1(publicKey.mid(1).toHex().toUpper());
    QString text;
    for (int i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += hex.mid(i, 8);
    }
    return text;
}

QByteArray Signal::ownIdentityKey() const
{
    ratchet_identity_key_pair *pair = nullptr;
    if (signal_protocol_identity_get_key_pair(m_database.storeContext(), &pair) != SG_SUCCESS)
        return {};
    signal_buffer *buffer = nullptr;
    QByteArray bytes;
    if (ec_public_key_serialize(&buffer, ratchet_identity_key_pair_get_public(pair)) == SG_SUCCESS) {
        bytes = libraryBytes(buffer);
        signal_buffer_free(buffer);
    }
    SIGNAL_UNREF(pair);
    return bytes;
}

QString Signal::getOwnFingerprint() const
{
    return fingerprint(ownIdentityKey());
}

QMap<uint32_t, QString> Signal::getFingerprintsMap(const QString &jid) const
{
    QMap<uint32_t, QString> map;
    const QSet<uint32_t> devices = m_database.deviceIds(jid, false);
    const QMap<uint32_t, QByteArray> keys = m_database.identityKeys(jid);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        // An identity may be stored for a device that is not in the device list; those are left
        // out.
        if (devices.contains(it.key()))
            map.insert(it.key(), fingerprint(it.value()));
    }
    return map;
}

QList<Fingerprint> Signal::getKnownFingerprints() const
{
    QList<Fingerprint> list;
    for (const IdentityRecord &r : m_database.knownIdentities())
        list.append({ r.jid, fingerprint(r.key), r.deviceId, r.trust });
    return list;
}

// The key pair stays the caller's. Null comes back for a missing pair or a failed serialisation,
// and buildBundle relies on that to leave the entry out.
QByteArray Signal::publicKeyBytes(const ec_key_pair *keyPair)
{
    if (!keyPair)
        return {};
    signal_buffer *buffer = nullptr;
    if (ec_public_key_serialize(&buffer, ec_key_pair_get_public(keyPair)) != SG_SUCCESS)
        return {};
    const QByteArray bytes = libraryBytes(buffer);
    signal_buffer_free(buffer);
    return bytes;
}

// The caller owns the returned reference and has to release it with SIGNAL_UNREF; bytes that are
// no valid public key give null.
ec_public_key *Signal::decodePublicKey(const QByteArray &bytes) const
{
    ec_public_key *key = nullptr;
    if (curve_decode_point(&key, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), m_context)
        != SG_SUCCESS)
        return nullptr;
    return key;
}

} // namespace kivomemo
