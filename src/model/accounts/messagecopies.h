#pragma once

#include <QtCore/QQueue>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace XMPP {
class Message;
}

// The last messages of a session the account took in, by sender, id and text: a message
// the server hands over twice (to this resource, and as the carbon of what another
// resource of the user received) counts once.
class MessageCopies {
public:
    // True when the message (as shown: a carbon's copied message) came before with the
    // same sender, text and message id, origin id or the own server's archive id;
    // otherwise it is noted and false. A message without any id is never a repeat.
    bool isRepeat(const XMPP::Message &shown, const QString &ownBareJid);
    // A new session: what the server sends again after one that ended is taken in anew.
    void clear();

private:
    static constexpr int remembered = 256;
    QSet<QString> seen;
    QQueue<QString> order;
};
