// The room window's log and editor: the lines shown with their read marker and flashing,
// and what the user sends to the room.
#include "gcmaindlg.h"
#include "timelinepresenter.h"

#include "chatedit.h"
#include "chatview.h"
#include "chatviewentry.h"
#include "client.h"
#include "gcmaindlg_p.h"
#include "kivaccount.h"
#include "roomcommands.h"
#include "roomloglines.h"
#include "roomlogsettings.h"

void GCMainDlg::appendMessage(const XMPP::Message &message, bool alert)
{
    // The alert holds only while highlighting is switched on in the settings.
    d->lines->appendMessage(d->room->recordMessage(message, alert && d->logSettings->usesHighlighting()));
}

void GCMainDlg::appendSystemMessage(const QString &text, bool alert)
{
    // A line that comes while there is no d->lines is dropped.
    if (d->lines)
        d->lines->appendSystemMessage(text, alert);
}

void GCMainDlg::dispatchMessage(const ChatViewEntry &entry)
{
    // The read marker moves once, before the first entry that is neither the user's own, spooled
    // nor a reaction. It has to move before displayEntry, so that the new entry comes after it.
    if (d->trackBarPending && !entry.flags.testFlag(ChatViewEntry::Local)
        && !entry.flags.testFlag(ChatViewEntry::Spooled) && entry.reactionsTarget.isEmpty()) {
        d->trackBarPending = false;
        d->log->moveTrackBar();
    }
    d->log->displayEntry(entry);
    if (entry.flags.testFlag(ChatViewEntry::Alert) && !isActiveTab() && d->logSettings->flashesWindows())
        doFlash(true);
}

bool GCMainDlg::showSystemLine(const QString &html)
{
    dispatchMessage(ChatViewEntry::fromHtml(html, ChatViewEntry::System));
    return true;
}

void GCMainDlg::mle_returnPressed()
{
    ChatEdit *edit = chatEdit();
    if (!edit)
        return;
    const QString text = edit->toPlainText();
    // Asked before the test for empty text, because an empty line means something to an open
    // prompt: it closes it.
    if (d->commands->isPromptOpen()) {
        d->commands->runPromptLine(text);
        return;
    }
    if (text.isEmpty())
        return;
    if (d->commands->runSlashCommand(text))
        return;
    // Slash commands above also run outside the room; typed commands and messages need it. Before
    // the join is complete the text simply stays in the editor.
    if (d->joinState() != Joined)
        return;
    if (d->commands->runTypedCommand(text))
        return;
    XMPP::Message m(XMPP::Jid(jid().bare()));
    m.setType(XMPP::Message::Groupchat);
    m.setBody(text);
    m.setId(account()->client()->newId());
    // If m2 corrects m1, it carries m1 as its replace id and lastMessageId becomes m1, not m2. The
    // correction id is cleared only after both uses.
    if (!edit->correctionId.isEmpty())
        m.setReplaceId(edit->correctionId);
    // Each further correction names the first message, as other clients expect.
    edit->lastMessageId = edit->correctionId.isEmpty() ? m.id() : edit->correctionId;
    edit->correctionId.clear();
    edit->updateCorrectionState();
    // The formatted body is read from the editor, so this must come before the clear() at the end.
    const XMPP::HTMLElement html = edit->toXhtmlBody();
    if (!html.text().isEmpty())
        m.setHTML(html);
    m.setTimeStamp(QDateTime::currentDateTime());
    edit->appendMessageHistory(text);
    emit aSend(m);
    edit->clear();
}

void GCMainDlg::outgoingReactions(const QString &messageId, const QSet<QString> &reactions)
{
    // Reactions name the message by the id the room gave it.
    XMPP::Message m = d->presenter->reactionMessage(d->room->timeline().senderIdOf(messageId), reactions);
    emit aSend(m);
}

void GCMainDlg::sendMessageRetraction(const QString &messageId)
{
    XMPP::Message m = d->presenter->retractionMessage(messageId);
    emit aSend(m);
}

void GCMainDlg::sendButtonMenu()
{
    d->presenter->showTemplatesMenu(chatEdit());
}

void GCMainDlg::sendTemp(const QString &text)
{
    if (d->presenter->insertTemplate(text, chatEdit()))
        mle_returnPressed();
}
