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
    QObject::connect(ProxyManager::instance(), &ProxyManager::proxyRemoved, account, [account](const QString &id) {
        if (account->storedSettings().proxyId != id)
            return;
        UserAccount settings = account->storedSettings();
        settings.proxyId.clear();
        account->setUserAccount(settings);
    });
}

AccountModifyDlg *openSettingsDialog(KivAccount *account)
{
    auto *dialog = static_cast<AccountModifyDlg *>(find(account, "AccountModifyDlg"));
    if (!dialog) {
        dialog = new AccountModifyDlg(account, nullptr);
        dialog->show();
    }
    bringWindowToFront(dialog);
    return dialog;
}

ChangePasswordDlg *changePassword(KivAccount *account)
{
    if (!account->ensureConnected(nullptr))
        return nullptr;
    auto *dialog = static_cast<ChangePasswordDlg *>(find(account, "ChangePasswordDlg"));
    if (!dialog) {
        dialog = new ChangePasswordDlg(account, nullptr);
        dialog->show();
    }
    bringWindowToFront(dialog);
    return dialog;
}

} // namespace AccountDialogs
