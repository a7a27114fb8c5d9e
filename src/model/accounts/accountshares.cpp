/*
 * Passes questions about shared files, and sessions that ask for them, on to the environment's
 * file sharing manager.
 */
#include "accountshares.h"

#include "accountenvironment.h"
#include "filesharingmanager.h"

AccountShares::AccountShares(AccountEnvironment *environment)
    : environment(environment)
{
}

bool AccountShares::isSharedWith(const XMPP::Hash &file, const XMPP::Jid &peer) const
{
    // The manager is looked up anew on each call, so a change of it takes effect.
    FileSharingManager *shares = environment ? environment->fileSharingManager() : nullptr;
    return shares && shares->isSharedWith(file, peer);
}

bool AccountShares::serveSession(XMPP::Jingle::Session *session)
{
    FileSharingManager *shares = environment ? environment->fileSharingManager() : nullptr;
    return shares && shares->acceptSharedFileSession(session);
}
