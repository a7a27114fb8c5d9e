/*
 * Turns the text of the address field into JIDs and back, and sends the composed message to them.
 * Expansion, lookup, resource change and sending all parse through stringToList, while completion
 * works on the raw entry at the cursor. A lookup stores the one address it finds in d->jid, and
 * updateContact then shows that contact's status and ignores updates for others. Names and status
 * come from the account's contacts, so without an account addresses appear as plain JIDs.
 */
#include "eventdlg.h"
#include "eventdlg_p.h"

#include "client.h"
#include "iconsetfactory.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "message.h"
#include "messagewindowsettings.h"
#include "serverinfomanager.h"
#include "statustype.h"
#include "url.h"
#include "userlistitem.h"

namespace {

// Replaces "\", "<" and ">" so that a JID can sit between brackets.
QString escapeAddressChars(const QString &text)
{
    // Each replaced character becomes its code in two upper-case hex digits, so "<" turns into
    // \x3C. The backslash is included so that a sequence already in the text can't be mistaken for
    // one made here.
    QString result;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            result += QStringLiteral("\\x")
                + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// The bounds of the address-list entry around position pos: after the comma before it,
// blanks skipped, up to the next comma with trailing blanks dropped.
void entryAround(const QString &text, int pos, int *start, int *end)
{
    // A cursor at the end equals the text length, hence the clamp; empty text gives -1 and skips
    // the search. For "ann, bob" and position 8 the comma is at 3, so start is 5 and end 8.
    const int from = qMin(pos, int(text.size()) - 1);
    const int comma = from >= 0 ? int(text.lastIndexOf(QLatin1Char(','), from)) : -1;
    int s = comma + 1;
    while (s < text.size() && text.at(s).isSpace())
        ++s;
    int e = int(text.indexOf(QLatin1Char(','), s));
    if (e < 0)
        e = int(text.size());
    // Without the lower bound, an entry of blanks only would end before its own start.
    while (e > s && text.at(e - 1).isSpace())
        --e;
    *start = s;
    *end = e;
}

} // namespace

// With enc set, "Ann <a>, b" gives "a" and "b". A piece whose brackets are missing, unclosed or
// empty is taken whole, and blank pieces are dropped, so "a,, b" has two entries. Every comma
// separates, even one inside a name. Entries are not checked for being valid JIDs.
QStringList EventDlg::stringToList(const QString &text, bool enc)
{
    QStringList list;
    const QStringList pieces = text.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        QString entry;
        if (enc) {
            const int open = int(piece.indexOf(QLatin1Char('<')));
            const int close = open >= 0 ? int(piece.indexOf(QLatin1Char('>'), open)) : -1;
            if (close > open)
                entry = piece.mid(open + 1, close - open - 1);
        }
        if (entry.isEmpty())
            entry = piece;
        entry = entry.trimmed();
        if (!entry.isEmpty())
            list.append(entry);
    }
    return list;
}

QString EventDlg::expandAddresses(const QString &text, bool enc) const
{
    QStringList shown;
    const QStringList list = stringToList(text, enc);
    for (const QString &entry : list) {
        const XMPP::Jid jid(entry);
        // An entry that is no address stays as typed, so that sending can point at it.
        if (!jid.isValid()) {
            shown.append(entry);
            continue;
        }
        const QList<UserListItem *> items = d->account ? d->account->contactsMatching(jid) : QList<UserListItem *>();
        if (items.isEmpty()) {
            shown.append(jid.full());
            continue;
        }
        const UserListItem *item = items.first();
        // A resource the user typed is kept; otherwise the contact's own JID is used as the roster
        // has it.
        const XMPP::Jid shownJid = jid.resource().isEmpty() ? item->jid() : item->jid().withResource(jid.resource());
        shown.append(
            item->name().isEmpty() ? shownJid.full() : item->name() + QStringLiteral(" <%1>").arg(shownJid.full()));
    }
    return shown.join(QStringLiteral(", "));
}

// Here the resource comes from the argument, not from jid, and an empty one leaves the contact's
// JID unchanged. For a JID that matches no contact the argument has no effect. Only the JID part
// is escaped, not the name.
QString EventDlg::addressFor(const XMPP::Jid &jid, const QString &resource) const
{
    const QList<UserListItem *> items = d->account ? d->account->contactsMatching(jid) : QList<UserListItem *>();
    if (items.isEmpty())
        return escapeAddressChars(jid.full());
    const UserListItem *item = items.first();
    const XMPP::Jid shownJid = resource.isEmpty() ? item->jid() : item->jid().withResource(resource);
    const QString jidText = escapeAddressChars(shownJid.full());
    return item->name().isEmpty() ? jidText : item->name() + QStringLiteral(" <%1>").arg(jidText);
}

