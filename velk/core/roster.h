#pragma once

#include "rosteritem.h"

#include <QtCore/QList>

namespace XMPP {

// A whole roster or one roster push, in document order.
class Roster : public QList<RosterItem> { };

} // namespace XMPP
