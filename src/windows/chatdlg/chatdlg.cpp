/*
 * Runs a chat window for one contact, between the message view, the editor and a Conversation that
 * outlives the window. The constructor attaches to the Conversation and connects its signals;
 * buildUi then creates the widgets and actions and hooks them up. Contact changes come in through
 * updateContact, which caches name, status and priority. The caption and tab state are worked out
 * from that name, the unread count and the chat state kept in the Conversation. Activating, hiding
 * and closing the window report the user's own chat state.
 */
#include "chatdlg.h"

#include "capsmanager.h"
#include "chatedit.h"
#include "chatsessionsettings.h"
#include "chatstatesender.h"
#include "chatview.h"
#include "chatwindowsettings.h"
#include "client.h"
#include "conversation.h"
#include "conversations.h"
#include "filesharingdeviceopener.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "rooms.h"
#include "sendbuttontemplates.h"
#include "shortcutmanager.h"
#include "tabdlg.h"
#include "texticonhandler.h"
#include "timelinepresenter.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// Falls back to the global options if there is no account or the account has no contact list.
OptionsTree *optionsOf(KivAccount *account)
{
    KivContactList *contactList = account ? account->contactList() : nullptr;
    return contactList ? contactList->options() : KivOptions::instance();
}

// Capabilities are those of one resource: for a window on the bare JID, those of the
// resource it talks to first.
bool announcesChatStates(KivAccount *account, const XMPP::Jid &jid)
{
    if (!account->client())
        return false;
    XMPP::Jid target = jid;
    // "a@b" whose first resource is "phone" is looked up as "a@b/phone". Without a roster item or
    // a resource the answer is false.
    if (target.resource().isEmpty()) {
        const UserListItem *item = account->firstContactMatching(jid);
        if (!item)
            return false;
        const ContactResourceList &resources = item->userResourceList();
        const auto best = resources.priority();
        if (best == resources.cend())
            return false;
        target = jid.withResource(best->name());
    }
    return account->client()->capsManager()->features(target).canChatState();
}

} // namespace

// Gives two lines, the second depending on whether the quick-command shortcut is set. With several
// keys assigned, the first one is named.
QStringList deprecationNotice(const QString &deprecatedCommand, const QString &miniCommand)
{
    QStringList lines;
    lines << ChatDlg::tr("Warning: %1 is deprecated and will be removed in the future").arg(deprecatedCommand);
    const QList<QKeySequence> keys = ShortcutManager::instance()->shortcuts(QStringLiteral("chat.quick-command"));
    if (!keys.isEmpty()) {
        // Both values go into one arg() call, so a percent sequence inside the key name is not
        // replaced in a second pass.
        lines << ChatDlg::tr("Please instead press %1 and enter '%2'.")
                     .arg(keys.first().toString(QKeySequence::PortableText), miniCommand);
    } else {
        lines << ChatDlg::tr("Please set a shortcut for 'Change to quick command mode', use that shortcut and enter "
                             "'%1'.")
                     .arg(miniCommand);
    }
    return lines;
}

