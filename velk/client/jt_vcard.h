#pragma once

#include "task.h"

namespace XMPP {

class Jid;
class VCard;

// Fetches or publishes a vcard-temp vCard: a contact's, a room's or the own one.
class JT_VCard : public Task {
    Q_OBJECT
public:
    explicit JT_VCard(Task *parent);
    ~JT_VCard() override;

    void get(const Jid &jid);
    void set(const Jid &jid, const VCard &card, bool isTarget = false);

    // The address the task was prepared for.
    const Jid &jid() const;
    const VCard &vcard() const;

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
