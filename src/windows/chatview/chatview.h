#pragma once

#include "chatviewentry.h"
#include "jid.h"
#include "scriptablechatlog.h"

#include <QtCore/QSet>
#include <QtWidgets/QFrame>

class ITEMediaOpener;
class KivAccount;
class KivThemeManager;
class PluginManager;
class QKeyEvent;
class WebServer;

// The conversation of a chat window. Each build of the program links exactly one
// implementation of this class (no virtual dispatch between them); the windows are written
// against these operations only.
class ChatView : public QFrame, public ScriptableChatLog {
    Q_OBJECT
    Q_INTERFACES(ScriptableChatLog)

public:
    // Whose avatar changed.
    enum UserType { LocalParty, RemoteParty, Participant };

    // The web view runs the plug-ins' page filters, when given; the rich-text view has none.
    explicit ChatView(QWidget *parent, PluginManager *plugins = nullptr);
    ~ChatView() override;

    // Called once by the controller during start-up, before the themes load: the view of
    // the build sets up what it needs of the controller. The server is null in the plain build.
    static void prepareController(QObject *controller, WebServer *server, KivThemeManager *themes);

    void setOwnerDialog(QWidget *dialog);
    void setSessionInfo(bool isMuc, bool isMucPrivate, const XMPP::Jid &jid, const QString &name);
    void setOwnNick(const QString &nick);
    // After setSessionInfo and before init.
    void setAccount(KivAccount *account);
    void setMediaOpener(ITEMediaOpener *opener);
    void init();

    void displayEntry(const ChatViewEntry &entry);
    void markDelivered(const QString &messageId);
    // A line shown with EncryptionPending went out encrypted: it shows so now.
    void markEncrypted(const QString &messageId);
    void moveTrackBar();
    void clear();
    bool handleCopyShortcut(QObject *watched, QKeyEvent *event, QWidget *editor);
    QWidget *contentWidget();
    void updateAvatar(const XMPP::Jid &jid, UserType who);
    // Runs a piece of page script; the rich-text view has no page and ignores it.
    void queueScript(const QString &script) override;

public slots:
    void setEncryptionEnabled(bool enabled);
    void scrollUp();
    void scrollDown();

signals:
    void showNickMenu(const QString &nick);
    void nickInsertClick(const QString &nick);
    void quote(const QString &text);
    void outgoingReactions(const QString &messageId, const QSet<QString> &reactions);
    void outgoingMessageRetraction(const QString &messageId);
    void editMessageRequested(const QString &messageId, const QString &text);
    void forwardMessageRequested(const QString &messageId, const QString &nick, const QString &text);
    void openInfoRequested(const QString &nickname);
    void openChatRequested(const QString &nickname);
    void kickRequested(const QString &nickname);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The web view's page session object reads the conversation's state.
    friend class ChatViewJSObject;

    class Private;
    Private *d;
};
