#pragma once

#include "chatviewentry.h"
#include "conversation.h"
#include "conversationview.h"
#include "message.h"
#include "tabbablewidget.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

class ChatEdit;
class ChatSessionSettings;
class ChatView;
class ChatWindowSettings;
class KivAccount;
class QDomElement;
class TabManager;
class TimelinePresenter;
class UserListItem;

// The text of a command the chat windows no longer take, and how to reach it instead.
QStringList deprecationNotice(const QString &deprecatedCommand, const QString &miniCommand);

// The base of one-to-one chat windows: set-up, actions and shortcuts, caption and tab
// state, the contact's resource and status, closing rules, the editor and the rendering
// of what is sent and received. The layout belongs to the subclass. The window shows the
// account's conversation with its contact and follows its signals; the conversation
// sends, loads the history shown on opening and keeps the chat states.
class ChatDlg : public TabbableWidget, public ConversationView {
    Q_OBJECT

public:
    ChatDlg(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager);
    ~ChatDlg() override;

    struct ResourceStatus {
        UserListItem *item = nullptr;
        int statusType = 0;
        QString statusText;
        int priority = 0;
        QString signerKeyId;
    };

    virtual void buildUi();
    void appendEntry(const ChatViewEntry &entry);
    void setInputText(const QString &text);
    XMPP::Jid realJid() const { return realJid_; }
    void updateRealJid();
    // A chat with one occupant of a room the account is in.
    bool isPrivateChat() const;
    // The window picks its contact's resource by itself ("auto" in the JID box).
    bool followsContactResource() const { return autoSelectContact; }

    const QString &getDisplayName() const override { return displayName; }
    bool readyToHide() override;
    State state() const override;
    int unreadMessageCount() const override { return pendingCount; }
    QString desiredCaption() const override;
    void ensureTabbedCorrectly() override;
    void setJid(const XMPP::Jid &jid) override;

    XMPP::ChatState contactChatStateValue() const;
    // The conversation this window shows, owned by the account.
    Conversation *conversation() const { return conversation_; }
    bool takesLiveMessage(bool sentCarbon, bool *alert) override;
    XMPP::ChatState lastChatStateValue() const;
    const XMPP::Message &lastSent() const { return lastSentMessage; }
    bool historyBufferPending() const { return historyBuffer != nullptr; }

    // Time-outs that tests shorten, kept by the conversation: the composing check, the wait
    // for the history store, and how long an encrypted send may keep the window from
    // closing.
    void setComposingInterval(int msecs);
    void setHistoryTimeout(int msecs);
    void setEncryptedSendTimeout(int msecs);
    // Closing within a second of a message asks first; tests answer instead of a box.
    void setCloseConfirmation(std::function<bool()> confirm) { closeConfirmation = std::move(confirm); }

signals:
    void aInfo(const XMPP::Jid &jid);
    void aHistory(const XMPP::Jid &jid);
    void aVoice(const XMPP::Jid &jid);
    void messagesRead(const XMPP::Jid &jid);
    void aSend(XMPP::Message &message);
    void aFile(const XMPP::Jid &jid);
    void messageAppended(const QString &body, QWidget *view);
    void composing(bool on);
    // Data the editor gives to share as files: an audio note recorded in it (the audio
    // bytes under their media type, the amplitude bytes under
    // "application/x-kiv-amplitudes"). Valid only during the emission. Until something
    // takes it, the editor's record button stays disabled.
    void fileSharingRequested(const QMimeData *data);

public slots:
    void deactivated() override;
    void activated() override;
    virtual void optionsUpdate();
    void updateContact(const XMPP::Jid &jid, bool fromPresence);
    void incomingMessage(const XMPP::Message &message);
    virtual void updateAvatar() = 0;
    void updateAvatar(const XMPP::Jid &jid);
    virtual void doInfo();
    virtual void doHistory();
    virtual void doClear();
    virtual void doSend();
    virtual void doVoice();
    virtual void doFile();
    // Hands dropped, pasted or recorded data to the share dialog; what it publishes is sent
    // to the peer as one message.
    void shareMimeData(const QMimeData *data);
    // Asks for files to share the same way.
    void shareFiles();
    virtual void updatePgp();
    virtual void setPgpEnabled(bool enabled);
    void encryptedMessageSent(
        int id, bool success, int code, const QString &text, const QString &diagnostics = QString());
    void setChatState(XMPP::ChatState state);
    void updateIsComposing(bool composing);
    void setContactChatState(XMPP::ChatState state);
    void logSelectionChanged() { }
    void capsChanged(const XMPP::Jid &jid);
    void addEmoticon(const QString &text);
    void initComposing();
    void setComposing();
    void getHistory();
    void sendOutgoingReactions(const QString &messageId, const QSet<QString> &reactions);
    void sendMessageRetraction(const QString &messageId);
    void checkComposing();

protected:
    virtual void appendSystemMessage(const QString &text) = 0;
    virtual void applyShortcuts();
    virtual void contactFeaturesChanged() { }
    virtual void applyAppearance();
    virtual void chatEditCreated();
    virtual void createWidgets() = 0;
    virtual void contactUpdated(const QList<UserListItem *> &items, int statusType, bool fromPresence);
    virtual void showContactStatus(UserListItem *item, int statusType, const QString &statusText);
    virtual bool isEncryptionEnabled() const { return false; }
    virtual void displayNameChanged() { }
    virtual ChatView *chatView() const = 0;
    virtual ChatEdit *chatEdit() const = 0;
    // Where the plug-ins may change a message's body and XHTML body before it shows;
    // the chat dialog base knows no plug-ins.
    virtual void beforeShowMessage(QString &body, QDomElement &html, bool local)
    {
        Q_UNUSED(body)
        Q_UNUSED(html)
        Q_UNUSED(local)
    }

