#pragma once

#include <QtCore/QString>

class KivCon;
class QWidget;

namespace XMPP {
class Jid;
}

// The window that forwards one message to the contacts the user picks from the roster,
// shown; null when the program has no main window to hold it.
QWidget *forwardMessageDialog(KivCon *controller, const QString &id, const XMPP::Jid &from, const QString &body);
