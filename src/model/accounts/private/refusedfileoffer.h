#pragma once

#include <QtCore/QString>

class KivAccount;

namespace XMPP {
class Jid;
}

// Tells the user that a file peer offered was turned down and why: a line in the open
// chat, else an error from peer in the event queue, as a bounced message would come.
void tellRefusedFileOffer(KivAccount *account, const XMPP::Jid &peer, const QString &why);
