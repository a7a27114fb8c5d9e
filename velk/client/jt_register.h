#pragma once

#include "jid.h"
#include "task.h"

namespace XMPP {

class Form;
class XData;

// In-band registration with the own server or a service: form, submission,
// password change and removal.
class JT_Register : public Task {
    Q_OBJECT
public:
    explicit JT_Register(Task *parent);
    ~JT_Register() override;

    void getForm(const Jid &to);
    void setForm(const Form &form);
    void setForm(const Jid &to, const XData &xdata);
    void changePassword(const QString &user, const QString &password);
    void unreg(const Jid &to = Jid());

    const Form &form() const;
    bool hasXData() const;
    const XData &xdata() const;
    bool isRegistered() const;

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    friend class JT_UnRegister;
    // The form (and with it the key) that another task received.
    void setReceivedForm(const Form &form);

    class Private;
    Private *d;
};

} // namespace XMPP
