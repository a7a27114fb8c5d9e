#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QStringList>

#include <functional>

class QObject;

namespace XMPP {
class Jid;
} // namespace XMPP

// Whether the account blocks a contact, and blocking or unblocking one: what the contacts
// ask of the account's privacy manager, which lives above the account and answers this.
class ContactBlocking {
public:
    virtual ~ContactBlocking() = default;

    virtual bool isBlocked(const XMPP::Jid &jid) const = 0;
    virtual void setBlocked(const XMPP::Jid &jid, bool block) = 0;
    // Whether privacy lists are usable on the account now.
    virtual bool isAvailable() const = 0;
    // Calls the function, for as long as the context lives, with the bare JIDs whose
    // blocked state may have changed.
    virtual QMetaObject::Connection onBlockedChanged(
        const QObject *context, const std::function<void(const QStringList &)> &function)
        = 0;
};
