#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QString>

struct ChatDraft;

// What a conversation asks of its account, declared here so that the conversations need
// nothing above them; the account implements it.
class ConversationHost {
public:
    virtual ~ConversationHost() = default;

    // The account's own address, with the resource its session is bound to.
    virtual XMPP::Jid ownJid() const = 0;
    // The id the account's history rows are kept under.
    virtual QString historyId() const = 0;
    // Whether the bare JID is a room the account is in: its occupants' chats are told
    // apart by the resource.
    virtual bool isJoinedRoom(const XMPP::Jid &jid) = 0;
    // Whether the full JID is an occupant the account has seen in one of its rooms.
    virtual bool isRoomOccupant(const XMPP::Jid &jid) = 0;
    // The messages of jid waiting unread in the event queue; the history holds them
    // already.
    virtual int queuedMessageCount(const XMPP::Jid &jid, bool occupant) = 0;
    // Whether the peer has a resource online that the user's chat states would reach.
    virtual bool peerAvailable(const XMPP::Jid &jid) = 0;
    // Logged in on a live stream: what is sent now goes out.
    virtual bool isAvailable() const = 0;

    // The chat message of the draft to `to`, as the account builds it: its id, the
    // receipt request, the correction, the chat state (with the legacy composing request
    // when the peer asked for those events) and the record of the files it shares.
    virtual XMPP::Message chatMessage(const XMPP::Jid &to, const ChatDraft &draft, bool peerWantsEvents) = 0;
    // Hands the message to the account's session; with log, it is kept in history and
    // sounds as the user's. False when nothing went out.
    virtual bool sendMessage(const XMPP::Message &message, bool log) = 0;
    // Starts encrypting the message to its recipient's legacy OpenPGP key and sends it once
    // encrypted; the id of the run, or -1 when it cannot start. The account tells the end
    // of each run to Conversations::encryptionFinished.
    virtual int encryptMessage(const XMPP::Message &message) = 0;
};
