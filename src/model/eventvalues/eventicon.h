#pragma once

#include <QtCore/QSharedPointer>

class KivEvent;
class KivIcon;

// The icon that stands for a queued event, through the iconsets' address rules of its
// sender: by the event's type and, for a message, by the type of the message it shows.
// Null for a null event.
const KivIcon *eventIcon(const QSharedPointer<KivEvent> &event);
