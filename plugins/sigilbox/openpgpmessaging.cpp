/*
 * Imports public keys that arrive in messages and signs outgoing presences. An incoming key block
 * goes to importKey(), directly or after the user agrees in a question box. An outgoing presence
 * is taken from its caller and queued per account in held; signNext() starts one signing run, and
 * presenceSigned() writes the stanza and starts the next. signing names the current run of an
 * account, by which late answers of dropped runs are told apart.
 */
#include "openpgpmessaging.h"

#include "pgphelpers.h"

#include "interfaces/gnupghost.h"
#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QVariant>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomElement>

namespace SigilboxNamespace {

namespace {

const QString beginMarker = QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----");
const QString endMarker = QStringLiteral("-----END PGP PUBLIC KEY BLOCK-----");

QString bareOf(const QString &jid)
{
    // The first slash counts, since the resource behind it may contain slashes itself: "a/b/c"
    // gives "a".
    const int slash = jid.indexOf(QLatin1Char('/'));
    return slash < 0 ? jid : jid.left(slash);
}

} // namespace

OpenPgpMessaging::OpenPgpMessaging(QObject *parent)
    : QObject(parent)
{
}

OpenPgpMessaging::~OpenPgpMessaging()
{
    // The boxes have no parent, so those still open must be deleted here. One that was closed has
    // deleted itself and left a null pointer, on which delete does nothing.
    for (const QPointer<QMessageBox> &box : std::as_const(questions))
        delete box.data();
}

QString OpenPgpMessaging::keyBlockOf(const QString &body)
{
    const int begin = body.indexOf(beginMarker);
    if (begin < 0)
        return QString();
    // Searching from the begin marker ignores an end marker that stands before it.
    const int end = body.indexOf(endMarker, begin);
    if (end < 0)
        return QString();
    // Both markers are part of the result: with begin 10, end 200 and an end marker of 34
    // characters, 224 characters are taken.
    return body.mid(begin, end + endMarker.size() - begin);
}

// Returns true only when a key block was found and the message is to be hidden. The result waits
// neither for the user nor for gpg.
bool OpenPgpMessaging::processIncoming(int account, const QDomElement &stanza)
{
    if (!optionHost || !optionHost->readPluginOption(QStringLiteral("auto-import"), true).toBool())
        return false;
    if (stanza.tagName() != QLatin1String("message")
        && stanza.attribute(QStringLiteral("type")) != QLatin1String("chat"))
        return false;
    const QString body = stanza.firstChildElement(QStringLiteral("body")).text();
    const QString block = keyBlockOf(body);
    if (block.isEmpty())
        return false;
    // Without gpg nothing can be imported: the message stays as it came.
    if (!gnuPg || !gnuPg->hasGnuPg())
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    // A key changes whom the user's gpg trusts to be whom: only a roster contact's goes in
    // unasked, and only when the user allowed that.
    const bool fromRoster = contactInfo && !from.isEmpty() && contactInfo->isInRoster(account, bareOf(from));
    const bool atOnce
        = fromRoster && optionHost->readPluginOption(QStringLiteral("auto-import-roster"), false).toBool();
    const bool hide = optionHost->readPluginOption(QStringLiteral("hide-key-message"), true).toBool();
    if (atOnce)
        importKey(account, from, block, hide ? body : QString());
    else
        askToImport(account, from, block, hide ? body : QString());
    // Decided before the import has an outcome, which is why the hidden body travels along to be
    // shown later.
    return hide;
}

// Does not block: the box is shown without a nested event loop and the import starts from its
// button signal. Any button but Yes leaves the keyring alone.
void OpenPgpMessaging::askToImport(int account, const QString &from, const QString &block, const QString &hiddenBody)
{
    auto *box = new QMessageBox(QMessageBox::Question, tr("Import OpenPGP key"),
        tr("%1 sent an OpenPGP public key.\nImport it into your keyring?").arg(from.isEmpty() ? tr("Someone") : from),
        QMessageBox::Yes | QMessageBox::No);
    // The sender's name comes from the stanza, so markup in it must appear as plain characters.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A hidden message stays readable here.
    if (!hiddenBody.isEmpty())
        box->setDetailedText(hiddenBody);
    // Kept for the destructor; entries of closed boxes stay in the list as null pointers.
    questions.append(box);
    connect(
        box, &QMessageBox::buttonClicked, this, [this, box, account, from, block, hiddenBody](QAbstractButton *button) {
            if (button == box->button(QMessageBox::Yes))
                importKey(account, from, block, hiddenBody);
        });
    box->show();
}

// Needs gnuPg to be set, which processIncoming() checks before it leads here.
void OpenPgpMessaging::importKey(int account, const QString &from, const QString &block, const QString &hiddenBody)
{
    // In batch mode gpg asks no questions, which nobody could answer in this run.
    const QStringList arguments = { QStringLiteral("--batch"), QStringLiteral("--import-options"),
        QStringLiteral("import-minimal"), QStringLiteral("--import") };
    gnuPg->runGnuPg(this, arguments, block.toUtf8(), [this, account, from, hiddenBody](const GnuPgAnswer &gpg) {
        // Only the first line of gpg's error output is reported, for a successful import as well.
        const QString answer = gpg.error.section(QLatin1Char('\n'), 0, 0);
        // gpg's answer and the message body are put into HTML, so both must be escaped; Qt's own
        // escaping serves when there is no stanza host.
        const auto escaped = [this](const QString &text) {
            return stanzaHost ? stanzaHost->escapeXml(text) : text.toHtmlEscaped();
        };
        if (accountControl) {
            QString line = escaped(answer);
            // A hidden message whose key gpg refused is not lost: it follows the answer.
            if (!gpg.succeeded && !hiddenBody.isEmpty())
                line += QStringLiteral("<br/>")
                    + escaped(hiddenBody).replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
            accountControl->showSystemHtml(account, from, line);
        }
        emit keyImported(account, from, gpg.succeeded, answer);
    });
}

// True means the stanza was taken over and will be written later from here.
bool OpenPgpMessaging::processOutgoing(int account, QDomElement &stanza)
{
    if (stanza.tagName() == QLatin1String("presence"))
        return signPresence(account, stanza);
    return false;
}

// Each false return leaves the presence untouched. Once it is held, the caller's element is null
// and the queue owns the only copy to send.
bool OpenPgpMessaging::signPresence(int account, QDomElement &presence)
{
    if (!accountInfo)
        return false;
    const QString keyId = accountInfo->accountPgpKey(account);
    if (keyId.isEmpty())
        return false;
    if (optionHost && !optionHost->readPluginOption(QStringLiteral("sign-presence"), true).toBool())
        return false;
    // Signed already: nothing to add.
    if (!presence.elementsByTagNameNS(QStringLiteral("jabber:x:signed"), QStringLiteral("x")).isEmpty())
        return false;
    // Without a way to write it later, a held presence would never leave.
    if (!stanzaHost || !gnuPg)
        return false;
    // A presence without a status is signed over the empty string.
    const QDomNodeList statuses = presence.elementsByTagName(QStringLiteral("status"));
    const QString status = statuses.isEmpty() ? QString() : statuses.at(0).toElement().text();
    // QDomElement is a shared handle, so a deep clone is needed to detach the held stanza from the
    // caller's document. Status and key id are stored with it, so a later change of the account's
    // key does not affect this entry.
    held[account].append({ presence.cloneNode(true).toElement(), status, keyId });
    presence = QDomElement();
    signNext(account);
    return true;
}

void OpenPgpMessaging::attachAccountControlHost(KivAccountControllingHost *host)
{
    accountControl = host;
    // Presences waiting from before a login are dropped, not sent into the new session.
    if (host)
        host->watchBeforeLogin(this, [this](int account) { dropHeld(account); });
}

void OpenPgpMessaging::signNext(int account)
{
    // One gpg per account at a time keeps the presences in the order they were made.
    if (signing.value(account) || held.value(account).isEmpty())
        return;
    // The entry stays at the head of the queue while gpg runs; presenceSigned() removes it.
    const HeldPresence &next = held[account].first();
    auto *run = new QObject(this);
    // Registered before the call, so that even an answer given at once is recognised as the
    // current run's.
    signing.insert(account, run);
    gnuPg->signText(run, next.keyId, next.status,
        [this, account, run](const GnuPgAnswer &answer) { presenceSigned(account, run, answer); });
}

void OpenPgpMessaging::presenceSigned(int account, QObject *run, const GnuPgAnswer &answer)
{
    run->deleteLater();
    // After dropHeld() the entry of this run is gone; going on would take a newer presence from
    // the queue.
    if (signing.value(account) != run)
        return;
    // Must come before signNext() below, which does nothing while a run is registered.
    signing.remove(account);
    HeldPresence entry = held[account].takeFirst();
    if (answer.succeeded) {
        const QString body = armorBody(answer.output);
        // An empty signature body adds no element, and the presence goes out unsigned.
        if (!body.isEmpty()) {
            // The new nodes are created by the document that the held clone belongs to.
            QDomDocument doc = entry.presence.ownerDocument();
            QDomElement x = doc.createElementNS(QStringLiteral("jabber:x:signed"), QStringLiteral("x"));
            x.appendChild(doc.createTextNode(body));
            entry.presence.appendChild(x);
        }
    } else {
        showPgpError(tr("There was an error trying to sign your status.\nReason: %1.").arg(answer.error), answer.error);
    }
    // A presence gpg could not sign goes out as it came, as it always has.
    stanzaHost->writeStanza(account, entry.presence);
    signNext(account);
}

// Empties the queue and unregisters the run, so a presence made afterwards is signed at once.
// Without a run, take() gives a null pointer and nothing is deleted.
void OpenPgpMessaging::dropHeld(int account)
{
    held.remove(account);
    // The run reports to no one: its presence is gone.
    delete signing.take(account).data();
}

} // namespace SigilboxNamespace
