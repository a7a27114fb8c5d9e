#pragma once

#include "jid.h"
#include "task.h"

namespace XMPP {

class XData;

// Sends the answer to a CAPTCHA challenge as a filled data form.
class JT_CaptchaSender : public Task {
    Q_OBJECT
public:
    explicit JT_CaptchaSender(Task *parent);

    void set(const Jid &to, const XData &xdata);

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    Jid m_to;
    QDomElement m_iq;
};

} // namespace XMPP
