#include "jt_xregister.h"

#include "form.h"
#include "xdata.h"
#include "xmlhelpers.h"

JT_XRegister::JT_XRegister(XMPP::Task *parent)
    : XMPP::JT_Register(parent)
{
}

void JT_XRegister::submitDataForm(const XMPP::Form &form, const XMPP::XData &data)
{
    // The legacy set prepares the base reader for the answer from the form's service;
    // only the data form below is sent.
    setForm(form);

    XMPP::XData submitted = data;
    submitted.setType(XMPP::XData::Submit);
    request = XMPP::createIQ(*doc(), QStringLiteral("set"), form.jid(), id());
    QDomElement query = doc()->createElementNS(QStringLiteral("jabber:iq:register"), QStringLiteral("query"));
    query.appendChild(submitted.toXml(doc(), true));
    request.appendChild(query);
}

bool JT_XRegister::take(const QDomElement &x)
{
    return XMPP::JT_Register::take(x);
}

void JT_XRegister::onGo()
{
    if (request.isNull())
        XMPP::JT_Register::onGo();
    else
        send(request);
}
