#pragma once

#include "advancedwidget.h"
#include "status.h"

#include <QtCore/QPoint>
#include <QtWidgets/QMainWindow>

#include <functional>

namespace XMPP {
class Jid;
}

class IconAction;
class KivAccount;
class KivActionList;
class KivContactList;
class KivIcon;
class KivTrayIcon;
class MainWinToolBar;
class PluginManager;
class QMenu;
class QSplitter;
class RosterAvatarFrame;
class StatusHost;
class TabDlg;
class TabManager;
class TaskbarNotifier;

// The contact-list window: menus, status button, unread-event bar, tray icon and the rules
// for showing, hiding and closing it. Its actions come from the action registry by name.
class MainWin : public AdvancedWidget<QMainWindow> {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock, taken modulo 2^32; tests give their own.
    using TickClock = std::function<quint32()>;

    // Without a registry the window makes and owns one. The tab manager gives the window its
    // chat tabs in the all-in-one layout; without one that layout is left out. The status
    // host gives the Status menu the current status and changed presets.
    MainWin(bool alwaysOnTop, bool toolWindow, KivContactList *contactList, KivActionList *actions = nullptr,
        TabManager *tabManager = nullptr, StatusHost *statusHost = nullptr, PluginManager *plugins = nullptr);
    ~MainWin() override;

    KivContactList *contactList() const;
    KivActionList *actionList() const;
    void bringToFront();

    void setTickClock(TickClock clock);
    // Where the contact-list view goes; the window takes ownership.
    void setRosterWidget(QWidget *widget);
    QWidget *rosterWidget() const;

    void applyWindowStyle(bool alwaysOnTop, bool toolWindow);
    void setTrayIconEnabled(bool enabled);
    KivTrayIcon *trayIcon() const;
    QString trayRichToolTip() const;
    // The count of events on the taskbar entry and its flashing; a tool window shows no count.
    const TaskbarNotifier *taskbarNotifier() const;
    void refreshWindowTitle();
    void refreshTrayIcon();
    void buildToolbars();
    QList<MainWinToolBar *> toolbars() const;
    void applyAutoHideInterval();
    QMenu *optionsMenu() const;
    QMenu *statusMenu() const;
    QMenu *trayMenu() const;
    RosterAvatarFrame *avatarFrame() const;
    void setAvatarFrameVisible(bool visible);
    // The default account's picture for the avatar frame, when the change is its own.
    void avatarChanged(const XMPP::Jid &jid);
    // All-in-one layout only; null otherwise.
    QSplitter *splitter() const;
    TabDlg *tabArea() const;

    // The two texts of the tray tooltip over the given accounts: plain and rich.
    static QPair<QString, QString> trayToolTips(const QList<KivAccount *> &accounts);

signals:
    // A status type chosen in a status action or the Status menu.
    void statusChanged(int status);
    // A Status menu entry chosen with the right mouse button: the status dialog for it.
    void statusDialogForced(int type);
    void statusPresetSelected(const XMPP::Status &status, bool withPriority, bool isManualStatus);
    void statusPresetDialogForced(const QString &presetName);
    // "Choose...": the all-accounts status dialog, prefilled with the remembered status.
    void statusDialogRequested(const XMPP::Status &remembered, bool withPriority);
    void statusMessageChanged(const QString &message);
    void changeProfile();
    void blankMessage();
    void closeProgram();
    void doOptions();
    void doToolbars();
    void doAccounts();
    void doStatusPresets();
    void doGroupChat();
    void doFileTransDlg();
    void recvNextEvent();

public slots:
    void optionsUpdate();
    void optionChanged(const QString &option);
    void decorateButton(int status);
    // The status message the avatar frame shows.
    void setStatusMessage(const QString &message);
    void updateReadNext(const KivIcon *nextAnim, int nextAmount);
    void setTrayToolTip();
    // The rich tray tooltip, at the place the tray asked for it.
    void doTrayToolTip(QObject *sender, const QPoint &pos);
    void numAccountsChanged();
    // "Publish tune" is there while some enabled account's server offers personal eventing.
    void accountFeaturesChanged();
    void nickChanged();
    void splitterMoved();
    void buildOptionsMenu();
    void toggleVisible(bool fromTray = false);
    void trayClicked(const QPoint &pos, int button);
    void trayDoubleClicked();
    void trayHideShow();
    void trayShow();
    void showNoFocus();
    void trayHide();
    void doRecvNextEvent();
    void dockActivated();
    void try2tryCloseProgram();
    void tryCloseProgram();
    void hideTimerTimeout();
    // The account operation an action of every account asked for (add contact, console, discovery).
    void activatedAccOption(KivAccount *account, int id);
    void actActiveContacts();
    void actChooseStatusActivated();
    // The mood, activity and location dialogs for the active accounts that take part in
    // global actions and whose server has personal eventing; an open one comes to the front.
    void actSetMoodActivated();
    void actSetActivityActivated();
    void actSetGeolocActivated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void about();
    void aboutQt();
    void enableGroupsToggled(bool on);
    void playSoundsToggled(bool on);
    void publishTuneToggled(bool on);

public:
    class Private;

private:
    void decorateButtonChecks(int status);

    Private *d;
};
