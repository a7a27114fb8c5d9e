#include "accountpgp.h"

#include "accountprompts.h"
#include "accountroster.h"
#include "accountstate.h"
#include "client.h"
#include "gpgprocess.h"
#include "legacydecryptor.h"
#include "pgpsettings.h"
#include "pgputil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace {

const QString legacyProtocol = QStringLiteral("Legacy OpenPGP");

// Every equal entry goes; appending does not look for an existing one.
void setListed(QStringList &list, const QString &bare, bool listed)
{
    if (listed)
        list.append(bare);
    else
        list.removeAll(bare);
}

} // namespace

AccountPgp::AccountPgp(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent)
    : QObject(parent)
    , state(state)
    , roster(roster)
    , owner(owner)
{
    // Made now, the singleton asks gpg once before any traffic needs the answer.
    PGPUtil::instance();
}

bool AccountPgp::checkContactKey(const XMPP::Jid &jid)
{
    // Before the first check has answered the key is still looked for: the run itself
    // reports a gpg that turns out to be missing.
    PGPUtil *pgp = PGPUtil::instance();
    if (pgp->isGpgKnown() && !pgp->isGpgUsable())
        return false;
    UserListItem *item = roster.firstContactMatching(jid);
    if (!item)
        return false;
    if (!item->publicKeyID().isEmpty())
        return true;

    QString candidate;
    for (const ContactResource &resource : item->userResourceList()) {
        if (!resource.publicKeyID().isEmpty()) {
            candidate = resource.publicKeyID();
            break;
        }
    }
    if (candidate.isEmpty()) {
        state.promptsInUse()->tellNoContactKey(owner, item->jid().full());
        return false;
    }
    const QString chosen = state.promptsInUse()->chooseContactKey(
        owner, candidate, QCoreApplication::translate("KivAccount", "Public Key: %1").arg(jid.full()));
    if (chosen.isEmpty())
        return false;
    pgp->prefetchFingerprint(chosen);
    setContactKey(*item, chosen);
    return true;
}

void AccountPgp::assignKey(const XMPP::Jid &jid)
{
    if (!checkContactKey(jid))
        return;
    if (UserListItem *item = roster.firstContactMatching(jid))
        roster.notifyContactUpdate(*item, QString(), false);
}

void AccountPgp::unassignKey(const XMPP::Jid &jid)
{
    if (UserListItem *item = roster.firstContactMatching(jid))
        setContactKey(*item, QString());
}

void AccountPgp::clearContactKey(const XMPP::Jid &jid)
{
    if (UserListItem *item = roster.entryFor(jid))
        setContactKey(*item, QString());
}

bool AccountPgp::chatEncryptionWanted(const XMPP::Jid &jid) const
{
    const UserAccount &settings = state.settings;
    const bool wanted = state.pgpSettings().enabledByDefault() ? !settings.pgpDisabledChats.contains(jid.bare())
                                                               : settings.pgpEnabledChats.contains(jid.bare());
    if (wanted)
        prefetchContactFingerprint(jid);
    return wanted;
}

void AccountPgp::prefetchContactFingerprint(const XMPP::Jid &jid) const
{
    // The first encrypted message then finds the key's fingerprint known.
    if (const UserListItem *item = roster.firstContactMatching(jid); item && !item->publicKeyID().isEmpty())
        PGPUtil::instance()->prefetchFingerprint(item->publicKeyID());
}

void AccountPgp::setChatEncryptionWanted(const XMPP::Jid &jid, bool wanted)
{
    UserAccount settings = state.settings;
    if (state.pgpSettings().enabledByDefault())
        setListed(settings.pgpDisabledChats, jid.bare(), !wanted);
    else
        setListed(settings.pgpEnabledChats, jid.bare(), wanted);
    emit settingsChangeRequested(settings);
    if (wanted)
        prefetchContactFingerprint(jid);
}

void AccountPgp::verifyPresenceSignature(UserListItem *item, const XMPP::Resource &resource)
{
    if (!item)
        return;
    const XMPP::Jid jid = item->jid().withResource(resource.name());
    toVerify.insert(jid.full(), { resource.status().status().toUtf8(), resource.status().xsigned() });
    PGPUtil::instance()->whenGpgKnown(this, [this, jid](bool usable) { startVerification(jid, usable); });
}

