// The account's registry of open windows and what its actions open.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"

#include <QtWidgets/QWidget>

void KivAccount::trackDialog(QWidget *dialog, const XMPP::Jid &jid)
{
    runtime->dialogs.track(dialog, jid);
}

void KivAccount::untrackDialog(QWidget *dialog)
{
    runtime->dialogs.untrack(dialog);
}

QWidget *KivAccount::findDialog(const char *className, const XMPP::Jid &jid, bool compareResource) const
{
    return runtime->dialogs.find(className, jid, compareResource);
}

QList<QWidget *> KivAccount::findChatDialogs(const XMPP::Jid &jid, bool compareResource) const
{
    return runtime->dialogs.findAll("ChatDlg", jid, compareResource);
}

QWidget *KivAccount::findChatDialogAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const
{
    const QList<QWidget *> candidates = findChatDialogs(jid, false);
    // For a room occupant the nick is the resource, so it has to match.
    const bool takeFirst = allowAnyResource || !joinedRooms().contains(jid.bare());
    QWidget *exact = nullptr;
    QWidget *resourceless = nullptr;
    for (QWidget *candidate : candidates) {
        // A window that follows its contact's resource by itself takes any of them.
        if (takeFirst || Runtime::followsContactResource(candidate))
            return candidate;
        const XMPP::Jid own = runtime->dialogs.jidOf(candidate);
        if (!exact && own.resource() == jid.resource())
            exact = candidate;
        if (!resourceless && own.resource().isEmpty())
            resourceless = candidate;
    }
    return exact ? exact : resourceless;
}

QString KivAccount::nameWithJid() const
{
    return name() + QStringLiteral(" (") + jid().full() + QLatin1Char(')');
}