ChatDlg::ChatDlg(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager)
    : TabbableWidget(jid, account, tabManager, &SendButtonTemplates::create)
    , windowSettings_(new ChatWindowSettings(optionsOf(account), this))
    , sessionSettings_(new ChatSessionSettings(optionsOf(account), this))
{
    setObjectName(QStringLiteral("ChatDlg"));
    presenter_ = new TimelinePresenter(this, XMPP::Message::Chat);
    connect(presenter_, &TimelinePresenter::filesShared, this, &ChatDlg::sendSharedFiles);
    // The lambdas are evaluated when the presenter calls them, so it sees the current listeners
    // and the current editor, not those of this moment.
    presenter_->watchSharing(
        QMetaMethod::fromSignal(&ChatDlg::fileSharingRequested),
        [this] { return isSignalConnected(QMetaMethod::fromSignal(&ChatDlg::fileSharingRequested)); },
        [this] { return chatEdit(); });

    // The history preload starts first thing in buildUi.
    historyReplay = false;

    UserListItem *item = account->firstContactMatching(jid);
    // Counts the available resources, for the choice of autoSelectContact below.
    int onlineResources = 0;
    if (item) {
        for (const XMPP::Resource &resource : item->userResourceList())
            onlineResources += resource.status().isAvailable() ? 1 : 0;
    }
    // Holds only in "auto" mode. A JID without a roster item qualifies. A non-private item
    // qualifies with a bare JID, or with a full one while at most one resource is online:
    // "a@b/phone" does with one online, but not with two.
    autoSelectContact = sessionSettings_->jidMode() == QLatin1String("auto")
        && (!item || (!item->isPrivate() && (jid.resource().isEmpty() || onlineResources <= 1)));

    // The conversation outlives its windows; a new one knows nothing yet of the peer's client.
    // A window that keeps the resource it was opened for has a conversation of its own
    // beside the bare JID's.
    conversation_ = account->conversations()->openForWindow(jid, !autoSelectContact);
    // Both calls come before the connections below, so a conversation kept from an earlier window
    // is brought up to date without signalling back into this half-built one.
    conversation_->setJid(jid);
    // The contact starts as active if the option asks for composing events from the start and its
    // client announces chat states. The capability lookup is skipped when the option is off.
    conversation_->resetContactState(
        sessionSettings_->sendsComposingEventsAtStart() && announcesChatStates(account, jid) ? XMPP::StateActive
                                                                                             : XMPP::StateNone);
    conversation_->setView(this);
    // This window is the receiver of these connections, so they end with it although the
    // conversation lives on.
    connect(conversation_, &Conversation::messageAdded, this, &ChatDlg::showConversationMessage);
    connect(conversation_, &Conversation::sendFinished, this, &ChatDlg::sendSettled);
    connect(conversation_, &Conversation::encryptionChanged, this, &ChatDlg::showEncryptionChange);
    // A store that never answered must not hide the conversation for good.
    connect(conversation_, &Conversation::historyLoaded, this, [this](bool answered) {
        if (answered)
            getHistory();
        else
            flushHistoryBuffer();
    });
    connect(conversation_->chatStates(), &ChatStateSender::composingChanged, this, &ChatDlg::composing);
    connect(conversation_, &Conversation::chatStateChanged, this, &ChatDlg::contactChatStateChanged);
    connect(conversation_, &Conversation::receiptReceived, this,
        [this](const QString &messageId) { chatView()->markDelivered(messageId); });
    connect(conversation_, &Conversation::messageSentAgain, this, [this](int index) {
        const QString messageId = conversation_->timeline().at(index).message.id();
        appendEntry(ChatViewEntry::sentAgain(messageId, this->account()->jid().full()));
    });
    connect(conversation_, &Conversation::reactionsReceived, this, [this](const XMPP::Reactions &reactions) {
        chatView()->displayEntry(ChatViewEntry::reactions(QString(), reactions, reactions.reactions));
    });
    connect(conversation_, &Conversation::messageRetracted, this,
        [this](const QString &messageId) { chatView()->displayEntry(ChatViewEntry::retraction(messageId)); });
    // setJid passes the JID on to the conversation again. The circle ends there because setJid
    // returns when the JID is already the current one.
    connect(conversation_, &Conversation::jidChanged, this, [this](const XMPP::Jid &locked) { setJid(locked); });

    updateRealJid();
    // The account finds its open chats here; the window leaves when it is destroyed.
    account->trackDialog(this, jid);
}

// The conversation outlives this window and has to let go of its view pointer here.
ChatDlg::~ChatDlg()
{
    if (conversation_)
        conversation_->clearView(this);
    delete historyBuffer;
    historyBuffer = nullptr;
}

// Has to follow each change of the JID; the constructor and setJid both call it.
void ChatDlg::updateRealJid()
{
    realJid_ = account()->realJid(jid());
}

// A chat counts as private when the bare part of its JID is a joined room: "room@host/anna" does
// while "room@host" is joined.
bool ChatDlg::isPrivateChat() const
{
    return account()->joinedRooms().contains(jid().bare());
}

