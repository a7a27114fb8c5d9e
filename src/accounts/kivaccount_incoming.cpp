// The account's incoming side around acceptance: the decryption queue, the window a
// CAPTCHA challenge belongs to, the add-contact dialog and names taken from vCards.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"
#include "legacydecryptor.h"

#include "accountenvironment.h"
#include "accountwindows.h"
#include "client.h"
#include "jidutil.h"
#include "kivevent.h"
#include "vcardfactory.h"

bool KivAccount::needsLegacyDecryption(const XMPP::Message &message) const
{
    return !message.displayMessage().xencrypted().isEmpty() && legacyDecryptionUsable();
}

bool KivAccount::holdBehindDecryption(const XMPP::Message &message)
{
    const XMPP::Jid sender = message.displayMessage().from();
    for (const XMPP::Message &queued : std::as_const(runtime->decryptionQueue)) {
        if (queued.displayMessage().from().compare(sender, true)) {
            runtime->decryptionQueue.append(message);
            return true;
        }
    }
    return false;
}

void KivAccount::drainDecryptionQueue()
{
    while (!runtime->decryptionQueue.isEmpty()) {
        // One decryption at a time: a second start would accept the head twice.
        if (runtime->decrypting)
            return;
        const XMPP::Message head = runtime->decryptionQueue.first();
        if (needsLegacyDecryption(head)) {
            runtime->decrypting = true;
            startLegacyDecryption(head);
            return;
        }
        runtime->decryptionQueue.removeFirst();
        acceptIncomingMessage(head);
    }
}

void KivAccount::legacyDecryptionFinished(const XMPP::Message &decrypted, bool ok)
{
    if (!runtime->decrypting)
        return;
    runtime->decrypting = false;
    if (!runtime->decryptionQueue.isEmpty())
        runtime->decryptionQueue.removeFirst();
    if (ok)
        acceptIncomingMessage(decrypted);
    drainDecryptionQueue();
}

int KivAccount::decryptionQueueSize() const
{
    return int(runtime->decryptionQueue.size());
}

QWidget *KivAccount::captchaParent(const XMPP::Jid &sender, QWidget **joinDialog) const
{
    *joinDialog = nullptr;
    if (sender.resource().isEmpty()) {
        if (QWidget *room = findDialog("GCMainDlg", sender, true))
            return room;
        if (QWidget *join = findDialog("MUCJoinDlg", sender, true)) {
            *joinDialog = join;
            return join;
        }
    }
    return findDialog("ChatDlg", sender, true);
}

bool KivAccount::isRoomPrivateMessage(const XMPP::Jid &sender) const
{
    return findDialog("GCMainDlg", XMPP::Jid(sender.bare()), true) != nullptr;
}

// Requests that peers open through the account's protocol managers become events here
// and go through routing like every other event.
void KivAccount::wbRequest(const XMPP::Jid &j, int id)
{
    auto *event = new SxeEvent(id, this);
    XMPP::Message message;
    message.setFrom(j);
    message.setSubject(tr("Whiteboard invitation"));
    event->setMessage(message);
    event->setFrom(j);
    routeEvent(KivEvent::Ptr(event), ActivateIncoming);
}
