#include "accountdialogs.h"

#include "accountmodifydlg.h"
#include "captchadlg.h"
#include "changepassworddlg.h"
#include "kivaccount.h"
#include "proxymanager.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>

namespace {
QByteArray propertyName(const char *kind)
{
    return QByteArray("kivora-dialog-") + kind;
}

// The account's dialog of that kind: the open one raised, else a new one shown.
template<class Dialog> Dialog *openOrRaise(KivAccount *account, const char *kind)
{
    auto *dialog = static_cast<Dialog *>(AccountDialogs::find(account, kind));
    if (!dialog) {
        dialog = new Dialog(account, nullptr);
        dialog->show();
    }
    bringWindowToFront(dialog);
    return dialog;
}
} // namespace

namespace AccountDialogs {

void track(KivAccount *account, const char *kind, QWidget *dialog)
{
    if (account)
        account->setProperty(propertyName(kind).constData(), QVariant::fromValue(QPointer<QObject>(dialog)));
}

void untrack(KivAccount *account, const char *kind, QWidget *dialog)
{
    if (account && find(account, kind) == dialog)
        account->setProperty(propertyName(kind).constData(), QVariant());
}

QWidget *find(KivAccount *account, const char *kind)
{
    if (!account)
        return nullptr;
    const QVariant value = account->property(propertyName(kind).constData());
    return qobject_cast<QWidget *>(value.value<QPointer<QObject>>().data());
}

void watchAccount(KivAccount *account)
{
    new CaptchaWatcher(account);
    ProxyManager *proxies = account->proxyManager();
    if (!proxies)
        return;
    QObject::connect(proxies, &ProxyManager::proxyRemoved, account, [account](const QString &id) {
        if (account->storedSettings().proxyId != id)
            return;
        UserAccount settings = account->storedSettings();
        settings.proxyId.clear();
        account->setUserAccount(settings);
    });
}

AccountModifyDlg *openSettingsDialog(KivAccount *account)
{
    return openOrRaise<AccountModifyDlg>(account, "AccountModifyDlg");
}

ChangePasswordDlg *changePassword(KivAccount *account)
{
    if (!account->ensureConnected(nullptr))
        return nullptr;
    return openOrRaise<ChangePasswordDlg>(account, "ChangePasswordDlg");
}

} // namespace AccountDialogs
