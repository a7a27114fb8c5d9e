/*
 * Keeps a list of open windows, each with the contact address it was registered for, and answers
 * lookups in both directions. An entry lasts until the window is untracked or emits destroyed(),
 * and both paths end in the same removal. The registry holds plain pointers and does not delete
 * the windows.
 */
#include "accountdialogregistry.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcDialogRegistry, "kivora.accounts.dialogs")

AccountDialogRegistry::AccountDialogRegistry(QObject *parent)
    : QObject(parent)
{
}

AccountDialogRegistry::~AccountDialogRegistry()
{
    for (const Entry &entry : std::as_const(entries))
        disconnect(entry.dialog, &QObject::destroyed, this, &AccountDialogRegistry::forceDialogUnregister);
}

void AccountDialogRegistry::track(QObject *dialog, const XMPP::Jid &jid)
{
    if (!dialog)
        return;
    const QMetaObject::Connection made = connect(
        dialog, &QObject::destroyed, this, &AccountDialogRegistry::forceDialogUnregister, Qt::UniqueConnection);
    // The connection doubles as the test for a known window: it is valid only the first time, so
    // entry and connection must come and go together.
    if (made) {
        entries.append({ dialog, jid });
        return;
    }
    // Already connected: a window whose contact changed resource registers again.
    for (Entry &entry : entries) {
        if (entry.dialog == dialog) {
            entry.jid = jid;
            return;
        }
    }
    qCWarning(lcDialogRegistry, "dialog registration inconsistency: %s jid=%s", qPrintable(dialog->objectName()),
        qPrintable(jid.full()));
}

void AccountDialogRegistry::untrack(QObject *dialog)
{
    forceDialogUnregister(dialog);
}

void AccountDialogRegistry::forceDialogUnregister(QObject *dialog)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->dialog == dialog) {
            // Without this, tracking the window again would find the old connection but no entry,
            // and end in the warning.
            disconnect(dialog, &QObject::destroyed, this, &AccountDialogRegistry::forceDialogUnregister);
            entries.erase(it);
            return;
        }
    }
}

// Matches come in the order of registration; without compareResource, a window for a@b/x also
// answers for a@b/y.
QList<QObject *> AccountDialogRegistry::windowsFor(const XMPP::Jid &jid, bool compareResource) const
{
    QList<QObject *> found;
    for (const Entry &entry : entries) {
        // The window may be half destroyed while its destroyed() is on the way: only
        // one that is still a widget counts.
        if (entry.dialog->isWidgetType() && entry.jid.compare(jid, compareResource))
            found.append(entry.dialog);
    }
    return found;
}

XMPP::Jid AccountDialogRegistry::jidOf(const QObject *dialog) const
{
    for (const Entry &entry : entries) {
        if (entry.dialog == dialog)
            return entry.jid;
    }
    // An unregistered window yields an empty address.
    return XMPP::Jid();
}
