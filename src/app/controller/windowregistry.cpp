#include "windowregistry.h"

#include "chatdlg.h"
#include "eventdlg.h"
#include "gcmaindlg.h"
#include "groupchatwindow.h"
#include "historydlg.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace {

// A passive chat's tab shows this long after its window came up, without taking the focus.
const int passiveTabDelayMs = 1000;

} // namespace

WindowRegistry::WindowRegistry(QObject *parent)
    : QObject(parent)
{
}

void WindowRegistry::watchAccount(KivAccount *account)
{
    connect(account, &KivAccount::chatWanted, this,
        [this, account](const XMPP::Jid &jid, KivAccount::ActivationType reason) { showChat(account, jid, reason); });
    connect(account, &KivAccount::roomWindowWanted, this,
        [this, account](const XMPP::Jid &room) { showRoom(account, room); });
    connect(account, &KivAccount::windowWanted, this, [](QWidget *window) { bringWindowToFront(window); });
}

ChatDlg *WindowRegistry::chatWindow(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource) const
{
    return account ? qobject_cast<ChatDlg *>(account->findChatDialogAnyResource(jid, allowAnyResource)) : nullptr;
}

QList<ChatDlg *> WindowRegistry::chatWindows(
    const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const
{
    return account ? account->findDialogs<ChatDlg>(jid, compareResource) : QList<ChatDlg *>();
}

GCMainDlg *WindowRegistry::roomWindow(const KivAccount *account, const XMPP::Jid &roomJid) const
{
    return window<GCMainDlg>(account, XMPP::Jid(roomJid.bare()));
}

EventDlg *WindowRegistry::eventWindow(const KivAccount *account, const XMPP::Jid &jid) const
{
    return window<EventDlg>(account, jid);
}

HistoryDlg *WindowRegistry::historyWindow(const KivAccount *account, const XMPP::Jid &jid) const
{
    return window<HistoryDlg>(account, jid);
}

void WindowRegistry::showChat(KivAccount *account, const XMPP::Jid &jid, KivAccount::ActivationType reason)
{
    ChatDlg *window = chatWindow(account, jid);
    if (!window)
        return;
    window->ensureTabbedCorrectly();
    if (reason == KivAccount::ActivateByUser) {
        window->bringToFront(true);
    } else if (reason == KivAccount::ActivatePassive) {
        window->bringToFront(false);
        if (TabDlg *tabs = window->managingTabWindow()) {
            QPointer<TabDlg> guarded(tabs);
            QTimer::singleShot(passiveTabDelayMs, tabs, [guarded] {
                if (guarded)
                    guarded->showTabWithoutActivation();
            });
        }
    }
}

void WindowRegistry::showRoom(KivAccount *account, const XMPP::Jid &roomJid)
{
    // Any room window the program made, whatever its class.
    if (GroupChatWindow *window = account->findDialog<GroupChatWindow>(XMPP::Jid(roomJid.bare()), true))
        showWindow(window->widget());
}

void WindowRegistry::showWindow(QWidget *window)
{
    if (auto *tabbable = qobject_cast<TabbableWidget *>(window)) {
        tabbable->ensureTabbedCorrectly();
        tabbable->bringToFront(true);
        return;
    }
    window->show();
    window->raise();
}
