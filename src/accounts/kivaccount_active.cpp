// The account's contacts with open chat windows, for the active-contacts menus.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"
#include "kivcontact.h"

#include <QtWidgets/QWidget>

// Takes whichever window findChatDialogs lists first, so further matches are ignored, and gives
// null when there is none.
QWidget *KivAccount::findChatDialog(const XMPP::Jid &jid, bool compareResource) const
{
    const QList<QWidget *> windows = findChatDialogs(jid, compareResource);
    return windows.isEmpty() ? nullptr : windows.first();
}

QStringList KivAccount::chatResources(const XMPP::Jid &jid) const
{
    QStringList resources;
    // One entry per window: a window without a resource adds an empty string, and duplicates stay.
    for (const QWidget *window : findChatDialogs(XMPP::Jid(jid.bare()), false))
        resources.append(runtime->dialogs.jidOf(window).resource());
    return resources;
}
