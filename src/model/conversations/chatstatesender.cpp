/*
 * Turns typing and other user activity into messages that tell the peer the user's chat state. The
 * first keystroke and the timer tick that finds no typing both go through setChatState(), which
 * Conversation also calls when it sends. That method weighs the new state against the settings,
 * what the peer understands and lastChatState_, which decides what counts as news.
 */
#include "chatstatesender.h"

#include "chatsessionsettings.h"
#include "conversation.h"
#include "conversationhost.h"

ChatStateSender::ChatStateSender(
    Conversation *conversation, ConversationHost *host, const ChatSessionSettings *settings, QObject *parent)
    : QObject(parent)
    , conversation_(conversation)
    , host_(host)
    , settings_(settings)
{
    connect(&composingTimer_, &QTimer::timeout, this, &ChatStateSender::checkComposing);
}

void ChatStateSender::setChatState(XMPP::ChatState state)
{
    const bool contactWantsEvents = conversation_->contactWantsEvents();
    const XMPP::ChatState contactChatState = conversation_->contactChatState();
    if (!settings_ || !settings_->sendsComposingEvents()
        || (!contactWantsEvents && contactChatState == XMPP::StateNone))
        return;
    // The chat's JID carries the resource it talks to; the roster entry has none.
    const XMPP::Jid peer = conversation_->jid();
    // With the peer away, the memory is cleared so that the next announcement starts afresh.
    if (!host_ || !host_->peerAvailable(peer)) {
        conversation_->setContactWantsEvents(false);
        lastChatState_ = XMPP::StateNone;
        return;
    }
    XMPP::ChatState s = state;
    // Hides looking away or closing behind a pause. After Active, Inactive becomes Paused, which
    // the check below remembers without sending.
    if (!settings_->sendsInactivityEvents() && (state == XMPP::StateInactive || state == XMPP::StateGone))
        s = XMPP::StatePaused;

    if (lastChatState_ == XMPP::StateNone) {
        if (s != XMPP::StateActive && s != XMPP::StateComposing && s != XMPP::StateGone)
            return;
    } else {
        if (lastChatState_ == XMPP::StateGone && s == XMPP::StateInactive)
            return;
        if (s == lastChatState_ || (lastChatState_ == XMPP::StateActive && s == XMPP::StatePaused)) {
            lastChatState_ = s;
            return;
        }
    }

    // Withholding skips only the sending; the state is still remembered below.
    if (!settings_->withholdsComposingEvents()) {
        XMPP::Message m(peer);
        bool carries = false;
        if (contactWantsEvents) {
            m.setEventId(conversation_->contactEventId());
            if (s == XMPP::StateComposing) {
                m.addEvent(XMPP::ComposingEvent);
                carries = true;
            } else if (lastChatState_ == XMPP::StateComposing) {
                m.addEvent(XMPP::CancelEvent);
                carries = true;
            }
        }
        if (contactChatState != XMPP::StateNone) {
            // Composing and Inactive are not adjacent states, so a separate Paused message goes
            // between them, in either direction.
            if ((lastChatState_ == XMPP::StateComposing && s == XMPP::StateInactive)
                || (lastChatState_ == XMPP::StateInactive && s == XMPP::StateComposing)) {
                XMPP::Message paused(peer);
                paused.setType(XMPP::Message::Chat);
                paused.setChatState(XMPP::StatePaused);
                if (host_->isAvailable())
                    host_->sendMessage(paused, false);
            }
            m.setChatState(s);
            carries = true;
        }
        if (carries) {
            m.setType(XMPP::Message::Chat);
            if (host_->isAvailable())
                host_->sendMessage(m, false);
        }
    }
    // Once Gone, only Active replaces the remembered state.
    if (lastChatState_ != XMPP::StateGone || s == XMPP::StateActive)
        lastChatState_ = s;
}

void ChatStateSender::typed()
{
    if (!composingTimer_.isActive()) {
        // The timer repeats, so later keystrokes only set the flag. With an interval of 2000, one
        // keystroke at 0 is cleared by the tick at 2000 and paused at 4000.
        composingTimer_.start(composingInterval_);
        setChatState(XMPP::StateComposing);
        emit composingChanged(true);
    }
    typedSinceTick_ = true;
}

void ChatStateSender::checkComposing()
{
    if (!typedSinceTick_) {
        composingTimer_.stop();
        setChatState(XMPP::StatePaused);
        emit composingChanged(false);
    }
    typedSinceTick_ = false;
}

void ChatStateSender::stopTyping()
{
    composingTimer_.stop();
    typedSinceTick_ = false;
}

void ChatStateSender::reset()
{
    stopTyping();
    lastChatState_ = XMPP::StateNone;
}
