#pragma once

#include "hash.h"
#include "jid.h"

namespace XMPP::Jingle {
class Session;
}

// The program's shares as an account's transfers see them: which file went to which peer,
// and serving a session in which a peer fetches such files.
class SharedFileServer {
public:
    virtual ~SharedFileServer() = default;
    virtual bool isSharedWith(const XMPP::Hash &file, const XMPP::Jid &peer) const = 0;
    // Takes the session and serves its files unasked; false leaves it untouched.
    virtual bool serveSession(XMPP::Jingle::Session *session) = 0;
};
