#include "jt_unregister.h"

#include "form.h"
#include "jid.h"
#include "jt_register.h"
#include "xdata.h"

namespace XMPP {

class JT_UnRegister::Private {
public:
    Jid to;
    JT_Register *reg = nullptr;
};

JT_UnRegister::JT_UnRegister(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_UnRegister::~JT_UnRegister()
{
    delete d->reg;
    delete d;
}

void JT_UnRegister::unreg(const Jid &to)
{
    d->to = to;
}

void JT_UnRegister::onGo()
{
    delete d->reg;
    d->reg = new JT_Register(this);
    d->reg->getForm(d->to);
    connect(d->reg, &Task::finished, this, &JT_UnRegister::getFormFinished);
    d->reg->go(false);
}

void JT_UnRegister::getFormFinished()
{
    disconnect(d->reg, nullptr, this, nullptr);
    if (!d->reg->success()) {
        // Without the form nothing is known about the registration, and
        // nothing was removed: that is a failure, not a finished unregister.
        const int code = d->reg->statusCode();
        const QString text = d->reg->statusString();
        d->reg->deleteSafely();
        d->reg = nullptr;
        setError(code, text);
        return;
    }
    if (!d->reg->isRegistered()) {
        setSuccess();
        return;
    }
    // A finished task cannot finish again: a second one sends the removal,
    // with the key of the form just received.
    JT_Register *formTask = d->reg;
    d->reg = new JT_Register(this);
    d->reg->setReceivedForm(formTask->form());
    formTask->deleteSafely();
    d->reg->unreg(d->to);
    connect(d->reg, &Task::finished, this, &JT_UnRegister::unregFinished);
    d->reg->go(false);
}

void JT_UnRegister::unregFinished()
{
    JT_Register *reg = d->reg;
    d->reg = nullptr;
    disconnect(reg, nullptr, this, nullptr);
    if (reg->success())
        setSuccess();
    else
        setError(reg->statusCode(), reg->statusString());
    reg->deleteSafely();
}

} // namespace XMPP
