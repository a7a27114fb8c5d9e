#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class AccountState;
class QDomElement;

namespace XMPP {
class Task;
}

// The messages the user sent that a session ended without the server having: they go
// again, once and in their order, when the next session has sent its first presence and
// the server's archive shows which it had after all; where no session follows, the user
// is told that they were not delivered. A message the contact confirmed (a receipt, or a
// marker that it was shown) never goes again, nor does one that went again already: the
// second copy may have arrived too.
class UndeliveredMessages : public QObject {
    Q_OBJECT

public:
    explicit UndeliveredMessages(AccountState &state, QObject *parent = nullptr);

    // A message the user sent, as the account handed it to the session, toOccupant when
    // it went to an occupant of a room. One without an id gets one here: a repeat must
    // carry the same.
    void noteSent(XMPP::Message &message, bool toOccupant);
    // Messages of the last session still wait to go again: a new one goes after them.
    bool holdsBack() const;
    // The noted message goes once those of the last session have gone, in its order.
    void sendAfterWaiting(const XMPP::Message &message);
    // The session took a noted message: the server is asked at once to show that it has
    // it, so that a connection that ends right after leaves little in doubt.
    void askConfirmation();
    // A message that came in: a receipt or a displayed marker of the recipient confirms
    // the message it names.
    void takeConfirmation(const XMPP::Message &message);
    // What a stream reports not sent, or may not have reached the server.
    void takeNotSent(const QList<XMPP::Stanza> &stanzas);
    // What a resumed session wrote again by itself.
    void takeSentAgain(const QList<XMPP::Stanza> &stanzas);
    // The first presence of a session went out: what waits goes once the server's archive
    // has answered.
    void sessionStarted();
    // No session follows: what waits was not delivered.
    void noSessionComing();

    // How many of the user's messages are kept to be matched against a report.
    static constexpr int MaxRemembered = 512;

signals:
    // A message the user sent to to was not delivered: line (HTML) goes in the open chat
    // with to, and where none shows it (or none may, the program ending and line empty),
    // bounce comes in as the server's bounce of the message would.
    void notDelivered(const XMPP::Jid &to, const QString &line, const XMPP::Message &bounce);
    // The message with the id went to to a second time, under the same id.
    void sentAgain(const XMPP::Jid &to, const QString &id);

private:
    struct Sent {
        QString id;
        XMPP::Jid to;
        QString body;
        // Sent in a room, or to one of its occupants: the room must be joined again first.
        bool throughRoom = false;
        bool sentAgain = false;
        // The recipient said it has the message.
        bool confirmed = false;
        QDateTime sentAt;
    };
    struct Waiting {
        QString id;
        XMPP::Stanza stanza;
    };

    Sent *find(const QString &id, const XMPP::Jid &to);
    void markSentAgain(Sent &sent);
    void sendWhenSettled();
    void dropArchived(const QList<QDomElement> &results);
    void sendWaiting();
    void tellNotDelivered(const Sent &sent);
    // The message as the server's bounce of it would come.
    XMPP::Message bounceOf(
        const XMPP::Jid &to, const QString &id, const QString &body, int condition, const QString &reason) const;

    AccountState &state;
    // By id, and the ids in the order sent, to let the oldest go.
    QHash<QString, Sent> remembered;
    QList<QString> order;
    QList<Waiting> waiting;
    // What the user wrote while they waited.
    QList<XMPP::Message> later;
    // The look at the server's archive after which the waiting messages go, while it is out.
    QPointer<XMPP::Task> archiveQuery;
};
