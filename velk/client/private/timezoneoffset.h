#pragma once

class QString;

namespace XMPP {

// The system zone's offset from UTC now, in minutes east of UTC.
int localUtcOffsetMinutes();

// A XEP-0082 zone ("Z", "+hh:mm", "-hh:mm") in minutes east of UTC. Gives -1 for an
// unreadable text; since "-00:01" also gives -1, callers that care pass ok.
int parseZoneOffset(const QString &text, bool *ok = nullptr);

} // namespace XMPP