    ResourceStatus resourceStatus(const XMPP::Jid &jid, const QList<UserListItem *> &items, bool bestResource) const;
    // A message of the conversation, locked as it went or came.
    void renderMessage(const ConversationMessage &item);
    void showEntry(const ChatViewEntry &entry);
    void finishSend();
    void createActions();
    // What the window does alike with the room window: tool bar, templates, sharing.
    TimelinePresenter *presenter() const { return presenter_; }
    const ChatWindowSettings *windowSettings() const { return windowSettings_; }
    ChatWindowSettings *windowSettings() { return windowSettings_; }
    const ChatSessionSettings *sessionSettings() const { return sessionSettings_; }
    void startHistoryPreload();
    void flushHistoryBuffer();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

    bool autoSelectContact = false;
    bool composingHooked = false;
    QString displayName;
    int status = -1;
    int priority = 0;
    QString statusText;
    QAction *actSend = nullptr;
    QAction *actScrollUp = nullptr;
    QAction *actScrollDown = nullptr;
    QAction *actClose = nullptr;
    QAction *actHide = nullptr;
    int pendingCount = 0;
    bool justReceived = false;
    bool warnUnencrypted = false;
    bool trackBarPending = false;
    QString keyId;
    int pendingEncryptedId = -1;
    XMPP::Message lastSentMessage;
    bool lastWasEncrypted = false;
    XMPP::Jid realJid_;
    bool historyReplay = false;
    QList<ChatViewEntry> *historyBuffer = nullptr;
    // The message of shared files that doSend sends in place of the draft.
    bool sharing = false;
    QList<XMPP::Reference> pendingReferences;
    QString pendingReferenceText;
    bool pendingEncryptionRequired = false;
    void sendSharedFiles(const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired);

private:
    void showConversationMessage(int index);
    void showEncryptionChange(int index);
    // The conversation settled a pending message: the window's own send, when it is.
    void sendSettled(int index, bool sent, const QString &reason, const QString &diagnostics);
    void contactChatStateChanged(XMPP::ChatState state);
    void hookEditor(ChatEdit *edit);
    bool confirmClose();
    // The user has seen the window: its unread messages are read, it stops flashing and
    // the editor takes the focus.
    void markSeen();

    ChatWindowSettings *windowSettings_;
    ChatSessionSettings *sessionSettings_;
    QPointer<Conversation> conversation_;
    TimelinePresenter *presenter_ = nullptr;
    // The conversation's entry of the message being encrypted, -1 when none.
    int pendingSend = -1;
    std::function<bool()> closeConfirmation;
};
