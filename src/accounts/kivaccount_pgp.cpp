// Legacy OpenPGP of the account: contacts' keys, the chat switch, signed presence,
// encrypted sends and the queue of incoming messages waiting for a decryption.

#include "kivaccount.h"
#include "kivaccount_runtime_p.h"
#include "legacydecryptor.h"

#include "accountprompts.h"
#include "client.h"
#include "gpgprocess.h"
#include "kivoptions.h"
#include "pgputil.h"

namespace {

const QString legacyProtocol = QStringLiteral("Legacy OpenPGP");

bool pgpOption(const char *key, bool fallback)
{
    return KivOptions::instance()->getOption(QLatin1String(key), fallback).toBool();
}

// Every equal entry goes; appending does not look for an existing one.
void setListed(QStringList &list, const QString &bare, bool listed)
{
    if (listed)
        list.append(bare);
    else
        list.removeAll(bare);
}

} // namespace

// Works on the first contact that matches the JID. A key already bound is enough; otherwise a key
// seen on one of the contact's resources is offered through the prompts and bound only if the
// answer is not empty. The call can therefore ask the user and change the contact, and
// encryptLegacyMessage() relies on that to get a key at sending time.
bool KivAccount::checkContactKey(const XMPP::Jid &jid)
{
    if (!PGPUtil::instance()->isGpgUsable())
        return false;
    UserListItem *item = firstContactMatching(jid);
    if (!item)
        return false;
    if (!item->publicKeyID().isEmpty())
        return true;

    // Only the first resource with a key counts: with resource keys "", "A1" and "B2", the
    // suggestion is "A1". These keys are set by pgp_verifyFinished(), so a contact whose signed
    // presence was never verified has nothing to offer here.
    QString candidate;
    for (const ContactResource &resource : item->userResourceList()) {
        if (!resource.publicKeyID().isEmpty()) {
            candidate = resource.publicKeyID();
            break;
        }
    }
    if (candidate.isEmpty()) {
        promptsInUse()->tellNoContactKey(this, item->jid().full());
        return false;
    }
    const QString chosen = promptsInUse()->chooseContactKey(this, candidate, tr("Public Key: %1").arg(jid.full()));
    if (chosen.isEmpty())
        return false;
    // The answer is stored, not the candidate, so the prompt may return a different key from the
    // one suggested.
    item->setPublicKeyID(chosen);
    notifyContactUpdate(*item);
    return true;
}

void KivAccount::actionAssignPgpKey(const XMPP::Jid &jid)
{
    if (!checkContactKey(jid))
        return;
    // checkContactKey() also returns true without notifying when a key was bound before; this
    // notification covers that case.
    if (UserListItem *item = firstContactMatching(jid))
        notifyContactUpdate(*item);
}

void KivAccount::actionUnassignPgpKey(const XMPP::Jid &jid)
{
    UserListItem *item = firstContactMatching(jid);
    if (!item)
        return;
    // Clears the contact's own key only. The keys noted on its resources stay, so
    // checkContactKey() can suggest one of them again.
    item->setPublicKeyID(QString());
    notifyContactUpdate(*item);
}

// The option decides which of the two lists is consulted, and each list holds only the exceptions
// to that default. A bare JID in neither list gives true when the option is on and false when it
// is off.
bool KivAccount::chatEncryptionWanted(const XMPP::Jid &jid) const
{
    const UserAccount settings = storedSettings();
    if (pgpOption("options.pgp.enabled-by-default", false))
        return !settings.pgpDisabledChats.contains(jid.bare());
    return settings.pgpEnabledChats.contains(jid.bare());
}

void KivAccount::setChatEncryptionWanted(const XMPP::Jid &jid, bool wanted)
{
    // Changes a copy of the stored settings and hands it back whole. Only the list that matches
    // the current option is touched: with the option on, wanted = false adds the JID to
    // pgpDisabledChats and wanted = true removes it there. chatEncryptionWanted() must pick its
    // list by the same option, or the switch would have no effect.
    UserAccount settings = storedSettings();
    if (pgpOption("options.pgp.enabled-by-default", false))
        setListed(settings.pgpDisabledChats, jid.bare(), !wanted);
    else
        setListed(settings.pgpEnabledChats, jid.bare(), wanted);
    setUserAccount(settings);
}

