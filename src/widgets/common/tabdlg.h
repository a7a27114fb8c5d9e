/*
 * Declares the tabbed chat window, the delegate that can step into its creation and events, and a
 * lookup for the tab in use. The window holds its tabs twice, as a list of its own and as pages of
 * the tab widget, and its methods must change both together. The slots serve menus, shortcuts and
 * the tab widget's signals, and most user actions end in closeTab or addTab.
 */
#pragma once

#include "advancedwidget.h"

#include <QtCore/QPointer>

class KivTabWidget;
class QAction;
class QContextMenuEvent;
class QMenu;
class TabDlg;
class TabManager;
class TabbableWidget;

// Lets its owner see a tabbed window's events before the window does; every handler
// returns whether it took the event.
class TabDlgDelegate : public QObject {
    Q_OBJECT

public:
    explicit TabDlgDelegate(QObject *parent = nullptr);

    virtual Qt::WindowFlags windowFlags() const;
    // Called from the window's constructor, when the tab menu exists but the tab widget does not.
    virtual void windowCreated(TabDlg *window);
    // Called from the window's destructor, after its tabs have been deleted.
    virtual void windowDestroyed(TabDlg *window);
    virtual void tabWidgetCreated(TabDlg *window, KivTabWidget *tabWidget);
    virtual bool paintEvent(TabDlg *window, QPaintEvent *event);
    virtual bool resizeEvent(TabDlg *window, QResizeEvent *event);
    virtual bool mousePressEvent(TabDlg *window, QMouseEvent *event);
    virtual bool mouseMoveEvent(TabDlg *window, QMouseEvent *event);
    virtual bool mouseReleaseEvent(TabDlg *window, QMouseEvent *event);
    virtual bool changeEvent(TabDlg *window, QEvent *event);
    virtual bool windowEvent(TabDlg *window, QEvent *event);
    virtual bool windowEventFilter(TabDlg *window, QObject *watched, QEvent *event);
};

// The window that holds chat and group-chat windows as tabs: captions, tab looks, flashing
// and everything the user does with a tab. Only the tab manager creates one.
class TabDlg : public AdvancedWidget<QWidget> {
    Q_OBJECT

public:
    // The manager is required and the delegate optional. Neither is deleted by the window, so both
    // must outlive it.
    TabDlg(TabManager *tabManager, const QString &geometryOption, TabDlgDelegate *delegate = nullptr);
    ~TabDlg() override;

    bool managesTab(const TabbableWidget *tab) const;
    // Emptied and about to be deleted: no new tab may go here.
    bool isClosing() const { return closing; }
    // Counts the window's own list, not the pages of the tab widget.
    int tabCount() const;
    bool isTabSelected(const QWidget *tab) const;
    TabbableWidget *currentTab() const;
    QList<TabbableWidget *> tabs() const;
    KivTabWidget *tabWidget() const;

    void setTabIcon(QWidget *tab, const QIcon &icon);
    void removeTab(TabbableWidget *tab);

    void setUserManagementEnabled(bool enabled);
    void setTabBarShownForSingles(bool enabled);
    void setSimplifiedCaptionEnabled(bool enabled);

    // Builds the title without setting it; other windows use it to label their "send to" entries.
    virtual QString desiredCaption() const;
    QString tabCaption(const TabbableWidget *tab) const;
    void updateCaption();
    void setShortcuts();

    // The ten "select tab n" actions while tab shortcuts are on, else empty.
    QList<QAction *> tabShortcutActions() const;
    QMenu *tabMenu() const;

signals:
    void resized(QSize size);

public slots:
    void addTab(TabbableWidget *tab);
    // Pass false for doclose to take the tab out without asking it and without closing it.
    void closeTab(TabbableWidget *tab, bool doclose = true);
    void hideTab(TabbableWidget *tab);
    void hideCurrentTab();
    void hideAllTab();
    void closeCurrentTab();
    void detachTab(TabbableWidget *tab);
    void detachCurrentTab();
    void sendTabTo(TabbableWidget *tab, TabDlg *destination);
    // For use from menus: the move happens after the caller has returned, provided both the tab
    // and the destination still exist.
    void queuedSendTabTo(TabbableWidget *chat, TabDlg *dest);
    void menu_sendTabTo(QAction *act);
    void selectTab(TabbableWidget *tab);
    // Toggles: a pinned tab is unpinned.
    void pinTab(TabbableWidget *tab);
    void nextTab();
    void previousTab();
    void showTabWithoutActivation();
    void activated();

    void tabSelected(QWidget *selected);
    void tabCloseRequested(int i);
    void mouseDoubleClickTab(QWidget *widget);
    void mouseMiddleClickTab(QWidget *widget);
    void showTabMenu(int tab, QPoint pos, QContextMenuEvent *event);
    void tab_aboutToShowMenu(QMenu *menu);

    void setAsDefaultForChat();
    void setAsDefaultForMuc();

    void updateTab();
    // Refreshes the tab's text, colour and icon, then the window title. The tab must not be null.
    void updateTab(TabbableWidget *tab);
    void updateFlashState();
    void updateVSplitters(int log, int chat);

    void setLooks();
    void optionsUpdate();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void addTabHere(TabbableWidget *tab);
    void disconnectTab(TabbableWidget *tab);
    void closeOrHideForUser(TabbableWidget *tab);
    void runActivationStep();
    bool anyTabFlashing() const;
    void setTabBarVisibility();
    QList<QAction *> sendToActions(QMenu *menu);
    // Call it after each removal of a page; it decides between keeping, hiding and deleting the
    // window.
    void closeWhenEmpty();

    TabManager *tabManager;
    TabDlgDelegate *delegate;
    // In the order the tabs were added. The window deletes the tabs still listed here when it is
    // destroyed.
    QList<TabbableWidget *> tabList;
    KivTabWidget *tabs_;
    QMenu *tabMenu_;
    QAction *actClose;
    QAction *actPrevious;
    QAction *actNext;
    QList<QAction *> tabShortcuts;
    // The tab last reported as selected, kept so that it can be told when the selection leaves it.
    // It turns null by itself if the tab is deleted.
    QPointer<TabbableWidget> selectedTab;
    // Gates the detach and send entries of the tab menu, detaching by mouse click, and dragging.
    bool userManagement = true;
    bool tabBarShownForSingles = true;
    bool simplifiedCaption = false;
    // Set once, when the last tab has gone, and not reset: the deletion is already scheduled.
    bool closing = false;
};

// Allows the pointer to be stored in a QVariant, as the "send to" entries do with their target
// window.
Q_DECLARE_METATYPE(TabDlg *)

// The tabbable widget the user works in, or null.
TabbableWidget *findActiveTab();
