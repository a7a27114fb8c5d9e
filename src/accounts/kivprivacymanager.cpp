#include "kivprivacymanager.h"

#include "accountenvironment.h"
#include "contactupdatesmanager.h"
#include "kivaccount.h"

KivPrivacyManager::KivPrivacyManager(KivAccount *account)
    : QObject(account)
    , account_(account)
{
}

bool KivPrivacyManager::isBlocked(const XMPP::Jid &jid) const
{
    return blocked_.contains(jid.bare());
}

void KivPrivacyManager::setContactBlocked(const XMPP::Jid &jid, bool block)
{
    if (block) {
        AccountEnvironment *environment = account_->environment();
        if (ContactUpdatesManager *updates = environment ? environment->contactUpdatesManager() : nullptr)
            updates->contactBlocked(account_, jid);
        blocked_.insert(jid.bare());
    } else {
        blocked_.remove(jid.bare());
    }
}