void EventDlg::buildCompletionList()
{
    // Cleared before the account check, so no entries of an earlier account remain when there is
    // none. The order matters because to_tryComplete takes the first match: the account's own JID,
    // then for each contact the named form ahead of the bare JID.
    d->completionList.clear();
    if (!d->account)
        return;
    d->completionList.append(d->account->jid().full());
    for (KivContact *contact : d->account->contacts()) {
        const UserListItem &item = contact->userListItem();
        if (!item.name().isEmpty())
            d->completionList.append(item.name() + QStringLiteral(" <") + item.jid().full() + QLatin1Char('>'));
        d->completionList.append(item.jid().full());
    }
}

void EventDlg::doWhois()
{
    doWhois(false);
}

void EventDlg::doWhois(bool force)
{
    const QString text = d->composing ? d->to->text() : d->from->text();
    // Unchanged text is looked up again only with force, for instance when the account's contacts
    // may differ although the text does not. A reading window always looks up.
    if (d->composing && text == d->lastLookup && !force)
        return;
    d->lastLookup = text;
    const QStringList list = stringToList(text, true);
    if (list.size() == 1) {
        // Must be set before the updateContact call below, which returns early for a JID that
        // differs from d->jid.
        d->jid = XMPP::Jid(list.first());
        if (d->account && !d->account->contactsMatching(d->jid).isEmpty()) {
            d->infoButton->setEnabled(true);
            d->historyButton->setEnabled(true);
            updateContact(d->jid);
            return;
        }
    }
    // Reached with no address, with several, or with one that matches no contact. Clearing d->jid
    // also keeps later updates for the previous contact from changing the icon and title.
    d->jid = XMPP::Jid();
    d->statusIcon->setKivIcon(QStringLiteral("status/noauth"));
    d->infoButton->setEnabled(false);
    d->historyButton->setEnabled(false);
    d->showTitle(tr("Send Message"));
    d->statusIcon->setToolTip(QString());
}

void EventDlg::to_textChanged(const QString &)
{
    // Starting a running timer begins its wait anew, so fast typing leads to one timeout, 250 ms
    // after the last change.
    if (d->lookupTimer)
        d->lookupTimer->start(250);
}

void EventDlg::updateContact(const XMPP::Jid &jid)
{
    // The resource is left out of the comparison, so a change in any resource of the contact
    // refreshes the window.
    if (!d->account || !jid.compare(d->jid, false))
        return;
    const QList<UserListItem *> items = d->account->contactsMatching(d->jid);
    const UserListItem *item = items.isEmpty() ? nullptr : items.first();
    // -1 means no matching contact and leads to the fallback icon; 0 stands for a contact without
    // the resource in question. A bare JID takes the status of the priority resource, a full JID
    // that of its own resource.
    int type = -1;
    if (item) {
        if (d->jid.resource().isEmpty()) {
            type = item->userResourceList().isEmpty() ? 0 : statusTypeOf(item->userResourceList().priority()->status());
        } else {
            const auto it = item->userResourceList().find(d->jid.resource());
            type = it == item->userResourceList().end() ? 0 : statusTypeOf(it->status());
        }
    }
    const KivIcon *icon = item && type != -1 ? KivIconset::instance()->statusIcon(d->jid, type) : nullptr;
    if (icon)
        d->statusIcon->setKivIcon(icon);
    else
        d->statusIcon->setKivIcon(QStringLiteral("status/noauth"));
    if (item) {
        d->statusIcon->setToolTip(item->makeTip(true, false, d->contactList ? d->contactList->tipSettings() : nullptr));
        d->showTitle(nickOrJid(item->name(), item->jid().full()));
    } else {
        d->statusIcon->setToolTip(QString());
    }
}

void EventDlg::to_tryComplete()
{
    if (!d->settings->completesJids())
        return;
    const QString text = d->to->text();
    const int cursor = d->to->cursorPosition();
    int start = 0;
    int end = 0;
    entryAround(text, cursor, &start, &end);
    const QString typed = text.mid(start, end - start);
    // Completes only with the cursor right at the end of the entry; inside a word or after a
    // trailing blank the inserted text would land in the wrong place.
    if (typed.isEmpty() || end != cursor)
        return;
    for (const QString &completion : std::as_const(d->completionList)) {
        if (completion.size() >= typed.size() && completion.left(typed.size()).toLower() == typed.toLower()) {
            const QString rest = completion.mid(typed.size());
            if (rest.isEmpty())
                return;
            // Only the missing part is inserted and then selected, so the next key typed replaces
            // it. With "an" typed and "Anna" in the list, "na" is added and selected from position
            // 2, and the typed letters keep their case.
            d->to->insert(rest);
            d->to->setCursorPosition(cursor);
            d->to->setSelection(cursor, int(rest.size()));
            return;
        }
    }
}