// Starts a gpg run and returns at once; pgp_verifyFinished() takes the result. Only the JID
// travels with the transaction, not the item pointer, because the contact may be gone when gpg
// ends.
void KivAccount::verifyPresenceSignature(UserListItem *item, const XMPP::Resource &resource)
{
    if (!item || !PGPUtil::instance()->isGpgUsable())
        return;
    auto *transaction = new GpgTransaction(GpgTransaction::Verify, QString(), this);
    connect(transaction, &GpgTransaction::transactionFinished, this, &KivAccount::pgp_verifyFinished);
    transaction->setJid(item->jid().withResource(resource.name()));
    // The signature covers the status text, so exactly that text, as UTF-8, must be given to gpg
    // next to the armored signature.
    transaction->setSignedData(resource.status().status().toUtf8());
    transaction->setStdInString(PGPUtil::armor(resource.status().xsigned(), PGPUtil::Signature));
    transaction->start();
}

void KivAccount::pgp_verifyFinished()
{
    auto *transaction = qobject_cast<GpgTransaction *>(sender());
    if (!transaction)
        return;
    const XMPP::Jid jid = transaction->jid();
    const PgpVerifyResult result = readVerifyStatus(transaction->stdOutString());
    const bool succeeded = transaction->success();
    // The contacts are looked up afresh, and one whose resource has gone offline in the meantime
    // is skipped.
    for (UserListItem *item : contactsMatching(jid)) {
        ContactResourceList &resources = item->userResourceList();
        const auto it = resources.find(jid.resource());
        if (it == resources.end())
            continue;
        if (succeeded) {
            it->setPublicKeyID(result.keyId);
            // A run that succeeded can still report a result other than 0. It is recorded for the
            // resource, but only 0 leads to the offer to bind the key below.
            it->setPGPVerifyStatus(result.result);
            it->setSigTimestamp(QDateTime::fromSecsSinceEpoch(result.timeStamp));
            // A good signature proves only that its key made it, not whose key it is:
            // the key becomes the contact's only when the user says so, and is asked
            // about once per session.
            const QString offer = jid.bare() + QLatin1Char('/') + result.keyId;
            if (item->publicKeyID().isEmpty() && result.result == 0 && !result.keyId.isEmpty()
                && pgpOption("options.pgp.auto-assign", true) && !item->isSelf()
                && !runtime->declinedPresenceKeys.contains(offer)) {
                if (promptsInUse()->bindPresenceKey(this, jid.bare(), result.keyId, result.userId))
                    item->setPublicKeyID(result.keyId);
                else
                    runtime->declinedPresenceKeys.insert(offer);
            }
        } else {
            it->setPGPVerifyStatus(-1);
        }
        notifyContactUpdate(*item);
    }
    transaction->deleteLater();
}

// Returns the transaction's id, which encryptedMessageSent() repeats so that the caller can match
// the outcome to its message. A return of -1 means that no transaction was started and no signal
// will follow.
int KivAccount::encryptLegacyMessage(const XMPP::Message &message)
{
    if (!checkContactKey(message.to()))
        return -1;
    // checkContactKey() reports only success, so the key is read back from the contact it may just
    // have changed.
    const UserListItem *item = firstContactMatching(message.to());
    const QString keyId = item ? item->publicKeyID() : QString();
    if (keyId.isEmpty())
        return -1;
    auto *transaction = new GpgTransaction(GpgTransaction::Encrypt, keyId, this);
    // The user bound this key to the contact, so gpg may take it as valid for this run;
    // any other key still needs gpg's own trust.
    transaction->setPinnedFingerprint(pgpKeyFingerprint(keyId));
    connect(transaction, &GpgTransaction::transactionFinished, this, &KivAccount::pgp_encryptFinished);
    transaction->setMessage(message);
    transaction->setStdInString(message.body());
    transaction->start();
    return transaction->id();
}

