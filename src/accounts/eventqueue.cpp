#include "eventqueue.h"

EventQueue::EventQueue(KivAccount *account)
    : account_(account)
{
}

void EventQueue::enqueue(const KivEvent::Ptr &event)
{
    events.append(event);
    emit queueChanged();
}

void EventQueue::dequeue(const KivEvent::Ptr &event)
{
    if (events.removeOne(event))
        emit queueChanged();
}

void EventQueue::clear()
{
    if (events.isEmpty())
        return;
    events.clear();
    emit queueChanged();
}

void EventQueue::clear(const XMPP::Jid &jid)
{
    const auto removed
        = events.removeIf([&jid](const KivEvent::Ptr &event) { return event->from().compare(jid, false); });
    if (removed > 0)
        emit queueChanged();
}

KivEvent::Ptr EventQueue::peek(const XMPP::Jid &jid) const
{
    for (const KivEvent::Ptr &event : events) {
        if (event->from().compare(jid, true))
            return event;
    }
    return KivEvent::Ptr();
}

void EventQueue::setEnabled(bool enabled)
{
    enabled_ = enabled;
}