void EventDlg::to_changeResource(const QString &resource)
{
    // The selection marks the address to replace: its start picks the entry, and insert puts the
    // new text in place of what is selected. With nothing selected the start is -1 and the field
    // stays as it is.
    const int selectionStart = d->to->selectionStart();
    if (selectionStart == -1)
        return;
    const QString text = d->to->text();
    int start = 0;
    int end = 0;
    entryAround(text, selectionStart, &start, &end);
    const QStringList parts = stringToList(text.mid(start, end - start), true);
    const XMPP::Jid jid(parts.isEmpty() ? QString() : parts.first());
    if (jid.isValid())
        d->to->insert(addressFor(jid, resource));
}

// True means that the From field held an entry, not that it is a valid JID. On false the output is
// left untouched.
bool EventDlg::senderJid(XMPP::Jid *jid) const
{
    const QStringList list = stringToList(d->from ? d->from->text() : QString(), true);
    if (list.isEmpty())
        return false;
    *jid = XMPP::Jid(list.first());
    return true;
}

bool EventDlg::answerableSender(XMPP::Jid *jid)
{
    // The order counts: the connection is checked first, and the JID is written only once that has
    // succeeded.
    return d->account && d->account->ensureConnected(this) && senderJid(jid);
}

// Each check that fails returns before close(), so the window stays open with its text and the
// user can correct it and send again.
void EventDlg::doSend()
{
    if (!d->composing || !d->sendButton->isEnabled() || !d->account)
        return;
    if (!d->account->ensureConnected(this))
        return;
    if (d->editor->getPlainText().isEmpty() && d->attachView->count() == 0) {
        warn(tr("Please type in a message first."), d->editor);
        return;
    }
    const QStringList list = stringToList(d->to->text(), true);
    if (list.isEmpty()) {
        warn(tr("No recipients have been specified!"), d->to);
        return;
    }
    // Every recipient must be an address before anything goes out, so a typo never
    // leaves a message half sent.
    QList<XMPP::Jid> recipients;
    QStringList invalid;
    for (const QString &entry : list) {
        const XMPP::Jid jid(entry);
        if (jid.isValid())
            recipients.append(jid);
        else
            invalid.append(entry);
    }
    if (!invalid.isEmpty()) {
        warn(tr("These recipients are not valid addresses:\n%1").arg(invalid.join(QLatin1Char('\n'))), d->to);
        return;
    }

    XMPP::Message message;
    if (d->typeBox->currentIndex() == 1)
        message.setType(XMPP::Message::Chat);
    message.setBody(d->editor->getPlainText());
    message.setSubject(d->subject->text());
    QList<XMPP::Url> urls;
    for (const AttachViewItem *item : d->attachView->attachments()) {
        if (item->kind() == AttachViewItem::Url)
            urls.append(XMPP::Url(item->url(), item->description()));
    }
    message.setUrlList(urls);
    message.setTimeStamp(QDateTime::currentDateTime(), false);
    // A reply carries the thread it answers.
    if (!d->thread.isEmpty())
        message.setThread(d->thread, true);

    QString multicast;
    // A lookup that has been set replaces the server information entirely; if it returns an empty
    // string, the message goes out as single copies.
    if (d->multicastLookup)
        multicast = d->multicastLookup(d->account);
    else if (d->account->client() && d->account->client()->serverInfoManager())
        multicast = d->account->client()->serverInfoManager()->multicastService();
    // One recipient gains nothing from the service. With three, the service gets one message
    // listing three addresses; otherwise three copies go out, each with its own recipient.
    const bool useMulticast = recipients.size() >= 2 && !multicast.isEmpty() && d->settings->usesMulticast();
    if (useMulticast) {
        message.setTo(XMPP::Jid(multicast));
        for (const XMPP::Jid &jid : std::as_const(recipients))
            message.addAddress(XMPP::Address(XMPP::Address::To, jid));
        d->account->dj_sendMessage(message, true);
    } else {
        for (const XMPP::Jid &jid : std::as_const(recipients)) {
            // Copied for each recipient so that the shared message keeps no To address from the
            // previous round.
            XMPP::Message copy = message;
            copy.setTo(jid);
            d->account->dj_sendMessage(copy, true);
        }
    }
    close();
}