// The order matters: the widgets must exist before they are configured, and the actions before
// applyShortcuts dereferences them.
void ChatDlg::buildUi()
{
    startHistoryPreload();
    createWidgets();
    createActions();
    applyShortcuts();

    // chatEditCreated installs the same filter. Qt keeps one entry per filter object, so a key is
    // not handled twice.
    chatEdit()->installEventFilter(this);
    chatView()->setOwnerDialog(this);
    chatView()->setSessionInfo(false, isPrivateChat(), jid(), jid().full());
    chatView()->setOwnNick(account()->nick());
    chatView()->setAccount(account());
    chatView()->setMediaOpener(account()->mediaOpener());
    chatView()->init();
    connect(chatView(), &ChatView::outgoingReactions, this, &ChatDlg::sendOutgoingReactions);
    connect(chatView(), &ChatView::outgoingMessageRetraction, this, &ChatDlg::sendMessageRetraction);
    connect(chatView(), &ChatView::editMessageRequested, this, [this](const QString &id, const QString &text) {
        if (ChatEdit *edit = chatEdit())
            edit->startCorrection(id, text);
    });
    // The view tells the sender by the nick it showed: the own one or the contact's.
    connect(chatView(), &ChatView::forwardMessageRequested, this,
        [this](const QString &id, const QString &nick, const QString &text) {
            const XMPP::Jid from = nick == account()->nick() ? XMPP::Jid(account()->jid().bare()) : jid();
            account()->actionForwardMessage(id, from, text);
        });

    // Runs from the event loop after buildUi has returned. With this window as context, the call
    // is dropped if the window is destroyed first.
    QTimer::singleShot(10, this, &ChatDlg::initComposing);

    setAcceptDrops(true);
    // Counts as a presence, so it may add a status line to the chat. The repeat inside
    // applyAppearance passes false and adds none.
    updateContact(jid(), true);
    applyAppearance();
    updatePgp();

    connect(account(), &KivAccount::pgpKeyChanged, this, &ChatDlg::updatePgp);
    // What the contact's client can do (calls, files, chat states) is learnt after its presence.
    if (account()->client())
        connect(account()->client()->capsManager(), &XMPP::CapsManager::capsChanged, this, &ChatDlg::capsChanged);

    // A click in the view leaves the keyboard focus in the editor.
    chatView()->setFocusPolicy(Qt::NoFocus);
    chatEdit()->setFocus();
}

// Creates the actions without keys; applyShortcuts assigns those. Each is added to the window
// because a shortcut works only for an action that belongs to a widget.
void ChatDlg::createActions()
{
    actSend = new QAction(this);
    // Limits the send key to a focus inside this chat. Several chats can share one top-level
    // window as tabs, and a window-wide shortcut would be ambiguous among them.
    actSend->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actSend);
    connect(actSend, &QAction::triggered, this, &ChatDlg::doSend);

    actClose = new QAction(this);
    addAction(actClose);
    connect(actClose, &QAction::triggered, this, &QWidget::close);

    actHide = new QAction(this);
    addAction(actHide);
    connect(actHide, &QAction::triggered, this, &TabbableWidget::hideTab);

    actScrollUp = new QAction(this);
    addAction(actScrollUp);
    connect(actScrollUp, &QAction::triggered, this, [this] { chatView()->scrollUp(); });

    actScrollDown = new QAction(this);
    addAction(actScrollDown);
    connect(actScrollDown, &QAction::triggered, this, [this] { chatView()->scrollDown(); });
}

// Reads the keys afresh, so it can be repeated when the options or the tabbing change.
void ChatDlg::applyShortcuts()
{
    ShortcutManager *shortcuts = ShortcutManager::instance();
    actSend->setShortcuts(shortcuts->shortcuts(QStringLiteral("chat.send")));
    actScrollUp->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.scroll-up")));
    actScrollDown->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.scroll-down")));
    actHide->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.hide")));
    // A tabbed chat has no close key of its own. ensureTabbedCorrectly calls this again, so the
    // key follows a move into or out of a tab window.
    if (isTabbed())
        actClose->setShortcuts(QList<QKeySequence>());
    else
        actClose->setShortcuts(shortcuts->shortcuts(QStringLiteral("common.close")));
}

