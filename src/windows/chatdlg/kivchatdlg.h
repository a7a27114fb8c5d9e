#pragma once

#include "chatdlg.h"
#include "minicmd.h"

#include <QtCore/QPointer>

class AccountLabel;
class ActionLineEdit;
class ActionList;
class ChatEditProxy;
class ContactResource;
class IconAction;
class ChatSplitter;
class IconLabel;
class IconSelectPopup;
class KivContact;
class MCmdManager;
class MCmdSimpleSite;
class MCmdTabCompletion;
class MetaActionList;
class PixmapRatioLabel;
class PluginManager;
class QComboBox;
class QFrame;
class QLabel;
class QContextMenuEvent;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolBar;
class QToolButton;
class TypeAheadFindBar;
class UserListItem;

// The one-to-one chat window of the program: the chat view above the editor, the upper
// row with the contact, the tool bar, compact mode and the command prompt.
class KivChatDlg : public ChatDlg {
    Q_OBJECT

public:
    class ChatDlgMCmdProvider;

    // The plug-ins, when given, add their buttons, prepare the tab and see each message
    // before it is shown.
    KivChatDlg(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager, PluginManager *plugins = nullptr);
    ~KivChatDlg() override;

    // The program's chat window for a contact, built and ready to show: what the account's
    // registry of dialogs calls when a chat must be opened.
    // The window takes its chat actions from the action registry when one is given, and
    // its emoticons from the program's picker, which all windows share; it opens on the
    // last messages of the account's history.
    static KivChatDlg *create(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager,
        const MetaActionList *actionRegistry = nullptr, IconSelectPopup *emoticons = nullptr,
        PluginManager *plugins = nullptr);
    // The window's copy of a chat action by its registry name; null when it has none.
    QAction *chatAction(const QString &name) const;

    // The name of every command state the window opens.
    static QString commandStateName();

    bool isSmallChat() const { return smallChat; }
    void setSmallChat(bool on);
    void setVSplitterPosition(int log, int chat) override;
    bool isCommandModeOpen() const;
    // Sends the armored public key of the account's OpenPGP key to the contact; gpg runs
    // without holding the window, and the line about the sent key follows.
    void sendOwnPublicKey();
    void showOwnFingerprint();
    bool isEncryptionEnabled() const override;

public slots:
    void optionsUpdate() override;
    void doSend() override;
    void activated() override;
    void updateAvatar() override;
    void updatePgp() override;
    void setPgpEnabled(bool enabled) override;
    void actPgpToggled(bool checked);
    void toggleSmallChat();
    void doClearButton();
    void doMiniCmd();
    void updateCounter();
    void updateIdentityVisibility();
    void updateCountVisibility();
    void updateVoiceCall();
    void verticalSplitterMoved(int pos, int index);
    void sendButtonMenu();
    void editTemplates();
    void doPasteAndSend();
    void sendTemp(const QString &text);
    void psButtonEnabled();
    void updateToolbuttons();
    void buildMenu();
    void addContact();
    void updateContactAdding(KivContact *contact);
    void updateContactAdding();
    void updateContactAdding(const XMPP::Jid &changed);
    void contactChanged();
    void doSwitchJidMode();
    void copyUserJid();
    void actActiveContacts();
    QString makeContactName(const QString &name, const XMPP::Jid &jid);

protected:
    void appendSystemMessage(const QString &text) override;
    void applyShortcuts() override;
    void applyAppearance() override;
    void chatEditCreated() override;
    void createWidgets() override;
    ChatView *chatView() const override { return log; }
    ChatEdit *chatEdit() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void contactUpdated(const QList<UserListItem *> &items, int statusType, bool fromPresence) override;
    void showContactStatus(UserListItem *item, int statusType, const QString &statusText) override;
    void beforeShowMessage(QString &body, QDomElement &html, bool local) override;
    void contactFeaturesChanged() override;
    void doFile() override;

private:
    friend class ChatDlgMCmdProvider;

    void sendPublicKey(const QString &keyText);
    // Asks the contact to share its presence; a room occupant is not asked.
    void requestAuthorization();
    void buildContactSelector(ActionLineEdit *jidEdit);
    void initToolButtons();
    bool hasPgpKey() const;
    void showPgpMenu();
    void choosePublicKeyToSend();
    void sendPublicKeyOf(const QString &keyId);
    void applyPgpDefault();
    void updateAutojidIcon();
    void setJidComboItem(int index, const QString &text, const XMPP::Jid &jid, const QString &iconName);
    QString clientIconName(const UserListItem *item, const ContactResource &resource) const;

    QFrame *topFrame = nullptr;
    QFrame *bottomFrame = nullptr;
    ChatSplitter *splitter = nullptr;
    IconLabel *lbStatus = nullptr;
    QComboBox *leJid = nullptr;
    QLabel *lbCount = nullptr;
    // Deletes itself with its account, which may go before the window.
    QPointer<AccountLabel> lbIdent;
    QToolButton *tbVoice = nullptr;
    QToolButton *tbPgp = nullptr;
    QToolButton *tbEmoticons = nullptr;
    QToolButton *tbActions = nullptr;
    ChatView *log = nullptr;
    QToolBar *toolbar = nullptr;
    QLabel *miniPrompt = nullptr;
    ChatEditProxy *mle = nullptr;
    QPushButton *pbSend = nullptr;
    PixmapRatioLabel *avatar = nullptr;
    QMenu *actionsMenu = nullptr;
    // The open question of a clear; a second trigger raises it instead of asking again.
    QPointer<QMessageBox> clearQuestion;
    QAction *commandAction = nullptr;
    QAction *minimizeAction = nullptr;
    QAction *pasteAndSendAction = nullptr;
    IconAction *autojidAction = nullptr;
    const MetaActionList *actionRegistry = nullptr;
    QPointer<IconSelectPopup> emoticonPopup;
    ActionList *ownActions = nullptr;
    QAction *pgpAction = nullptr;
    // The gpg run a click on "chat_pgp" waits for before its menu shows.
    bool pgpCheckRunning = false;
    TypeAheadFindBar *findBar = nullptr;

    MCmdSimpleSite *commandSite;
    MCmdManager *commandManager;
    MCmdTabCompletion *commandCompletion;
    ChatDlgMCmdProvider *commandProvider;
    QPointer<PluginManager> plugins;

    bool smallChat = false;
    int logHeight = 325;
    int chatEditHeight = 10;
};

// The chat window's own commands: version, idle, clear, vcard, auth and compact.
class KivChatDlg::ChatDlgMCmdProvider : public QObject, public MCmdProviderIface {
    Q_OBJECT

public:
    explicit ChatDlgMCmdProvider(KivChatDlg *dialog);

    bool handleCommand(
        MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset) override;
    QStringList suggestCommands(
        MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex) override;
    void managerDestroyed(MCmdManagerIface *) override { }

public slots:
    void version_finished();
    void lastactivity_finished();

private:
    KivChatDlg *dialog;
};
