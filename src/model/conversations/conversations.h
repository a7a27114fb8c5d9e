#pragma once

#include "conversation.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>

// An account's one-to-one conversations: one per contact, kept under the bare JID, and
// one per room occupant, kept under the occupant's full JID.
class Conversations : public QObject {
    Q_OBJECT

public:
    // ownJid gives the account's own address, isRoom whether a bare JID is a room the
    // account is in (its occupants' chats are told apart by the resource).
    Conversations(
        Conversation::OwnJid ownJid, std::function<bool(const XMPP::Jid &)> isRoom, QObject *parent = nullptr);
    ~Conversations() override;

    // The conversation with jid, or null.
    Conversation *find(const XMPP::Jid &jid) const;
    // The conversation with jid, made when there is none yet.
    Conversation *open(const XMPP::Jid &jid);
    QList<Conversation *> all() const { return conversations_; }

signals:
    void conversationAdded(Conversation *conversation);

private:
    bool isOccupant(const XMPP::Jid &jid) const;

    Conversation::OwnJid ownJid_;
    std::function<bool(const XMPP::Jid &)> isRoom_;
    QList<Conversation *> conversations_;
};