void ChatDlg::applyAppearance()
{
    QFont font;
    font.fromString(windowSettings_->font());
    chatView()->setFont(font);
    chatEdit()->setFont(font);
    // Overwrites the cached status so that the updateContact call below sees a change and refills
    // status, text and priority.
    status = -2;
    updateContact(jid(), false);
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/start-chat")).icon());
    // The floor keeps the window visible: an option of 5 gives 0.1, while 85 gives 0.85.
    const int opacity = qMax(10, windowSettings_->opacity());
    setWindowOpacity(opacity / 100.0);
}

void ChatDlg::optionsUpdate()
{
    applyAppearance();
    applyShortcuts();
    // A hidden window outside the tabs is discarded here. deleteLater lets the current call finish
    // first.
    if (!isTabbed() && isHidden())
        deleteLater();
}

// Wires up a new editor. Unique connections allow a second run for the same editor without the
// slots firing twice.
void ChatDlg::chatEditCreated()
{
    ChatEdit *edit = chatEdit();
    edit->setDialog(this);
    edit->installEventFilter(this);
    if (composingHooked)
        connect(edit, &QTextEdit::textChanged, this, &ChatDlg::setComposing, Qt::UniqueConnection);
    connect(edit, &ChatEdit::fileSharingRequested, this, &ChatDlg::fileSharingRequested, Qt::UniqueConnection);
    presenter_->updateRecordingAvailability();
}

// Lets the presenter follow whether somebody listens for shared files. The check covers
// connections made while there is no presenter.
void ChatDlg::connectNotify(const QMetaMethod &signal)
{
    TabbableWidget::connectNotify(signal);
    if (presenter_)
        presenter_->signalConnectionChanged(signal, true);
}

void ChatDlg::disconnectNotify(const QMetaMethod &signal)
{
    TabbableWidget::disconnectNotify(signal);
    if (presenter_)
        presenter_->signalConnectionChanged(signal, false);
}

// Empty in this class. updateContact calls it with the matching items, the status type and the
// cause of the update, before it settles which JID it works with.
void ChatDlg::contactUpdated(const QList<UserListItem *> &, int, bool) { }

void ChatDlg::showContactStatus(UserListItem *, int, const QString &) { }

void ChatDlg::updatePgp() { }

void ChatDlg::setPgpEnabled(bool) { }

void ChatDlg::doInfo()
{
    emit aInfo(jid());
}

void ChatDlg::doHistory()
{
    emit aHistory(jid());
}

void ChatDlg::doVoice()
{
    emit aVoice(jid());
}

void ChatDlg::doFile()
{
    emit aFile(jid());
}

void ChatDlg::doClear()
{
    chatView()->clear();
}

// The false leaves the resource out of the comparison, so news about another resource of the
// contact counts too.
void ChatDlg::capsChanged(const XMPP::Jid &changed)
{
    if (changed.compare(jid(), false))
        contactFeaturesChanged();
}

// The contact's own avatar also refreshes the window through the overload without arguments; the
// user's avatar concerns just the view.
void ChatDlg::updateAvatar(const XMPP::Jid &changed)
{
    if (changed.compare(jid(), false)) {
        updateAvatar();
        chatView()->updateAvatar(changed, ChatView::RemoteParty);
    } else if (changed.compare(account()->jid(), false)) {
        chatView()->updateAvatar(changed, ChatView::LocalParty);
    }
}

// Ignored unless this chat is the active tab, so one chosen emoticon does not land in several
// editors.
void ChatDlg::addEmoticon(const QString &text)
{
    if (isActiveTab())
        insertEmoticonText(chatEdit(), text);
}

// Replaces the text through the cursor, which keeps the undo history that setPlainText would
// clear. The document's signals are blocked meanwhile, so the new text does not reach setComposing
// as if the user had typed it.
void ChatDlg::setInputText(const QString &text)
{
    ChatEdit *edit = chatEdit();
    edit->selectAll();
    {
        const QSignalBlocker blocker(edit->document());
        edit->textCursor().insertText(text);
    }
    edit->moveCursor(QTextCursor::End);
}

