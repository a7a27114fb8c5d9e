#pragma once

#include <QtCore/QString>

class Activity;

namespace XMPP {
class Status;
}

// The status type of a presence: 0 offline, 1 online, 2 away, 3 xa, 4 dnd, 5 invisible, 6 chat.
int statusTypeOf(const XMPP::Status &status);
// The translated name of a status type; unknown types read as "Online".
QString statusName(int type);
XMPP::Status makeStatus(int type, const QString &description);
// Priorities outside -128..127 are clamped, as the protocol allows no others.
XMPP::Status makeStatus(int type, const QString &description, int priority);
bool hasLastPriority();
// A status of the type with the last used status message and, when one was kept, priority.
XMPP::Status lastUsedStatus(int type);
// The icon of an activity: "activities/" with its type and specific type names; empty without a type.
QString activityIconName(const Activity &activity);
