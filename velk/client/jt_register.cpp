/*
 * Builds in-band registration requests and reads their replies. Each request method prepares a
 * stanza and notes its kind and the address expected to answer; onGo() sends that stanza and
 * take() recognises the reply by address and id. A request method therefore has to run before the
 * task starts. Only the reply to a form request has its content read, into the form, the data form
 * and the registered flag; the other requests just end in success or error.
 */
#include "jt_register.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "form.h"
#include "jid.h"
#include "xdata.h"
#include "xmlhelpers.h"

namespace XMPP {

namespace {
const QString registerNS = QStringLiteral("jabber:iq:register");
const QString registerXdataNS = QStringLiteral("jabber:x:data");
const QString registerBobNS = QStringLiteral("urn:xmpp:bob");
} // namespace

class JT_Register::Private {
public:
    // take() uses the kind to decide whether the reply has content worth reading, which holds for
    // GetForm alone.
    enum Kind { None = -1, ChangePassword = 0, Remove = 2, GetForm = 3, SetForm = 4 };

    QDomElement iq;
    // Must match the address the request went to, since take() accepts a reply only from there.
    Jid to;
    // Filled by the reply to getForm() or handed over through setReceivedForm(); unreg() takes its
    // key from here.
    Form form;
    XData xdata;
    bool hasXData = false;
    bool registered = false;
    int kind = None;
};

JT_Register::JT_Register(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_Register::~JT_Register()
{
    delete d;
}

// Creates the query element in the registration namespace; it is not attached to anything until
// the caller appends it.
static QDomElement registerQuery(QDomDocument *doc)
{
    return doc->createElementNS(registerNS, QStringLiteral("query"));
}

void JT_Register::getForm(const Jid &to)
{
    d->kind = Private::GetForm;
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("get"), to, id());
    d->iq.appendChild(registerQuery(doc()));
}

// Sends the filled form back to the address stored in it. The key is repeated only if the service
// gave one.
void JT_Register::setForm(const Form &form)
{
    d->kind = Private::SetForm;
    d->to = form.jid();
    d->iq = createIQ(*doc(), QStringLiteral("set"), d->to, id());
    QDomElement query = registerQuery(doc());
    if (!form.key().isEmpty())
        query.appendChild(textTag(*doc(), QStringLiteral("key"), form.key()));
    // Each field becomes a child named after its realName(): a field named username with the value
    // anna turns into a username element containing anna.
    for (const FormField &f : form)
        query.appendChild(textTag(*doc(), f.realName(), f.value()));
    d->iq.appendChild(query);
}

void JT_Register::setForm(const Jid &to, const XData &xdata)
{
    d->kind = Private::SetForm;
    // The reply comes from the service the form goes to (a transport, say),
    // so that is the sender to expect.
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement query = registerQuery(doc());
    query.appendChild(xdata.toXml(doc(), true));
    d->iq.appendChild(query);
}

// Goes to the client's own host and needs no form fetched beforehand.
void JT_Register::changePassword(const QString &user, const QString &password)
{
    d->kind = Private::ChangePassword;
    d->to = Jid(client()->host());
    d->iq = createIQ(*doc(), QStringLiteral("set"), d->to, id());
    QDomElement query = registerQuery(doc());
    query.appendChild(textTag(*doc(), QStringLiteral("username"), user));
    query.appendChild(textTag(*doc(), QStringLiteral("password"), password));
    d->iq.appendChild(query);
}

// An empty address means the client's own host. The stanza is completed here, key included, so a
// form received by another task has to be set before this call to have an effect.
void JT_Register::unreg(const Jid &to)
{
    d->kind = Private::Remove;
    d->to = to.isEmpty() ? Jid(client()->host()) : to;
    d->iq = createIQ(*doc(), QStringLiteral("set"), d->to, id());
    QDomElement query = registerQuery(doc());
    if (!d->form.key().isEmpty())
        query.appendChild(textTag(*doc(), QStringLiteral("key"), d->form.key()));
    query.appendChild(doc()->createElement(QStringLiteral("remove")));
    d->iq.appendChild(query);
}

void JT_Register::setReceivedForm(const Form &form)
{
    d->form = form;
}

const Form &JT_Register::form() const
{
    return d->form;
}

// Tells whether the reply held a data form; until then xdata() returns an empty default object.
bool JT_Register::hasXData() const
{
    return d->hasXData;
}

const XData &JT_Register::xdata() const
{
    return d->xdata;
}

bool JT_Register::isRegistered() const
{
    return d->registered;
}

void JT_Register::onGo()
{
    send(d->iq);
}

// Returns false for stanzas that do not answer this request. An error reply is still claimed, and
// it ends the task with the error taken from the stanza.
bool JT_Register::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->to, id()))
        return false;

    const Jid from(x.attribute(QStringLiteral("from")));
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    if (d->kind == Private::GetForm) {
        d->form.clear();
        // The form remembers who answered, because setForm() later uses this address as its
        // destination.
        d->form.setJid(from);
        const QDomElement query = queryTag(x);
        for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName();
            if (tag == QLatin1String("instructions")) {
                d->form.setInstructions(tagContent(e));
            } else if (tag == QLatin1String("key")) {
                d->form.setKey(tagContent(e));
            } else if (tag == QLatin1String("registered")) {
                d->registered = true;
            } else if (tag == QLatin1String("x") && e.namespaceURI() == registerXdataNS) {
                d->xdata.fromXml(e);
                d->hasXData = true;
            } else if (tag == QLatin1String("data") && e.namespaceURI() == registerBobNS) {
                // Media of the form (a CAPTCHA image) is looked up by content id.
                client()->bobManager()->store(BoBData(e));
            } else {
                FormField f;
                // Tags that setType() refuses are dropped, so an unknown element does not end up
                // as a field of the form.
                if (f.setType(tag)) {
                    f.setValue(tagContent(e));
                    d->form.append(f);
                }
            }
        }
    }
    // Comes after the reading, so whoever reacts to the success finds the form already filled.
    setSuccess();
    return true;
}

} // namespace XMPP