// Collects the status of one resource from the first item. A bare JID or bestResource takes the
// priority resource of an available contact. Otherwise the named resource is looked up, so
// "a@b/desktop" does not report the phone's status. An empty list returns the defaults, with a
// null item.
ChatDlg::ResourceStatus ChatDlg::resourceStatus(
    const XMPP::Jid &forJid, const QList<UserListItem *> &items, bool bestResource) const
{
    ResourceStatus rs;
    if (items.isEmpty())
        return rs;
    rs.item = items.first();
    const ContactResourceList &resources = rs.item->userResourceList();
    ContactResourceList::const_iterator resource = resources.end();
    if (forJid.resource().isEmpty() || bestResource) {
        if (rs.item->isAvailable())
            resource = rs.item->priorityResource();
    } else {
        resource = resources.find(forJid.resource());
    }
    if (resource != resources.end()) {
        rs.statusType = resource->status().type();
        rs.statusText = resource->status().status();
        rs.priority = resource->status().priority();
        rs.signerKeyId = resource->publicKeyID();
    }
    if (rs.statusType == 0) {
        // Offline: what the contact said when it left.
        rs.statusText = rs.item->lastUnavailableStatus().status();
        rs.priority = 0;
    }
    return rs;
}

// Refreshes everything derived from the contact: cached status, name, caption, features and chat
// state. fromPresence tells a real presence from a mere redraw, and only the former may write a
// status line into the chat.
void ChatDlg::updateContact(const XMPP::Jid &changed, bool fromPresence)
{
    // The room itself and its other occupants are not the one this chat is with.
    const bool fromRoom = account()->joinedRooms().contains(changed.bare());
    if (fromRoom && (changed.resource().isEmpty() || changed.resource() == QLatin1String("Muc")))
        return;
    // In a chat with "room@host/anna", an update for "room@host/bob" ends here. The comparison
    // further down ignores resources and would let it through.
    if (account()->rooms()->isOccupant(changed) && !changed.compare(jid(), true))
        return;
    if (!changed.compare(jid(), false))
        return;
    const QList<UserListItem *> items = account()->contactsMatching(changed);
    if (items.isEmpty()) {
        qWarning("Trying to update not existing contact");
        // Done once: after the first pass the name is no longer empty, and later updates return
        // without touching the tab.
        if (displayName.isEmpty()) {
            // Someone outside the roster whose presence we don't see: named by the address.
            displayName = jid().full();
            displayNameChanged();
            invalidateTab();
        }
        return;
    }
    // Remembered because the JID may be switched during contactUpdated. The status is then read
    // again, since it belonged to the former resource.
    const XMPP::Jid before = jid();
    ResourceStatus rs = resourceStatus(jid(), items, false);
    contactUpdated(items, rs.statusType, fromPresence);
    const bool jidChanged = !before.compare(jid(), true);
    if (jidChanged)
        rs = resourceStatus(jid(), items, false);
    // A contact that is offline cannot be composing, so its chat state is dropped.
    if (rs.statusType == 0 && conversation_)
        conversation_->setContactChatState(XMPP::StateNone);

    // A new priority counts only if the option shows it: going from 5 to 10 with the same type and
    // text is no change otherwise. A switched JID always counts.
    bool changedStatus = jidChanged || rs.statusType != status || rs.statusText != statusText
        || (sessionSettings_->showsStatusPriority() && rs.priority != priority);
    if (changedStatus) {
        status = rs.statusType;
        statusText = rs.statusText;
        priority = rs.priority;
    }
    showContactStatus(rs.item, rs.statusType, rs.statusText);
    if (rs.item) {
        displayName = rs.item->name().isEmpty() ? rs.item->jid().full() : rs.item->name();
        displayNameChanged();
        invalidateTab();
        keyId = rs.signerKeyId;
        updatePgp();
        // Uses the values cached just above, so the line shows the new status under the refreshed
        // name.
        if (sessionSettings_->showsStatusChanges() && fromPresence && changedStatus)
            appendEntry(ChatViewEntry::statusChange(displayName, status, statusText, priority));
    }
    contactFeaturesChanged();
    // Read again because the offline case above may have reset it. A composing or inactive state
    // also proves that conversation_ is set, as contactChatStateValue gives StateNone without one.
    const XMPP::ChatState contactChatState = contactChatStateValue();
    if (changedStatus && (contactChatState == XMPP::StateComposing || contactChatState == XMPP::StateInactive))
        conversation_->setContactChatState(XMPP::StatePaused);
}

