// Sending, receiving, chat states and the history shown on opening.
#include "chatdlg.h"

#include "chatdraft.h"
#include "chatedit.h"
#include "chatsessionsettings.h"
#include "chatstatesender.h"
#include "chatview.h"
#include "conversation.h"
#include "htmlelement.h"
#include "kivaccount.h"
#include "pgpwindows.h"
#include "tabdlg.h"
#include "timelinepresenter.h"
#include "url.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

// Sends what the editor holds or, while sharing is set, what sendSharedFiles has put in the
// pending fields. Checks run from cheap to intrusive: a disabled editor means an encrypted send is
// still open, "/clear" works without a connection, and the question about lost encryption comes
// last before the conversation takes the draft.
void ChatDlg::doSend()
{
    ChatEdit *edit = chatEdit();
    if (!edit->isEnabled())
        return;
    if (edit->toPlainText().isEmpty() && !sharing)
        return;
    // A draft reading "/clear" is no command while shared files go out.
    if (!sharing && edit->toPlainText() == QLatin1String("/clear")) {
        edit->clear();
        doClear();
        for (const QString &line : deprecationNotice(QStringLiteral("/clear"), QStringLiteral("clear")))
            appendSystemMessage(line);
        return;
    }
    if (!account()->loggedIn())
        return;
    // Armed by renderMessage for three seconds. The flag is dropped before the box opens, so the
    // question is asked once and a Yes does not lead to a second one on the next message.
    if (warnUnencrypted) {
        warnUnencrypted = false;
        const int answer = QMessageBox::warning(this, tr("Warning"),
            tr("<p>Encryption was recently disabled by the remote contact.  Are you sure you want to send this "
               "message without encryption?</p>"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    if (!conversation_)
        return;

    ChatDraft draft;
    draft.encrypted = isEncryptionEnabled();
    if (sharing) {
        draft.sharesFiles = true;
        draft.references = pendingReferences;
        draft.body = pendingReferenceText;
        draft.encryptionRequired = pendingEncryptionRequired;
    } else {
        draft.body = edit->toPlainText();
        draft.html = edit->toXhtmlBody();
    }
    draft.correctionId = edit->correctionId;
    // The editor waits while the message is encrypted (or a key for it is chosen).
    if (draft.encrypted)
        edit->setEnabled(false);
    // The conversation returns the index of the new timeline entry. A negative index means that
    // nothing was taken, so the editor is enabled again with its text untouched.
    const int index = conversation_->send(draft);
    if (index < 0) {
        edit->setEnabled(true);
        return;
    }
    const ConversationMessage sent = conversation_->timeline().at(index);
    lastSentMessage = sent.message;
    // Each further correction names the first message, as other clients expect.
    edit->lastMessageId = edit->correctionId.isEmpty() ? lastSentMessage.id() : edit->correctionId;
    edit->correctionId.clear();
    edit->updateCorrectionState();
    edit->appendMessageHistory(lastSentMessage.body());

    // A sent message clears the editor at once. A pending one leaves it disabled, with its text in
    // place, until sendSettled sees the same index. A failed one gives the text back for another
    // try.
    switch (sent.sendState) {
    case ConversationMessage::Sent:
        finishSend();
        break;
    case ConversationMessage::Pending:
        pendingSend = index;
        pendingEncryptedId = sent.encryption;
        break;
    case ConversationMessage::Failed:
        edit->setEnabled(true);
        break;
    }
    edit->setFocus();
}

void ChatDlg::shareMimeData(const QMimeData *data)
{
    presenter_->shareMimeData(data);
}

void ChatDlg::shareFiles()
{
    presenter_->shareFiles();
}

void ChatDlg::sendSharedFiles(const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired)
{
    // The draft and a correction in progress belong to the next typed message, not to
    // the shared files.
    ChatEdit *edit = chatEdit();
    if (!account()->loggedIn() || !edit->isEnabled()) {
        appendSystemMessage(tr("The shared files could not be sent: not connected."));
        return;
    }
    // finishSend clears the editor when the files go out at once, so the typed text and the
    // correction id are put aside first. The id is also emptied before doSend, which would
    // otherwise send the files as a correction of an older message.
    const QString draft = edit->toPlainText();
    const QString correcting = edit->correctionId;
    edit->correctionId.clear();
    sharing = true;
    pendingReferences = references;
    pendingReferenceText = body;
    pendingEncryptionRequired = encryptionRequired;
    doSend();
    sharing = false;
    pendingReferences.clear();
    pendingReferenceText.clear();
    pendingEncryptionRequired = false;
    // The question in doSend runs an event loop, during which the editor can be replaced. The
    // saved draft belongs to the old editor only, so nothing is restored into another one.
    if (chatEdit() != edit)
        return;
    // Text still standing in the editor is left alone; only an emptied editor gets the draft back.
    if (edit->toPlainText().isEmpty() && !draft.isEmpty())
        edit->setPlainText(draft);
    edit->correctionId = correcting;
    edit->updateCorrectionState();
}

// Ends a successful send, at once from doSend or later from sendSettled. The typing signal is cut
// while the editor is cleared, because clear() emits textChanged and would be reported to the
// contact as typing. It is joined again only if initComposing had hooked it.
void ChatDlg::finishSend()
{
    historyReplay = false;
    ChatEdit *edit = chatEdit();
    disconnect(edit, &QTextEdit::textChanged, this, &ChatDlg::setComposing);
    edit->clear();
    if (composingHooked)
        connect(edit, &QTextEdit::textChanged, this, &ChatDlg::setComposing, Qt::UniqueConnection);
    if (conversation_)
        conversation_->chatStates()->stopTyping();
}

void ChatDlg::encryptedMessageSent(int id, bool success, int code, const QString &text, const QString &diagnostics)
{
    Q_UNUSED(code)
    if (conversation_)
        conversation_->encryptionFinished(id, success, text, diagnostics);
}

// Reacts only to the entry that this window waits for; any other settled index leaves the editor
// alone. Both markers are reset before the outcome is handled. On failure the text stays in the
// editor, which is enabled again either way.
void ChatDlg::sendSettled(int index, bool sent, const QString &reason, const QString &diagnostics)
{
    if (pendingEncryptedId == -1 || index != pendingSend)
        return;
    pendingEncryptedId = -1;
    pendingSend = -1;
    if (sent)
        finishSend();
    else
        showEncryptedSendError(reason, diagnostics);
    chatEdit()->setEnabled(true);
    chatEdit()->setFocus();
}

void ChatDlg::incomingMessage(const XMPP::Message &message)
{
    if (conversation_)
        conversation_->receive(message);
}

void ChatDlg::showConversationMessage(int index)
{
    const ConversationMessage &entry = conversation_->timeline().at(index);
    // Set anew for each entry, so a live message following replayed ones is not marked as spooled.
    historyReplay = entry.fromHistory;
    renderMessage(entry);
}

void ChatDlg::showEncryptionChange(int index)
{
    const ConversationMessage &entry = conversation_->timeline().at(index);
    // The id must be chosen as in renderMessage, shownId first and the message's own id otherwise,
    // or the view would not find the entry that it shows as waiting for encryption.
    if (entry.encryptionState == ConversationMessage::Encrypted)
        chatView()->markEncrypted(entry.shownId.isEmpty() ? entry.message.displayMessage().id() : entry.shownId);
}

void ChatDlg::contactChatStateChanged(XMPP::ChatState state)
{
    if (state == XMPP::StateGone)
        appendSystemMessage(tr("%1 ended the conversation").arg(displayName));
    invalidateTab();
}

// Turns one conversation entry into up to four view entries, in this order: a change of
// encryption, the subject, the message, its links. Each goes through appendEntry, so all of them
// wait together while the history loads.
void ChatDlg::renderMessage(const ConversationMessage &item)
{
    const XMPP::Message m = item.message.displayMessage();
    const bool local = item.local;
    if (trackBarPending) {
        trackBarPending = false;
        chatView()->moveTrackBar();
    }
    // A held message goes out encrypted or not at all: it stands under encryption.
    const bool held = item.encryptionState == ConversationMessage::HeldForEncryption;
    const bool encrypted = item.encryptionState == ConversationMessage::Encrypted;
    ChatViewEntry encryptionLine(ChatViewEntry::System);
    if (!historyReplay
        && TimelinePresenter::noteEncryption(
            encrypted || held, item.encryptionProtocol, lastWasEncrypted, chatView(), &encryptionLine)) {
        appendEntry(encryptionLine);
        // A received message that brings an encryption line while lastWasEncrypted is false arms
        // the question in doSend. It covers a reply that was already being typed when encryption
        // ended.
        if (!lastWasEncrypted && !local) {
            warnUnencrypted = true;
            QTimer::singleShot(3000, this, [this] { warnUnencrypted = false; });
        }
    }

    if (!m.subject().isEmpty()) {
        ChatViewEntry subject = ChatViewEntry::subject(m.subject(), QString());
        subject.flags.setFlag(ChatViewEntry::Spooled, historyReplay);
        appendEntry(subject);
    }

    QString body = m.body();
    ChatViewEntry entry(ChatViewEntry::Message);
    // A copy of its own: what the plug-ins change stays out of the message itself.
    const XMPP::HTMLElement html(m.html().body());
    QDomElement htmlBody = html.body();
    beforeShowMessage(body, htmlBody, local);
    if (sessionSettings_->rendersHtml() && !htmlBody.isNull() && htmlBody.hasChildNodes()) {
        // Screened again here: the body may have come from somewhere other than the
        // parser that screens incoming stanzas, a plug-in for one.
        XMPP::HTMLElement safe(htmlBody);
        QDomElement safeBody = safe.body();
        XMPP::HTMLElement::stripScripts(safeBody);
        entry.setHtml(safe.toString(QStringLiteral("span")));
    } else {
        entry.setPlainText(body);
    }
    presenter_->placeSharedMedia(m, entry);
    // The conversation's ids: a peer's message that reuses one of the user's ids is shown
    // under one of its own, and corrects only the peer's own messages.
    entry.messageId = item.shownId.isEmpty() ? m.id() : item.shownId;
    entry.flags.setFlag(ChatViewEntry::Local, local);
    entry.nick = local ? account()->nick() : displayName;
    entry.userId = local ? account()->jid().full() : jid().full();
    entry.time = m.timeStamp();
    entry.flags.setFlag(ChatViewEntry::Spooled, historyReplay);
    entry.flags.setFlag(ChatViewEntry::AwaitingReceipt, local && m.messageReceipt() == XMPP::ReceiptRequest);
    entry.flags.setFlag(ChatViewEntry::SentAgain, local && item.sentAgain);
    entry.replaceId = item.shownId.isEmpty() ? m.replaceId() : item.shownReplaces;
    entry.flags.setFlag(ChatViewEntry::Encrypted, encrypted);
    entry.flags.setFlag(ChatViewEntry::EncryptionPending, held);
    appendEntry(entry);

    const QList<XMPP::Url> urls = m.urlList();
    if (!urls.isEmpty()) {
        // Keyed by address: a link given twice appears once, with its last description. A message
        // whose whole body is its single link, without a description, gets no separate list, as it
        // would show the same text twice.
        QMap<QString, QString> map;
        for (const XMPP::Url &url : urls)
            map.insert(url.url(), url.desc());
        const bool onlyTheBody = urls.size() == 1 && urls.first().url() == m.body() && urls.first().desc().isEmpty();
        if (!onlyTheBody) {
            ChatViewEntry links = ChatViewEntry::urls(map);
            links.flags.setFlag(ChatViewEntry::Spooled, historyReplay);
            appendEntry(links);
        }
    }
    emit messageAppended(body, chatView()->contentWidget());
}

// The single way into the view. While historyBuffer exists, entries are only collected;
// flushHistoryBuffer shows them later.
void ChatDlg::appendEntry(const ChatViewEntry &entry)
{
    if (historyBuffer)
        historyBuffer->append(entry);
    else
        showEntry(entry);
}

void ChatDlg::showEntry(const ChatViewEntry &entry)
{
    chatView()->displayEntry(entry);
    // Only messages and the like count as unread; system and status lines and replayed history do
    // not. In a tab that is not active, a counted entry raises the number, and the user's own
    // entry, a copy from another device for one, ends here.
    const bool counts = entry.type != ChatViewEntry::System && entry.type != ChatViewEntry::Status
        && !entry.flags.testFlag(ChatViewEntry::Spooled);
    const bool local = entry.flags.testFlag(ChatViewEntry::Local);
    if (counts && !isActiveTab()) {
        if (local)
            return;
        ++pendingCount;
        invalidateTab();
        if (sessionSettings_->flashesWindows())
            doFlash(true);
        if (sessionSettings_->raisesOnNewMessages()) {
            if (TabDlg *window = managingTabWindow()) {
                // With the tab window active the user may be reading another chat there, so the
                // tab changes only if the option asks for it. In an inactive window it is selected
                // regardless.
                if (sessionSettings_->switchesTabOnNewMessages() || !window->isActiveWindow())
                    window->selectTab(this);
                bringWindowToFront(window);
            } else {
                bringWindowToFront(this);
            }
        }
    }
    if (local)
        return;
    // Opens the one-second period in which closing the window asks first.
    justReceived = true;
    QTimer::singleShot(1000, this, [this] { justReceived = false; });
}

void ChatDlg::setChatState(XMPP::ChatState state)
{
    if (conversation_)
        conversation_->chatStates()->setChatState(state);
}

void ChatDlg::updateIsComposing(bool on)
{
    setChatState(on ? XMPP::StateComposing : XMPP::StatePaused);
}

// The flag outlives the connection: finishSend reads it to decide whether to join the signal
// again. The unique connection keeps repeated calls from reporting each change twice.
void ChatDlg::initComposing()
{
    composingHooked = true;
    connect(chatEdit(), &QTextEdit::textChanged, this, &ChatDlg::setComposing, Qt::UniqueConnection);
}

void ChatDlg::setComposing()
{
    if (conversation_)
        conversation_->chatStates()->typed();
}

void ChatDlg::checkComposing()
{
    if (conversation_)
        conversation_->chatStates()->checkComposing();
}

void ChatDlg::setContactChatState(XMPP::ChatState state)
{
    if (conversation_)
        conversation_->setContactChatState(state);
}

// The view may show a message under an id of the conversation's own, which the contact does not
// know, so the id is translated back to the sender's before it goes out.
void ChatDlg::sendOutgoingReactions(const QString &messageId, const QSet<QString> &reactions)
{
    XMPP::Message m
        = presenter_->reactionMessage(conversation_ ? conversation_->senderIdOf(messageId) : messageId, reactions);
    emit aSend(m);
}

void ChatDlg::sendMessageRetraction(const QString &messageId)
{
    XMPP::Message m = presenter_->retractionMessage(messageId);
    emit aSend(m);
}

// Creates the buffer before asking, so that nothing arriving meanwhile overtakes the history. If a
// load was requested, the buffer stays until getHistory. Otherwise it is removed, but only when
// this call made it: an earlier load may still be waiting for its own.
void ChatDlg::startHistoryPreload()
{
    if (!conversation_)
        return;
    // What arrives while the history loads waits behind it.
    const bool buffered = historyBuffer;
    if (!buffered)
        historyBuffer = new QList<ChatViewEntry>;
    const Conversation::HistoryRequest request = conversation_->loadHistory(sessionSettings_->historyPreloadSize());
    if (request == Conversation::HistoryRequested)
        return;
    if (!buffered) {
        delete historyBuffer;
        historyBuffer = nullptr;
    }
    if (request == Conversation::HistoryNotKept)
        historyReplay = true;
}

void ChatDlg::getHistory()
{
    // Only for a load this window still waits for.
    if (!conversation_ || !historyBuffer)
        return;
    // The replayed entries join the buffer behind whatever came live, marked as spooled; that mark
    // is what lets flushHistoryBuffer put them first.
    historyReplay = true;
    for (const ConversationMessage &entry : conversation_->loadedHistory())
        renderMessage(entry);
    flushHistoryBuffer();
}

void ChatDlg::flushHistoryBuffer()
{
    if (!historyBuffer)
        return;
    QList<ChatViewEntry> *buffer = historyBuffer;
    // Detached before showing, so anything appended from here on goes straight to the view. Two
    // passes restore the order: a buffer holding live A, then history 1 and 2, is shown as 1, 2,
    // A. Within each group the order of arrival is kept.
    historyBuffer = nullptr;
    for (const ChatViewEntry &entry : std::as_const(*buffer)) {
        if (entry.flags.testFlag(ChatViewEntry::Spooled))
            showEntry(entry);
    }
    for (const ChatViewEntry &entry : std::as_const(*buffer)) {
        if (!entry.flags.testFlag(ChatViewEntry::Spooled))
            showEntry(entry);
    }
    delete buffer;
}
