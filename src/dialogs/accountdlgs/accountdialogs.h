#pragma once

class AccountModifyDlg;
class ChangePasswordDlg;
class KivAccount;
class QWidget;

// The per-account dialogs: at most one of each kind for an account, found again while
// it is open.
namespace AccountDialogs {

void track(KivAccount *account, const char *kind, QWidget *dialog);
void untrack(KivAccount *account, const char *kind, QWidget *dialog);
QWidget *find(KivAccount *account, const char *kind);

// What every account gets from here: the CAPTCHA dialog for challenges it expects, and
// its proxy choice cleared when that profile is deleted.
void watchAccount(KivAccount *account);

// Raises the account's open settings dialog, or opens one.
AccountModifyDlg *openSettingsDialog(KivAccount *account);
// Raises the account's open password change dialog, or opens one; null with a message
// when the account is not connected.
ChangePasswordDlg *changePassword(KivAccount *account);

} // namespace AccountDialogs
