#pragma once

#include "task.h"

namespace XMPP {

class Jid;

// Removes a registration with a service, but only after its form says there is one.
class JT_UnRegister : public Task {
    Q_OBJECT
public:
    explicit JT_UnRegister(Task *parent);
    ~JT_UnRegister() override;

    void unreg(const Jid &to);

    void onGo() override;

private slots:
    void getFormFinished();
    void unregFinished();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
