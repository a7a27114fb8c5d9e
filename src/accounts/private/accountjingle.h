#pragma once

#include "incomingjingle.h"

namespace XMPP {
class Client;
namespace Jingle {
class Manager;
class Session;
} // namespace Jingle
} // namespace XMPP

// The account's Jingle manager with file transfer over in-band streams; audio and video
// sessions are left to the call code.
XMPP::Jingle::Manager *createAccountJingle(XMPP::Client *client);

// Judges an incoming session by JingleDecision and ends one the account turns down;
// others are left as they are.
JingleDecision judgeIncomingJingle(XMPP::Jingle::Session *session);
