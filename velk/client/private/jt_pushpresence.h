#pragma once

#include "task.h"

namespace XMPP {

class Jid;
class Status;

// Takes every incoming presence and reports it as a status or a subscription.
class JT_PushPresence : public Task {
    Q_OBJECT
public:
    explicit JT_PushPresence(Task *parent);
    ~JT_PushPresence() override;

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }

signals:
    void presence(const XMPP::Jid &jid, const XMPP::Status &status);
    void subscription(const XMPP::Jid &jid, const QString &type, const QString &nick);
};

} // namespace XMPP
