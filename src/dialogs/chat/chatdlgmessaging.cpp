// Sending, receiving, chat states and the history shown on opening.
#include "chatdlg.h"

#include "accountenvironment.h"
#include "chatedit.h"
#include "chatsessionsettings.h"
#include "chatview.h"
#include "client.h"
#include "conversation.h"
#include "edb.h"
#include "eventqueue.h"
#include "filesharingmanager.h"
#include "historyevent.h"
#include "htmlelement.h"
#include "kivaccount.h"
#include "pgpwindows.h"
#include "reference.h"
#include "rooms.h"
#include "tabdlg.h"
#include "timelinepresenter.h"
#include "url.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

// Sends the draft, or the shared files when sendSharedFiles() has set the sharing fields. An
// unencrypted message is finished at once through finishSend(). An encrypted one is only started
// here, and encryptedMessageSent() completes it.
void ChatDlg::doSend()
{
    ChatEdit *edit = chatEdit();
    // The editor is disabled while an encrypted message is under way, so this also prevents a
    // second send before the first is settled.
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
    if (warnUnencrypted) {
        // Cleared before the question is asked, so it is asked once: after a No, the next attempt
        // goes out without it unless the warning has been raised again.
        warnUnencrypted = false;
        const int answer = QMessageBox::warning(this, tr("Warning"),
            tr("<p>Encryption was recently disabled by the remote contact.  Are you sure you want to send this "
               "message without encryption?</p>"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    XMPP::Message m(jid());
    m.setType(XMPP::Message::Chat);
    m.setTimeStamp(QDateTime::currentDateTime());
    if (isEncryptionEnabled()) {
        m.setWasEncrypted(true);
        m.setEncryptionProtocol(QStringLiteral("Legacy OpenPGP"));
    }
    if (sharing) {
        // Only a contact sent a file may fetch it from us through Jingle.
        AccountEnvironment *environment = account()->environment();
        if (FileSharingManager *shares = environment ? environment->fileSharingManager() : nullptr) {
            for (const XMPP::Reference &reference : std::as_const(pendingReferences))
                shares->recordSharedWith(reference.mediaSharing().file.hashes(), jid());
        }
        if (!pendingReferences.isEmpty())
            m.setReferences(pendingReferences);
        m.setBody(pendingReferenceText);
        m.setEncryptionRequired(pendingEncryptionRequired);
    } else {
        // The plain text is always set; the XHTML form is added only when the editor has one to
        // give.
        m.setBody(edit->toPlainText());
        const XMPP::HTMLElement html = edit->toXhtmlBody();
        if (!html.body().isNull())
            m.setHTML(html);
    }
    const QString id = account()->client()->newId();
    m.setId(id);
    if (!edit->correctionId.isEmpty())
        m.setReplaceId(edit->correctionId);
    // Each further correction names the first message, as other clients expect.
    edit->lastMessageId = edit->correctionId.isEmpty() ? id : edit->correctionId;
    edit->correctionId.clear();
    edit->updateCorrectionState();

    if (sessionSettings_->requestsReceipts())
        m.setMessageReceipt(XMPP::ReceiptRequest);
    lastSentMessage = m;
    edit->appendMessageHistory(m.body());

    if (sessionSettings_->sendsComposingEvents()) {
        if (conversation_ && conversation_->contactWantsEvents())
            m.addEvent(XMPP::ComposingEvent);
        m.setChatState(XMPP::StateActive);
    }
    setChatState(XMPP::StateActive);

    if (isEncryptionEnabled()) {
        // The draft must not change until the result is known, since success clears the editor and
        // failure leaves the text for another try.
        edit->setEnabled(false);
        pendingEncryptedId = encryptAndSend(lastSentMessage);
        // An id of -1 means nothing was started, so no result will come and the editor has to be
        // released here.
        if (pendingEncryptedId == -1) {
            edit->setEnabled(true);
        } else {
            encryptedSendOverdue = false;
            // One timer is made and then reused. start() on a running timer begins the interval
            // anew, so it always measures the latest encrypted send.
            if (!encryptedSendTimer) {
                encryptedSendTimer = new QTimer(this);
                encryptedSendTimer->setSingleShot(true);
                connect(encryptedSendTimer, &QTimer::timeout, this, [this] { encryptedSendOverdue = true; });
            }
            encryptedSendTimer->start(encryptedSendTimeout);
        }
    } else {
        emit aSend(lastSentMessage);
        finishSend();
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

// Lends doSend() the files through member fields, then resets them. These fields must be set only
// for the length of that call, or the next typed message would go out with the files in place of
// its own text.
void ChatDlg::sendSharedFiles(const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired)
{
    // The draft and a correction in progress belong to the next typed message, not to
    // the shared files.
    ChatEdit *edit = chatEdit();
    // These are checked here, although doSend() checks them too, because doSend() returns silently
    // and the user would not learn that the files stayed behind.
    if (!account()->loggedIn() || !edit->isEnabled()) {
        appendSystemMessage(tr("The shared files could not be sent: not connected."));
        return;
    }
    const QString draft = edit->toPlainText();
    const QString correcting = edit->correctionId;
    // With the id left in place, the shared files would go out as a correction of the message
    // being edited.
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
    // doSend() may run a message box with its own event loop. If the editor was exchanged
    // meanwhile, the old pointer must not be used.
    if (chatEdit() != edit)
        return;
    // A plain send has emptied the editor through finishSend(), so the draft is put back. If the
    // send was given up, the text is still there and is not set again.
    if (edit->toPlainText().isEmpty() && !draft.isEmpty())
        edit->setPlainText(draft);
    edit->correctionId = correcting;
    edit->updateCorrectionState();
}

// Records the sent message in the conversation and resets the editor and the typing state. It
// reads lastSentMessage, so that must still be the message that was just sent.
void ChatDlg::finishSend()
{
    historyReplay = false;
    if (conversation_)
        conversation_->addSent(lastSentMessage);
    ChatEdit *edit = chatEdit();
    // Clearing the editor changes its text. With the signal connected, that would count as typing
    // and start a new composing period.
    disconnect(edit, &QTextEdit::textChanged, this, &ChatDlg::setComposing);
    edit->clear();
    if (composingHooked)
        connect(edit, &QTextEdit::textChanged, this, &ChatDlg::setComposing, Qt::UniqueConnection);
    // composing(false) is not emitted: doSend() has already asked for the Active state. The next
    // key press finds no timer and so announces composing again.
    delete composingTimer;
    composingTimer = nullptr;
    isComposing = false;
}

void ChatDlg::encryptedMessageSent(int id, bool success, int code, const QString &text, const QString &diagnostics)
{
    Q_UNUSED(code)
    if (pendingEncryptedId == -1 || pendingEncryptedId != id)
        return;
    pendingEncryptedId = -1;
    if (encryptedSendTimer)
        encryptedSendTimer->stop();
    encryptedSendOverdue = false;
    if (success) {
        // On failure finishSend() is skipped, so the text stays in the editor, which is enabled
        // again in either case.
        finishSend();
    } else {
        showEncryptedSendError(text, diagnostics);
    }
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
    // The index must be valid in the conversation's timeline, and conversation_ must be set.
    // Neither is tested here.
    const ConversationMessage &entry = conversation_->timeline().at(index);
    // Decides whether the lines made by renderMessage() are marked as spooled, and with that their
    // order in the buffer and whether they notify the user.
    historyReplay = entry.fromHistory;
    renderMessage(entry.message, entry.local);
}

void ChatDlg::contactChatStateChanged(XMPP::ChatState state)
{
    if (state == XMPP::StateGone)
        appendSystemMessage(tr("%1 ended the conversation").arg(displayName));
    invalidateTab();
}

// Turns one message into up to four view entries, in this order: a change of encryption, the
// subject, the body and the links. Each goes through appendEntry(), so the same code serves live
// messages and history.
void ChatDlg::renderMessage(const XMPP::Message &message, bool local)
{
    const XMPP::Message m = message.displayMessage();
    if (trackBarPending) {
        trackBarPending = false;
        chatView()->moveTrackBar();
    }
    ChatViewEntry encryptionLine(ChatViewEntry::System);
    // Old messages are left out, so replaying the history neither prints encryption changes nor
    // alters the state that live messages are compared with.
    if (!historyReplay && TimelinePresenter::noteEncryption(m, lastWasEncrypted, chatView(), &encryptionLine)) {
        appendEntry(encryptionLine);
        if (!lastWasEncrypted && !local) {
            // For three seconds after the contact's message shows encryption gone, doSend() asks
            // before sending. This catches a reply typed in the belief that the chat is still
            // encrypted.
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
    entry.messageId = m.id();
    entry.flags.setFlag(ChatViewEntry::Local, local);
    entry.nick = local ? account()->nick() : displayName;
    entry.userId = local ? account()->jid().full() : jid().full();
    entry.time = m.timeStamp();
    entry.flags.setFlag(ChatViewEntry::Spooled, historyReplay);
    // Only our own messages can wait for a receipt. A request in a contact's message concerns us
    // and is not marked here.
    entry.flags.setFlag(ChatViewEntry::AwaitingReceipt, local && m.messageReceipt() == XMPP::ReceiptRequest);
    entry.replaceId = m.replaceId();
    appendEntry(entry);

    const QList<XMPP::Url> urls = m.urlList();
    if (!urls.isEmpty()) {
        // The map keeps one entry for each address, so of duplicates the last description wins,
        // and the links come out sorted by address.
        QMap<QString, QString> map;
        for (const XMPP::Url &url : urls)
            map.insert(url.url(), url.desc());
        // A message that is nothing but one bare link would show it twice. With a description, or
        // a second link, the list adds something and is shown.
        const bool onlyTheBody = urls.size() == 1 && urls.first().url() == m.body() && urls.first().desc().isEmpty();
        if (!onlyTheBody) {
            ChatViewEntry links = ChatViewEntry::urls(map);
            links.flags.setFlag(ChatViewEntry::Spooled, historyReplay);
            appendEntry(links);
        }
    }
    emit messageAppended(body, chatView()->contentWidget());
}

// While the history is being fetched the buffer exists and takes every entry, so a live message
// cannot appear above older ones. Without a buffer the entry is shown directly.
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
    // System and status lines and replayed history are displayed but raise no pending count, flash
    // or window.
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
                // If the window is active, its current tab is kept unless the settings allow
                // switching, so the user is not pulled out of another chat. In an inactive window
                // this tab is selected anyway.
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
    justReceived = true;
    QTimer::singleShot(1000, this, [this] { justReceived = false; });
}

// Moves our own chat state and tells the contact when needed, through the older message events,
// chat states or both. lastChatState holds the previous state and decides what may follow. It is
// also updated in some cases where nothing is sent.
void ChatDlg::setChatState(XMPP::ChatState state)
{
    const bool contactWantsEvents = conversation_ && conversation_->contactWantsEvents();
    const XMPP::ChatState contactChatState = contactChatStateValue();
    // The contact must have shown support first, by asking for events or by sending a chat state
    // of its own. Otherwise it would get notifications it may not understand.
    if (!sessionSettings_->sendsComposingEvents() || (!contactWantsEvents && contactChatState == XMPP::StateNone))
        return;
    // The window's JID carries the resource it talks to; the roster entry has none.
    const UserListItem *item = account()->firstContactMatching(jid());
    if (!item || !item->isAvailable()) {
        conversation_->setContactWantsEvents(false);
        // Back to None, so that the exchange starts afresh when the contact returns.
        lastChatState = XMPP::StateNone;
        return;
    }
    XMPP::ChatState s = state;
    // Hides from the contact that the user has left or closed the chat. Going from Active to Gone
    // then becomes Active to Paused, which the check below records without sending anything.
    if (!sessionSettings_->sendsInactivityEvents() && (state == XMPP::StateInactive || state == XMPP::StateGone))
        s = XMPP::StatePaused;

    if (lastChatState == XMPP::StateNone) {
        // An exchange cannot open with Paused or Inactive, as there is nothing to pause yet.
        // lastChatState stays None in that case.
        if (s != XMPP::StateActive && s != XMPP::StateComposing && s != XMPP::StateGone)
            return;
    } else {
        if (lastChatState == XMPP::StateGone && s == XMPP::StateInactive)
            return;
        // A repeated state is no news, and a pause directly after Active means that nothing had
        // been typed.
        if (s == lastChatState || (lastChatState == XMPP::StateActive && s == XMPP::StatePaused)) {
            lastChatState = s;
            return;
        }
    }

    // When notices are withheld nothing is sent, but the state is still recorded at the end, so
    // later transitions are judged correctly.
    if (!sessionSettings_->withholdsComposingEvents()) {
        XMPP::Message m(jid());
        bool carries = false;
        if (contactWantsEvents) {
            m.setEventId(conversation_->contactEventId());
            if (s == XMPP::StateComposing) {
                m.addEvent(XMPP::ComposingEvent);
                carries = true;
            } else if (lastChatState == XMPP::StateComposing) {
                // The older events know only composing and its cancellation, so leaving Composing
                // for any other state sends the cancellation.
                m.addEvent(XMPP::CancelEvent);
                carries = true;
            }
        }
        if (contactChatState != XMPP::StateNone) {
            // Composing and Inactive are not neighbours in the chat state protocol. A separate
            // Paused message goes first, so Composing to Inactive arrives as Paused, then
            // Inactive.
            if ((lastChatState == XMPP::StateComposing && s == XMPP::StateInactive)
                || (lastChatState == XMPP::StateInactive && s == XMPP::StateComposing)) {
                XMPP::Message paused(jid());
                paused.setType(XMPP::Message::Chat);
                paused.setChatState(XMPP::StatePaused);
                if (account()->isAvailable())
                    account()->dj_sendMessage(paused, false);
            }
            m.setChatState(s);
            carries = true;
        }
        // Stays false when, for example, a contact that knows only the older events would be told
        // about Active to Inactive. An empty message is not sent.
        if (carries) {
            m.setType(XMPP::Message::Chat);
            if (account()->isAvailable())
                account()->dj_sendMessage(m, false);
        }
    }
    // After Gone, only Active starts a new exchange. Other states leave Gone recorded.
    if (lastChatState != XMPP::StateGone || s == XMPP::StateActive)
        lastChatState = s;
}

void ChatDlg::updateIsComposing(bool on)
{
    setChatState(on ? XMPP::StateComposing : XMPP::StatePaused);
}

void ChatDlg::initComposing()
{
    composingHooked = true;
    // The unique connection makes repeated calls harmless: one text change still reaches
    // setComposing() once.
    connect(chatEdit(), &QTextEdit::textChanged, this, &ChatDlg::setComposing, Qt::UniqueConnection);
}

// The first change starts the timer and announces composing. Later ones only set the flag, so the
// signal is not repeated for each key.
void ChatDlg::setComposing()
{
    if (!composingTimer) {
        composingTimer = new QTimer(this);
        connect(composingTimer, &QTimer::timeout, this, &ChatDlg::checkComposing);
        composingTimer->start(composingInterval);
        emit composing(true);
    }
    isComposing = true;
}

// Each tick asks whether anything was typed since the one before. A tick that finds the flag set
// clears it, and the next one ends the period if it is still clear. The end is thus announced
// between one and two intervals after the last key.
void ChatDlg::checkComposing()
{
    if (!isComposing) {
        // This runs from the timer's own timeout signal, so the timer must not be deleted on the
        // spot.
        composingTimer->deleteLater();
        composingTimer = nullptr;
        emit composing(false);
    }
    isComposing = false;
}

void ChatDlg::setContactChatState(XMPP::ChatState state)
{
    if (conversation_)
        conversation_->setContactChatState(state);
}

// Goes out directly, past doSend() and finishSend(), so the draft, the correction in progress and
// lastSentMessage stay untouched. Retractions take the same path.
void ChatDlg::sendOutgoingReactions(const QString &messageId, const QSet<QString> &reactions)
{
    XMPP::Message m = presenter_->reactionMessage(messageId, reactions);
    emit aSend(m);
}

void ChatDlg::sendMessageRetraction(const QString &messageId)
{
    XMPP::Message m = presenter_->retractionMessage(messageId);
    emit aSend(m);
}

// Asks the store for the latest messages and holds back live ones until getHistory() or the
// timeout ends the wait.
void ChatDlg::startHistoryPreload()
{
    const int size = sessionSettings_->historyPreloadSize();
    EDB *store = historyStore();
    if (size < 1 || !store)
        return;
    // A room occupant's chat is kept under its full JID, and only by a store that keeps them apart.
    const bool occupant = account()->rooms()->isOccupant(jid());
    if (occupant && !(store->featureFlags() & EDB::OccupantContacts)) {
        historyReplay = true;
        return;
    }
    // Has to exist before the request is made, so that whatever arrives from then on is held back.
    if (!historyBuffer)
        historyBuffer = new QList<ChatViewEntry>;
    auto *handle = new EDBHandle(store);
    historyHandle = handle;
    connect(handle, &EDBHandle::finished, this, &ChatDlg::getHistory);
    // Messages still queued unread are logged already; they show when the user reads them.
    // Other queued events (a subscription notice) keep no newer line of the history out.
    int unread = 0;
    if (EventQueue *queue = account()->eventQueue()) {
        for (const auto &queued : queue->eventsFor(jid(), occupant))
            unread += queued.second->type() == KivEvent::Message ? 1 : 0;
    }
    const XMPP::Jid contact = occupant ? jid() : XMPP::Jid(jid().bare());
    // With 3 unread messages and a setting of 150, the newest 3 are skipped and 100 are requested,
    // the upper limit.
    handle->get(account()->id(), contact, QDateTime(), EDB::Backward, unread, qMin(size, 100));

    // A store that never answers must not hide the conversation for good.
    historyTimer = new QTimer(this);
    historyTimer->setSingleShot(true);
    connect(historyTimer, &QTimer::timeout, this, [this] {
        // Deleting the handle means a late answer can no longer arrive and put old messages below
        // the live ones just released.
        delete historyHandle.data();
        flushHistoryBuffer();
    });
    historyTimer->start(historyTimeout);
}

void ChatDlg::getHistory()
{
    auto *handle = qobject_cast<EDBHandle *>(sender());
    // Only the handle of the current request counts; an answer from any other would mix foreign
    // results into the buffer.
    if (!handle || handle != historyHandle)
        return;
    if (historyTimer)
        historyTimer->stop();
    historyReplay = true;
    const HistoryResult result = handle->result();
    // The request ran backward from the newest message, so the result is walked from its end to
    // add the oldest first.
    for (auto it = result.crbegin(); it != result.crend(); ++it) {
        const KivEvent::Ptr &event = (*it)->event;
        if (!event || event->type() != KivEvent::Message)
            continue;
        if (const XMPP::Message *message = HistoryEvent::messageOf(*event)) {
            if (conversation_)
                conversation_->addFromHistory(*message, HistoryEvent::originLocal(*event));
            renderMessage(*message, HistoryEvent::originLocal(*event));
        }
    }
    handle->deleteLater();
    // Follows the loop because the replayed entries are themselves collected in the buffer.
    flushHistoryBuffer();
}

// Ends the wait and shows what was collected, history first and then the live entries, each group
// in its order of arrival. If live L1 came before the history lines H1 and H2, the view gets H1,
// H2, L1. Without a buffer it does nothing, so a second call is harmless.
void ChatDlg::flushHistoryBuffer()
{
    if (!historyBuffer)
        return;
    QList<ChatViewEntry> *buffer = historyBuffer;
    // Cleared before anything is shown, so an entry appended meanwhile goes straight to the view
    // and does not change the list being walked.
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
