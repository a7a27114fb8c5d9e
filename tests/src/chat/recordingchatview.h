#pragma once

#include "chatview.h"

#include <QtCore/QStringList>

// What the chat-view double of the tests saw: the windows' calls in order.
struct ChatViewRecord {
    QList<ChatViewEntry> entries;
    QStringList delivered;
    QStringList encryptedLater;
    int clears = 0;
    int trackBarMoves = 0;
    bool inited = false;
    bool encrypted = false;
    QString ownNick;
    XMPP::Jid sessionJid;

    // The texts of the entries of one type, as the views would format them.
    QStringList texts(ChatViewEntry::Type type) const;
};

ChatViewRecord &recordOf(ChatView *view);
