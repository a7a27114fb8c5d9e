#pragma once

#include "sharedfileserver.h"

class AccountEnvironment;

// The program's shares as the account's transfers reach them; nothing is shared while
// the program has no shares.
class AccountShares : public SharedFileServer {
public:
    explicit AccountShares(AccountEnvironment *environment);

    bool isSharedWith(const XMPP::Hash &file, const XMPP::Jid &peer) const override;
    bool serveSession(XMPP::Jingle::Session *session) override;

private:
    AccountEnvironment *const environment;
};
