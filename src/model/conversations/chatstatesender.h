#pragma once

#include "message.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

class ChatSessionSettings;
class Conversation;
class ConversationHost;

// The user's own chat state in one conversation: what the user does in the window that
// shows it (types, stops typing, looks away, closes) becomes the chat states and legacy
// composing events that the peer's client understands, sent when they tell something new.
class ChatStateSender : public QObject {
    Q_OBJECT

public:
    ChatStateSender(
        Conversation *conversation, ConversationHost *host, const ChatSessionSettings *settings, QObject *parent);

    // The state last announced to the peer, or remembered in its place.
    XMPP::ChatState lastChatState() const { return lastChatState_; }
    // Announces the user's state when the peer takes chat states or composing events and
    // the change tells it something; otherwise it is only remembered.
    void setChatState(XMPP::ChatState state);

    // The user typed: composing is announced at once, paused once a whole composing
    // interval passes without typing (after one or two intervals).
    void typed();
    // One composing interval passed.
    void checkComposing();
    // The typing is over without announcing anything (the text was sent, the window went).
    void stopTyping();
    bool isTyping() const { return composingTimer_.isActive(); }
    void setComposingInterval(int msecs) { composingInterval_ = msecs; }

    // A new window starts over: nothing is announced yet and nobody types.
    void reset();

signals:
    // The user started (true) or stopped (false) typing.
    void composingChanged(bool composing);

private:
    Conversation *const conversation_;
    ConversationHost *const host_;
    const ChatSessionSettings *const settings_;
    XMPP::ChatState lastChatState_ = XMPP::StateNone;
    QTimer composingTimer_;
    // Typed since the last tick.
    bool typedSinceTick_ = false;
    int composingInterval_ = 2000;
};
