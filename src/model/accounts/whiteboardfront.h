#pragma once

class KivAccount;
class SxeManager;

namespace XMPP {
class Jid;
}

// The account's whiteboard, which lives in a library above the accounts: the account
// owns it and forwards the user's requests to it.
class WhiteboardFront {
public:
    virtual ~WhiteboardFront() = default;

    // fromFile: the user chose to start from a drawing in a file.
    virtual void openWhiteboard(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, bool fromFile) = 0;
    // The user opened the queued invitation event with this id.
    virtual void requestActivated(int id) = 0;
    // The invitation with this id is turned down without asking the user.
    virtual void declineRequest(int id) = 0;
};
