#pragma once

#include "advancedconnector.h"
#include "incomingjingle.h"

class FileSharingManager;
class UserAccount;

namespace XMPP {
class Client;
class Jid;
namespace Jingle {
class Manager;
class Session;
} // namespace Jingle
} // namespace XMPP

// The account's Jingle manager with file transfer over SOCKS5 and in-band streams; audio
// and video sessions are left to the call code.
XMPP::Jingle::Manager *createAccountJingle(XMPP::Client *client);

// The user's own SOCKS5 proxy for the client's Jingle transfers; an invalid JID means none.
void setAccountJingleProxy(XMPP::Client *client, const XMPP::Jid &proxy);

// The account's STUN/TURN server ("host" or "host:port", 3478 by default), its TURN
// user and password and whether only relayed candidates may be offered, for the ICE
// transports prepared from now on; they apply when the server announces no services.
void setAccountJingleIce(
    XMPP::Client *client, const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy);

// Judges an incoming session by JingleDecision and ends one the account turns down;
// others are left as they are. A peer fetching files the user sent it is served by the
// file-sharing manager without asking.
JingleDecision judgeIncomingJingle(XMPP::Jingle::Session *session, FileSharingManager *sharing);
