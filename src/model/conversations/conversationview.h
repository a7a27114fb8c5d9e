#pragma once

// What a conversation asks of the window that shows it, declared here so that the model
// needs nothing above it.
class ConversationView {
public:
    virtual ~ConversationView() = default;

    // Whether the window takes a live message now, in sight; alert, when given, tells
    // whether the message should still alert the user (a tab out of sight).
    virtual bool takesLiveMessage(bool sentCarbon, bool *alert) = 0;
};
