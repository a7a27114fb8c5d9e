#pragma once

#include "chatviewentry.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

// One conversation for both chat views, built the way the chat window builds its lines
// from message bodies: plain text, a link, an emoticon, markup characters, an emote, a
// multi-line message and a system line.
namespace ViewedConversation {

inline ChatViewEntry message(const QString &id, const QString &nick, const QString &body, int minute, bool local)
{
    ChatViewEntry entry(ChatViewEntry::Message);
    entry.setPlainText(body);
    entry.messageId = id;
    entry.nick = nick;
    entry.time = QDateTime(QDate(2026, 3, 14), QTime(9, minute));
    if (local)
        entry.flags |= ChatViewEntry::Local;
    return entry;
}

inline QList<ChatViewEntry> entries()
{
    ChatViewEntry system = ChatViewEntry::fromPlainText(QStringLiteral("Juliet is now Away"), ChatViewEntry::System);
    system.time = QDateTime(QDate(2026, 3, 14), QTime(9, 6));
    return {
        message(QStringLiteral("v1"), QStringLiteral("Juliet"), QStringLiteral("Good morning, Romeo"), 0, false),
        message(QStringLiteral("v2"), QStringLiteral("Romeo"),
            QStringLiteral("The plan is at https://example.org/plan?a=1&b=2 today"), 1, true),
        message(QStringLiteral("v3"), QStringLiteral("Juliet"), QStringLiteral("Lovely :-) see you"), 2, false),
        message(QStringLiteral("v4"), QStringLiteral("Romeo"), QStringLiteral("Tags stay text: <b>&amp; \"quoted\""), 3,
            true),
        message(QStringLiteral("v5"), QStringLiteral("Juliet"), QStringLiteral("/me waves from the balcony"), 4, false),
        message(QStringLiteral("v6"), QStringLiteral("Romeo"), QStringLiteral("first line\nsecond line\nthird line"), 5,
            true),
        system,
    };
}

// What a reader finds in either view, line by line, once times, dates, names and the
// views' own pictures are left out; an emoticon reads "[icon:<its text>]".
inline QStringList expectedLines()
{
    return { QStringLiteral("Good morning, Romeo"),
        QStringLiteral("The plan is at https://example.org/plan?a=1&b=2 today"),
        QStringLiteral("Lovely [icon::-)] see you"), QStringLiteral("Tags stay text: <b>&amp; \"quoted\""),
        QStringLiteral("*Juliet waves from the balcony"), QStringLiteral("first line"), QStringLiteral("second line"),
        QStringLiteral("third line"), QStringLiteral("Juliet is now Away") };
}

} // namespace ViewedConversation
