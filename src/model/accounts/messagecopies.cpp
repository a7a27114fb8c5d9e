#include "messagecopies.h"

#include "message.h"

#include <QtCore/QStringList>

bool MessageCopies::isRepeat(const XMPP::Message &shown, const QString &ownBareJid)
{
    // The sender and the text are part of every key: one sender's ids say nothing of
    // another's messages, and a reused id with a new text is a new message.
    const QString common = shown.from().full() + QLatin1Char('\n') + shown.body() + QLatin1Char('\n');
    QStringList keys;
    if (!shown.id().isEmpty())
        keys << common + QStringLiteral("id:") + shown.id();
    if (!shown.originId().isEmpty())
        keys << common + QStringLiteral("origin:") + shown.originId();
    if (!shown.stanzaId().isEmpty() && shown.stanzaIdBy().full() == ownBareJid)
        keys << common + QStringLiteral("archive:") + shown.stanzaId();
    for (const QString &key : std::as_const(keys)) {
        if (seen.contains(key))
            return true;
    }
    for (const QString &key : std::as_const(keys)) {
        seen.insert(key);
        order.enqueue(key);
    }
    while (order.size() > remembered)
        seen.remove(order.dequeue());
    return false;
}

void MessageCopies::clear()
{
    seen.clear();
    order.clear();
}