// Tells whether this window can show a message right away; one that is hidden outside the tabs
// cannot, and alert is then left untouched. alert may be null. A carbon of the user's own message
// sets it to false. Otherwise it is true for an inactive tab if the option asks for it, or
// whenever the tab window itself is hidden.
bool ChatDlg::takesLiveMessage(bool sentCarbon, bool *alert)
{
    const bool tabbed = isTabbed();
    if (!tabbed && isHidden())
        return false;
    if (alert) {
        TabDlg *tabs = tabbed ? managingTabWindow() : nullptr;
        *alert = !sentCarbon
            && ((sessionSettings_->alertsForAlreadyOpenChats() && !isActiveTab()) || (tabs && tabs->isHidden()));
    }
    return true;
}

XMPP::ChatState ChatDlg::contactChatStateValue() const
{
    return conversation_ ? conversation_->contactChatState() : XMPP::StateNone;
}

XMPP::ChatState ChatDlg::lastChatStateValue() const
{
    return conversation_ ? conversation_->chatStates()->lastChatState() : XMPP::StateNone;
}

void ChatDlg::setComposingInterval(int msecs)
{
    if (conversation_)
        conversation_->chatStates()->setComposingInterval(msecs);
}

void ChatDlg::setHistoryTimeout(int msecs)
{
    if (conversation_)
        conversation_->setHistoryTimeout(msecs);
}

void ChatDlg::setEncryptedSendTimeout(int msecs)
{
    if (conversation_)
        conversation_->setEncryptedSendTimeout(msecs);
}

// Three unread messages from a composing "Anna" give "* [3] Anna (Composing ...)", a single one
// gives "* Anna" with the same ending. The number is left out for one.
QString ChatDlg::desiredCaption() const
{
    QString caption;
    if (pendingCount > 0) {
        caption += QStringLiteral("* ");
        if (pendingCount > 1)
            caption += QStringLiteral("[%1] ").arg(pendingCount);
    }
    caption += displayName;
    const XMPP::ChatState contactChatState = contactChatStateValue();
    if (contactChatState == XMPP::StateComposing)
        caption = tr("%1 (Composing ...)").arg(caption);
    else if (contactChatState == XMPP::StateInactive || contactChatState == XMPP::StateGone)
        caption = tr("%1 (Inactive)").arg(caption);
    return caption;
}

// Returns one state, so unread messages hide composing and inactivity here, while the caption can
// show both.
TabbableWidget::State ChatDlg::state() const
{
    if (pendingCount > 0)
        return StateUnread;
    const XMPP::ChatState contactChatState = contactChatStateValue();
    if (contactChatState == XMPP::StateComposing)
        return StateComposing;
    if (contactChatState == XMPP::StateInactive || contactChatState == XMPP::StateGone)
        return StateInactive;
    return StateNone;
}

// A closeConfirmation callback, if set, replaces the dialog and its answer is final. In the dialog
// only the Close button confirms; dismissing it in another way keeps the window.
bool ChatDlg::confirmClose()
{
    if (closeConfirmation)
        return closeConfirmation();
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
        tr("A new chat message was just received.\nDo you still want to close the window?"), QMessageBox::Cancel, this);
    QPushButton *closeButton = box.addButton(tr("Close"), QMessageBox::AcceptRole);
    box.exec();
    return box.clickedButton() == closeButton;
}

// More than a question: when it returns true it has already prepared the window for closing. Both
// refusals come first, so a false leaves attributes, chat state and unread count as they were.
bool ChatDlg::readyToHide()
{
    // An encrypted send keeps the window open, but not past its time-out: a result that
    // never comes must not trap the user.
    if (!chatEdit()->isEnabled() && conversation_ && !conversation_->sendOverdue(pendingSend))
        return false;
    if (justReceived && !confirmClose())
        return false;
    // Cleared after the user agreed, so the same message does not ask again.
    justReceived = false;
    // Set only once closing is agreed; from here on a close destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
    if (conversation_)
        conversation_->chatStates()->stopTyping();
    setChatState(XMPP::StateGone);
    // As in updateContact, one of these two states implies a conversation, hence no null check.
    const XMPP::ChatState contactChatState = contactChatStateValue();
    if (contactChatState == XMPP::StateComposing || contactChatState == XMPP::StateInactive)
        conversation_->setContactChatState(XMPP::StatePaused);
    markSeen();
    return true;
}