void AccountPgp::startVerification(const XMPP::Jid &jid, bool gpgUsable)
{
    const QString key = jid.full();
    // The run under way starts the next one when it ends.
    if (verifying.contains(key))
        return;
    const auto waiting = toVerify.constFind(key);
    if (waiting == toVerify.constEnd())
        return;
    const SignedPresence presence = *waiting;
    toVerify.erase(waiting);
    if (!gpgUsable)
        return;
    auto *transaction = new GpgTransaction(GpgTransaction::Verify, QString(), this);
    verifying.insert(key, transaction);
    connect(transaction, &GpgTransaction::transactionFinished, this,
        [this, transaction, presence] { verifyFinished(transaction, presence); });
    transaction->setJid(jid);
    transaction->setSignedData(presence.signedData);
    transaction->setStdInString(PGPUtil::armor(presence.signature, PGPUtil::Signature));
    transaction->start();
}

void AccountPgp::verifyFinished(GpgTransaction *transaction, const SignedPresence &presence)
{
    const XMPP::Jid jid = transaction->jid();
    verifying.remove(jid.full());
    transaction->deleteLater();
    const PgpVerifyResult result = readVerifyStatus(transaction->stdOutString());
    const bool succeeded = transaction->success();
    for (UserListItem *item : roster.contactsMatching(jid)) {
        ContactResourceList &resources = item->userResourceList();
        const auto it = resources.find(jid.resource());
        if (it == resources.end())
            continue;
        // A newer presence came while gpg ran: this answer is about a status no longer shown.
        if (it->status().xsigned() != presence.signature || it->status().status().toUtf8() != presence.signedData)
            continue;
        if (succeeded) {
            it->setPublicKeyID(result.keyId);
            it->setPGPVerifyStatus(result.result);
            it->setSigTimestamp(QDateTime::fromSecsSinceEpoch(result.timeStamp));
            // A good signature proves only that its key made it, not whose key it is:
            // the key becomes the contact's only when the user says so, and is asked
            // about once per session.
            // Every further signed presence while the question is open asks nothing more.
            const QString offer = jid.bare() + QLatin1Char('/') + result.keyId;
            if (item->publicKeyID().isEmpty() && result.result == 0 && !result.keyId.isEmpty()
                && state.pgpSettings().assignsKeysAutomatically() && !item->isSelf()
                && !declinedPresenceKeys.contains(offer) && !askedPresenceKeys.contains(offer)) {
                askedPresenceKeys.insert(offer);
                const QPointer<AccountPgp> self(this);
                state.promptsInUse()->bindPresenceKey(owner, jid.bare(), result.keyId, result.userId,
                    [self, bare = jid.bare(), keyId = result.keyId](bool bind) {
                        if (self)
                            self->answerPresenceKey(bare, keyId, bind);
                    });
            }
        } else {
            it->setPGPVerifyStatus(-1);
        }
        roster.notifyContactUpdate(*item, QString(), false);
    }
    if (toVerify.contains(jid.full()))
        PGPUtil::instance()->whenGpgKnown(this, [this, jid](bool usable) { startVerification(jid, usable); });
}

void AccountPgp::answerPresenceKey(const QString &bare, const QString &keyId, bool bind)
{
    const QString offer = bare + QLatin1Char('/') + keyId;
    askedPresenceKeys.remove(offer);
    if (!bind) {
        declinedPresenceKeys.insert(offer);
        return;
    }
    // The roster may have changed while the user thought about it: look the contact up again.
    for (UserListItem *item : roster.contactsMatching(XMPP::Jid(bare))) {
        if (!item->publicKeyID().isEmpty() || item->isSelf())
            continue;
        PGPUtil::instance()->prefetchFingerprint(keyId);
        setContactKey(*item, keyId);
    }
}

void AccountPgp::setContactKey(UserListItem &item, const QString &keyId)
{
    const bool changed = item.publicKeyID() != keyId;
    item.setPublicKeyID(keyId);
    roster.notifyContactUpdate(item, QString(), false);
    if (changed)
        emit keyBindingsChanged();
}

int AccountPgp::encrypt(const XMPP::Message &message)
{
    if (!checkContactKey(message.to()))
        return -1;
    const UserListItem *item = roster.firstContactMatching(message.to());
    const QString keyId = item ? item->publicKeyID() : QString();
    if (keyId.isEmpty())
        return -1;
    auto *transaction = new GpgTransaction(GpgTransaction::Encrypt, keyId, this);
    connect(
        transaction, &GpgTransaction::transactionFinished, this, [this, transaction] { encryptFinished(transaction); });
    transaction->setMessage(message);
    transaction->setStdInString(message.body());
    encryptions.append({ transaction, keyId });
    encryptNext();
    return transaction->id();
}

