#pragma once

namespace XMPP {
class Status;
}

// The status type of a presence: 0 offline, 1 online, 2 away, 3 xa, 4 dnd, 5 invisible, 6 chat.
int statusTypeOf(const XMPP::Status &status);
