#pragma once

#include "jt_register.h"

#include <QtXml/QDomElement>

namespace XMPP {
class Form;
class XData;
} // namespace XMPP

// The registration task that can also submit a data form in place of the legacy fields.
class JT_XRegister : public XMPP::JT_Register {
    Q_OBJECT

public:
    explicit JT_XRegister(XMPP::Task *parent);

    // The form's service is the one the answer comes from; no key goes with a data form.
    void submitDataForm(const XMPP::Form &form, const XMPP::XData &data);

    bool take(const QDomElement &x) override;
    void onGo() override;

private:
    QDomElement request;
};