void KivAccount::pgp_encryptFinished()
{
    auto *transaction = qobject_cast<GpgTransaction *>(sender());
    if (!transaction)
        return;
    const bool succeeded = transaction->success();
    if (succeeded) {
        // The history gets the message as the user wrote it; the encrypted copy built below is
        // only for sending.
        const XMPP::Message m = transaction->message();
        KivEvent::Ptr event(new MessageEvent(m, this));
        event->setOriginLocal(true);
        event->setTimeStamp(QDateTime::currentDateTime());
        writeToHistory(m.to(), event, 1);

        // Starts from an empty message, so just the fields copied here are sent along. The
        // original body must not be among them, as it would go out in the clear beside the
        // encrypted text.
        XMPP::Message encrypted(m.to());
        encrypted.setType(m.type());
        encrypted.setBody(tr("[ERROR: This message is encrypted, and you are unable to decrypt it.]"));
        // The armor's header and footer lines are taken off for sending; startLegacyDecryption()
        // puts them back for gpg on the receiving side.
        encrypted.setXEncrypted(PGPUtil::unarmor(transaction->stdOutString()));
        encrypted.setWasEncrypted(true);
        encrypted.setEncryptionProtocol(legacyProtocol);
        for (const XMPP::MsgEvent kind : { XMPP::OfflineEvent, XMPP::DeliveredEvent, XMPP::DisplayedEvent,
                 XMPP::ComposingEvent, XMPP::CancelEvent }) {
            if (m.containsEvent(kind))
                encrypted.addEvent(kind);
        }
        if (m.messageReceipt() == XMPP::ReceiptRequest)
            encrypted.setMessageReceipt(XMPP::ReceiptRequest);
        encrypted.setChatState(m.chatState());
        encrypted.setId(m.id());
        dj_sendMessage(encrypted, true);
    }
    const QString reason
        = transaction->stdErrString().isEmpty() ? transaction->errorString() : transaction->stdErrString().trimmed();
    // Emitted on failure as well, when nothing has been sent or written to the history.
    emit encryptedMessageSent(transaction->id(), succeeded, transaction->exitCode(), reason);
    transaction->deleteLater();
}

bool KivAccount::legacyDecryptionUsable() const
{
    // A decryptor set in the runtime replaces gpg entirely, so its answer counts even where gpg is
    // missing. startLegacyDecryption() makes the same choice.
    if (runtime->legacyDecryptor)
        return runtime->legacyDecryptor->isUsable();
    return PGPUtil::instance()->isGpgUsable();
}

void KivAccount::startLegacyDecryption(const XMPP::Message &message)
{
    if (runtime->legacyDecryptor) {
        runtime->legacyDecryptor->decrypt(this, message);
        return;
    }
    auto *transaction = new GpgTransaction(GpgTransaction::Decrypt, pgpKeyId(), this);
    // On this path pgp_decryptFinished() reports the outcome to legacyDecryptionFinished().
    connect(transaction, &GpgTransaction::transactionFinished, this, &KivAccount::pgp_decryptFinished);
    transaction->setMessage(message);
    transaction->setStdInString(PGPUtil::armor(message.displayMessage().xencrypted(), PGPUtil::Message));
    transaction->start();
}

void KivAccount::pgp_decryptFinished()
{
    auto *transaction = qobject_cast<GpgTransaction *>(sender());
    if (!transaction)
        return;
    // The deletion waits for the event loop, so the transaction can still be read in the rest of
    // this method.
    transaction->deleteLater();
    const XMPP::Message m = transaction->message();
    XMPP::Message shown = m.displayMessage();
    if (transaction->success()) {
        // The display message shares its data with m, which carries the change along.
        shown.setBody(transaction->stdOutString());
        shown.setXEncrypted(QString());
        shown.setWasEncrypted(true);
        shown.setEncryptionProtocol(legacyProtocol);
    } else if (isActive() && loggedIn() && m.forwarded().type() != XMPP::Forwarding::CarbonSent) {
        XMPP::Message error(shown.displayJid());
        error.setType(XMPP::Message::Error);
        if (!shown.id().isEmpty())
            error.setId(shown.id());
        error.setBody(shown.body());
        error.setError(XMPP::Stanza::Error(
            XMPP::Stanza::Error::Modify, XMPP::Stanza::Error::NotAcceptable, QStringLiteral("Unable to decrypt")));
        client()->sendMessage(error);
    }
    // Reached after success and failure alike. After a failure the message still has its original
    // body and encrypted data.
    legacyDecryptionFinished(m, transaction->success());
}
