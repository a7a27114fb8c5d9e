#pragma once

#include "task.h"

namespace XMPP {

class Roster;

// Takes the roster pushes of the own server, reports and acknowledges each one.
class JT_PushRoster : public Task {
    Q_OBJECT
public:
    explicit JT_PushRoster(Task *parent);
    ~JT_PushRoster() override;

    bool take(const QDomElement &e) override;

    bool takesMessages() const override { return false; }

signals:
    void roster(const XMPP::Roster &roster);
};

} // namespace XMPP
