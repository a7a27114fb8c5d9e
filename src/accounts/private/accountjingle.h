#pragma once

namespace XMPP {
class Client;
namespace Jingle {
class Manager;
class Session;
} // namespace Jingle
} // namespace XMPP

// The account's Jingle manager: audio and video sessions are left to the call code, and
// each incoming session is judged by JingleDecision as soon as it is announced.
XMPP::Jingle::Manager *createAccountJingle(XMPP::Client *client);

// Ends an incoming session the account turns down; others are left as they are.
void judgeIncomingJingle(XMPP::Jingle::Session *session);
