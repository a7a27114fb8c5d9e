#pragma once

#include "task.h"

class KivAccount;

// Answers "jabber:iq:last" queries with the user's idle seconds. Only the user's own
// resources and contacts who see the user's presence ("from" or "both") may ask: the
// idle time tells when someone is at the keyboard, which is presence information.
class IdleServer : public XMPP::Task {
    Q_OBJECT

public:
    explicit IdleServer(XMPP::Task *parent);

    void setAccount(KivAccount *account) { account_ = account; }

    bool take(const QDomElement &element) override;
    bool takesMessages() const override { return false; }

private:
    bool mayAsk(const QString &from) const;

    KivAccount *account_ = nullptr;
};