void AccountPgp::encryptNext()
{
    if (encrypting || encryptions.isEmpty())
        return;
    encrypting = true;
    const PendingEncryption next = encryptions.first();
    // The user bound this key to the contact, so gpg may take it as valid for this run;
    // any other key still needs gpg's own trust.
    PGPUtil::instance()->lookUpFingerprint(
        next.keyId, next.transaction, [transaction = next.transaction](const QString &fingerprint) {
            transaction->setPinnedFingerprint(fingerprint);
            transaction->start();
        });
}

void AccountPgp::encryptFinished(GpgTransaction *transaction)
{
    const bool succeeded = transaction->success();
    if (succeeded) {
        const XMPP::Message m = transaction->message();
        KivEvent::Ptr event(new MessageEvent(m, owner));
        event->setOriginLocal(true);
        event->setTimeStamp(QDateTime::currentDateTime());
        emit historyEntryWanted(m.to(), event, HistoryContactType::RosterContact);

        XMPP::Message encrypted(m.to());
        encrypted.setType(m.type());
        encrypted.setBody(QCoreApplication::translate(
            "KivAccount", "[ERROR: This message is encrypted, and you are unable to decrypt it.]"));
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
        // A correction stays one: else it would show as a new message at the end.
        encrypted.setReplaceId(m.replaceId());
        emit messageToSend(encrypted, true);
    }
    if (!encryptions.isEmpty() && encryptions.first().transaction == transaction) {
        encryptions.removeFirst();
        encrypting = false;
    }
    // The next message need not wait for whatever the user does with this one's outcome.
    encryptNext();
    QString reason;
    QString diagnostics;
    if (!succeeded) {
        // gpg's own words go behind the error box's button; the box names the failure.
        diagnostics = transaction->stdErrString().trimmed();
        if (diagnostics.isEmpty())
            diagnostics = transaction->errorString();
        if (transaction->exitStatus() == QProcess::NormalExit && transaction->exitCode() != 0)
            reason = QCoreApplication::translate("KivAccount", "GnuPG ended with exit code %1")
                         .arg(transaction->exitCode());
        else
            reason = diagnostics.section(QLatin1Char('\n'), 0, 0);
    }
    emit encryptedMessageSent(transaction->id(), succeeded, transaction->exitCode(), reason, diagnostics);
    transaction->deleteLater();
}

bool AccountPgp::decryptionUsable() const
{
    if (decryptor)
        return decryptor->isUsable();
    // Until the first check has answered a message waits for its decryption; a gpg found
    // missing then lets it through as it came.
    const PGPUtil *pgp = PGPUtil::instance();
    return !pgp->isGpgKnown() || pgp->isGpgUsable();
}

void AccountPgp::startDecryption(const XMPP::Message &message)
{
    if (decryptor) {
        decryptor->decrypt(owner, message);
        return;
    }
    PGPUtil::instance()->whenGpgKnown(this, [this, message](bool usable) {
        if (!usable) {
            emit decryptionFinished(message, true);
            return;
        }
        auto *transaction = new GpgTransaction(GpgTransaction::Decrypt, state.settings.pgpSecretKeyId, this);
        connect(transaction, &GpgTransaction::transactionFinished, this,
            [this, transaction] { decryptFinished(transaction); });
        transaction->setMessage(message);
        transaction->setStdInString(PGPUtil::armor(message.displayMessage().xencrypted(), PGPUtil::Message));
        transaction->start();
    });
}

void AccountPgp::decryptFinished(GpgTransaction *transaction)
{
    transaction->deleteLater();
    const XMPP::Message m = transaction->message();
    XMPP::Message shown = m.displayMessage();
    if (transaction->success()) {
        // The display message shares its data with m, which carries the change along.
        shown.setBody(transaction->stdOutString());
        shown.setXEncrypted(QString());
        shown.setWasEncrypted(true);
        shown.setEncryptionProtocol(legacyProtocol);
    } else if (state.isLoggedIn() && m.forwarded().type() != XMPP::Forwarding::CarbonSent) {
        XMPP::Message error(shown.displayJid());
        error.setType(XMPP::Message::Error);
        if (!shown.id().isEmpty())
            error.setId(shown.id());
        error.setBody(shown.body());
        error.setError(XMPP::Stanza::Error(
            XMPP::Stanza::Error::Modify, XMPP::Stanza::Error::NotAcceptable, QStringLiteral("Unable to decrypt")));
        state.client->sendMessage(error);
    }
    emit decryptionFinished(m, transaction->success());
}
