#pragma once

#include "advancedwidget.h"

#include "jid.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QIcon>

#include <memory>

class KivAccount;
class SendButtonTemplatesMenu;
class TabDlg;
class TabManager;

// The send button's templates menu and its editor, shared by all tabbable windows. The
// chat area implements it; the first window makes it with the factory it is given, the
// last one deletes it.
class TabbableTemplates {
public:
    using Factory = std::unique_ptr<TabbableTemplates> (*)();

    virtual ~TabbableTemplates() = default;
    virtual SendButtonTemplatesMenu *menu() const = 0;
    // Opens the editor, or brings it to the front when it is open.
    virtual void showEditor() = 0;
};

// A window that lives either alone or as one tab of a tabbed window; the base of the chat
// and group-chat windows, which tell their kind by the object names "ChatDlg" and "GroupChatDlg".
class TabbableWidget : public AdvancedWidget<QWidget> {
    Q_OBJECT

public:
    enum State { StateNone = 0, StateComposing = 1, StateInactive = 2, StateUnread = 3 };

    TabbableWidget(const XMPP::Jid &jid, KivAccount *account, TabManager *tabManager,
        TabbableTemplates::Factory templates = nullptr);
    ~TabbableWidget() override;

    virtual XMPP::Jid jid() const;
    virtual const QString &getDisplayName() const;
    virtual bool readyToHide();
    virtual void invalidateTab();
    virtual State state() const = 0;
    virtual int unreadMessageCount() const = 0;
    virtual QString desiredCaption() const = 0;
    virtual void setVSplitterPosition(int log, int chat);

    KivAccount *account() const;
    QIcon icon() const;
    void setTabIcon(const QIcon &icon);

    bool isTabbed();
    TabDlg *managingTabWindow();
    bool isActiveTab();
    bool isGroupChat() const;

    static SendButtonTemplatesMenu *templatesMenu();
    static void showTemplatesEditor();

    void doFlash(bool on) override;
    // How long activity changes settle before the subclass hears of them; tests make it short.
    void setActivationDelay(int msecs);
    // Switches the window to another JID of its contact (a new resource).
    virtual void setJid(const XMPP::Jid &jid);

public slots:
    void bringToFront(bool raiseWindow = true);
    virtual void ensureTabbedCorrectly();
    void hideTab();
    void pinTab();

signals:
    void invalidateTabInfo();
    void updateFlashState();
    void eventsRead(const XMPP::Jid &jid);
    void vSplitterMoved(int log, int chat);

protected:
    virtual void deactivated();
    virtual void activated();
    void changeEvent(QEvent *event) override;

private:
    void activityTimedOut();

    XMPP::Jid jid_;
    KivAccount *account_;
    QPointer<TabManager> tabManager;
    QIcon tabIcon;
    bool inactive = true;
    QTimer activationTimer;
};

Q_DECLARE_METATYPE(TabbableWidget *)