// The unread part runs only if something was pending, so messagesRead is not emitted for nothing.
// Flashing stops and the editor gets the focus either way.
void ChatDlg::markSeen()
{
    if (pendingCount > 0) {
        // Reset before the signal, so a slot that asks for state() or the caption already finds
        // the messages read.
        pendingCount = 0;
        emit messagesRead(jid());
        if (conversation_)
            conversation_->markRead();
        invalidateTab();
    }
    doFlash(false);
    chatEdit()->setFocus();
}

void ChatDlg::closeEvent(QCloseEvent *event)
{
    if (readyToHide())
        event->accept();
    else
        event->ignore();
}

// Counterpart of deactivated(): the two switch the user's own chat state between active and
// inactive and keep trackBarPending opposite to it.
void ChatDlg::activated()
{
    TabbableWidget::activated();
    markSeen();
    trackBarPending = false;
    setChatState(XMPP::StateActive);
}

void ChatDlg::deactivated()
{
    TabbableWidget::deactivated();
    trackBarPending = true;
    setChatState(XMPP::StateInactive);
}

void ChatDlg::hideEvent(QHideEvent *event)
{
    // Only a minimised window turns inactive here. Typing is stopped first, so that the inactive
    // state is the last one set.
    if (isMinimized()) {
        if (conversation_)
            conversation_->chatStates()->stopTyping();
        setChatState(XMPP::StateInactive);
    }
    TabbableWidget::hideEvent(event);
}

void ChatDlg::ensureTabbedCorrectly()
{
    TabbableWidget::ensureTabbedCorrectly();
    // The close key depends on the tabbing that the base class has just settled.
    applyShortcuts();
    const ResourceStatus rs = resourceStatus(jid(), account()->contactsMatching(jid()), false);
    // Without an icon for this status the tab keeps the one it has.
    if (const KivIcon *icon = KivIconset::instance()->statusIcon(jid(), rs.statusType))
        setTabIcon(icon->icon());
    // Chosen for an untabbed window that has no geometry path yet, so a path already set is kept.
    if (!isTabbed() && advancedWidget() && advancedWidget()->geometryOptionPath().isEmpty())
        setGeometryOptionPath(QStringLiteral("options.ui.chat.size"));
}

// Moves the window to another JID. The base class goes first because the calls after it read
// jid(). The account then tracks the window under the new address, and the contact data is
// reloaded without a status line.
void ChatDlg::setJid(const XMPP::Jid &newJid)
{
    if (newJid.compare(jid(), true))
        return;
    TabbableWidget::setJid(newJid);
    if (conversation_)
        conversation_->setJid(jid());
    account()->trackDialog(this, jid());
    updateRealJid();
    updateContact(jid(), false);
}

bool ChatDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Keys typed in the editor go to the window's own handler first. Qt creates key events as
    // accepted, so keyPressEvent has to ignore a key for the editor to receive it.
    if (event->type() == QEvent::KeyPress && watched == chatEdit()) {
        auto *key = static_cast<QKeyEvent *>(event);
        keyPressEvent(key);
        if (key->isAccepted())
            return true;
    }
    // Gives the view a chance to take the copy shortcut while the focus is in the editor; if it
    // does, the event stops here.
    if (event->type() == QEvent::ShortcutOverride && watched == chatEdit()
        && chatView()->handleCopyShortcut(watched, static_cast<QKeyEvent *>(event), chatEdit()))
        return true;
    return TabbableWidget::eventFilter(watched, event);
}

// One local file among the URLs is enough to accept the drag. Without one, or while logged out,
// the event is not accepted.
void ChatDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (!account()->loggedIn())
        return;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void ChatDlg::dropEvent(QDropEvent *event)
{
    // Asked again because the account may have gone offline between the entering of the drag and
    // the drop.
    if (!account()->loggedIn())
        return;
    event->acceptProposedAction();
    shareMimeData(event->mimeData());
}
