/*
 * Gives each account dialog option a named boolean getter over its key in the options tree. The
 * constructor hands the full set of keys to OptionSettings, and each getter reads its own key with
 * a fallback.
 */
#include "accountdialogsettings.h"

namespace {

// The key texts follow no single pattern: some end in ".show", others name the field alone. They
// are the stored option names, so changing one cuts the getter off from values saved under the old
// name.
const QString accountDialogSingleKey = QStringLiteral("options.ui.account.single");
const QString accountDialogPrivacyKey = QStringLiteral("options.ui.account.privacy.show");
const QString accountDialogProxyKey = QStringLiteral("options.ui.account.proxy.show");
const QString accountDialogManualHostKey = QStringLiteral("options.ui.account.manual-host");
const QString accountDialogKeepAliveKey = QStringLiteral("options.ui.account.keepalive");
const QString accountDialogStreamManagementKey = QStringLiteral("options.ui.account.sm.show");
const QString accountDialogSecurityKey = QStringLiteral("options.ui.account.security.show");
const QString accountDialogResourceKey = QStringLiteral("options.ui.account.resource");
const QString accountDialogCustomAuthKey = QStringLiteral("options.ui.account.custom-authid");
const QString accountDialogPriorityKey = QStringLiteral("options.ui.account.priority");
const QString accountDialogDataProxyKey = QStringLiteral("options.ui.account.data-proxy");

} // namespace

// Lists each key that a getter below reads. Keep the two in step when an option is added or
// removed.
AccountDialogSettings::AccountDialogSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { accountDialogSingleKey, accountDialogPrivacyKey, accountDialogProxyKey, accountDialogManualHostKey,
            accountDialogKeepAliveKey, accountDialogStreamManagementKey, accountDialogSecurityKey,
            accountDialogResourceKey, accountDialogCustomAuthKey, accountDialogPriorityKey, accountDialogDataProxyKey },
        parent)
{
}

// The one getter here that falls back to false: with nothing stored, several accounts are allowed
// and all the optional parts are shown.
bool AccountDialogSettings::singleAccount() const
{
    return value(accountDialogSingleKey, false).toBool();
}

bool AccountDialogSettings::showsPrivacy() const
{
    return value(accountDialogPrivacyKey, true).toBool();
}

bool AccountDialogSettings::showsProxy() const
{
    return value(accountDialogProxyKey, true).toBool();
}

bool AccountDialogSettings::showsManualHost() const
{
    return value(accountDialogManualHostKey, true).toBool();
}

bool AccountDialogSettings::showsKeepAlive() const
{
    return value(accountDialogKeepAliveKey, true).toBool();
}

// The stored key shortens this option's name to "sm", so a search for the getter's wording does
// not find it.
bool AccountDialogSettings::showsStreamManagement() const
{
    return value(accountDialogStreamManagementKey, true).toBool();
}

bool AccountDialogSettings::showsSecurity() const
{
    return value(accountDialogSecurityKey, true).toBool();
}

bool AccountDialogSettings::showsResource() const
{
    return value(accountDialogResourceKey, true).toBool();
}

bool AccountDialogSettings::showsCustomAuthId() const
{
    return value(accountDialogCustomAuthKey, true).toBool();
}

bool AccountDialogSettings::showsPriority() const
{
    return value(accountDialogPriorityKey, true).toBool();
}

// Has its own key, "data-proxy", apart from the "proxy.show" that showsProxy() reads, so hiding
// one leaves the other visible.
bool AccountDialogSettings::showsDataProxy() const
{
    return value(accountDialogDataProxyKey, true).toBool();
}
