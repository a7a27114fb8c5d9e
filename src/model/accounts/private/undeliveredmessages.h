#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class AccountState;

// The messages the user sent that a session ended without the server having: they go
// again, once and in their order, as soon as the next session has sent its first
// presence; where no session follows, the user is told that they were not delivered.
class UndeliveredMessages : public QObject {
    Q_OBJECT

public:
    explicit UndeliveredMessages(AccountState &state, QObject *parent = nullptr);

    // A message the user sent, as the account handed it to the session, toOccupant when
    // it went to an occupant of a room. One without an id gets one here: a repeat must
    // carry the same.
    void noteSent(XMPP::Message &message, bool toOccupant);
    // What a stream reports not sent, or may not have reached the server.
    void takeNotSent(const QList<XMPP::Stanza> &stanzas);
    // The first presence of a session went out.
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

private:
    struct Sent {
        QString id;
        XMPP::Jid to;
        QString body;
        // Sent in a room, or to one of its occupants: the room must be joined again first.
        bool throughRoom = false;
        bool sentAgain = false;
    };
    struct Waiting {
        QString id;
        XMPP::Stanza stanza;
    };

    Sent *find(const QString &id, const XMPP::Jid &to);
    void sendWaiting();
    void tellNotDelivered(const Sent &sent);

    AccountState &state;
    QList<Sent> remembered;
    QList<Waiting> waiting;
};
