#include "roomtimeline.h"

#include "message.h"

RoomTimeline::RoomTimeline(const XMPP::Jid &room)
    : room(room)
{
}

QString RoomTimeline::record(const XMPP::Message &message, const Sender &sender)
{
    const QString id = message.id();
    const bool byRoom = !message.stanzaId().isEmpty() && message.stanzaIdBy().compare(room, false);
    QString shown = id;
    const auto holder = senders.constFind(id);
    if (!id.isEmpty() && holder != senders.constEnd() && !holder->sameAs(sender)) {
        shown = byRoom ? message.stanzaId() : QString();
        while (shown.isEmpty() || senders.contains(shown))
            shown = QStringLiteral("%1#%2").arg(id).arg(++reusedIds);
        reusedIdOf.insert(shown, id);
    }
    if (shown.isEmpty())
        return shown;
    if (!senders.contains(shown))
        senders.insert(shown, sender);
    if (!bySenderId.contains(id, shown))
        bySenderId.insert(id, shown);
    if (byRoom)
        byStanzaId.insert(message.stanzaId(), shown);
    return shown;
}

QString RoomTimeline::shownMessageOf(const QString &id, const Sender &sender) const
{
    const auto fromRoom = byStanzaId.constFind(id);
    if (fromRoom != byStanzaId.constEnd())
        return senders.value(*fromRoom).sameAs(sender) ? *fromRoom : QString();
    for (auto it = bySenderId.constFind(id); it != bySenderId.constEnd() && it.key() == id; ++it) {
        if (senders.value(*it).sameAs(sender))
            return *it;
    }
    return QString();
}

void RoomTimeline::clear()
{
    senders.clear();
    bySenderId.clear();
    byStanzaId.clear();
    reusedIdOf.clear();
}
