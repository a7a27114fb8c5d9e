/*
 * Handles both steps of a directory search: fetching the form a service wants filled in, and
 * submitting it to get results. get() or set() prepares the stanza and records the step and the
 * address, onGo() sends it, and take() reads the reply according to the step. Fetched fields land
 * in the form and found entries in the result list, while a data form may come with either reply
 * and is kept separately.
 */
#include "jt_search.h"

#include "form.h"
#include "jid.h"
#include "searchresult.h"
#include "xdata.h"
#include "xmlhelpers.h"

namespace XMPP {

namespace {
const QString searchNS = QStringLiteral("jabber:iq:search");
const QString searchXdataNS = QStringLiteral("jabber:x:data");
} // namespace

class JT_Search::Private {
public:
    // take() tests for Search alone; a reply of any other kind is read as a form.
    enum Kind { None = -1, GetForm = 0, Search = 1 };

    QDomElement iq;
    int kind = None;
    Jid jid;
    Form form;
    // Also serves as a guard in take(): while it is true, further data forms are ignored.
    bool hasXData = false;
    XData xdata;
    QList<SearchResult> results;
};

JT_Search::JT_Search(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_Search::~JT_Search()
{
    delete d;
}

void JT_Search::get(const Jid &jid)
{
    d->kind = Private::GetForm;
    d->jid = jid;
    // Clearing the flag and the data lets take() accept the data form of the coming reply; with
    // the flag still set it would keep the old one.
    d->hasXData = false;
    d->xdata = XData();
    d->iq = createIQ(*doc(), QStringLiteral("get"), d->jid, id());
    d->iq.appendChild(doc()->createElementNS(searchNS, QStringLiteral("query")));
}

// The destination is the address stored in the form, which take() filled in from the sender of the
// form reply.
void JT_Search::set(const Form &form)
{
    d->kind = Private::Search;
    d->jid = form.jid();
    d->hasXData = false;
    d->xdata = XData();
    d->iq = createIQ(*doc(), QStringLiteral("set"), d->jid, id());
    QDomElement query = doc()->createElementNS(searchNS, QStringLiteral("query"));
    // A key handed out with the form is returned with the search; an empty one is left out.
    if (!form.key().isEmpty())
        query.appendChild(textTag(*doc(), QStringLiteral("key"), form.key()));
    for (const FormField &f : form)
        query.appendChild(textTag(*doc(), f.realName(), f.value()));
    d->iq.appendChild(query);
}

const Form &JT_Search::form() const
{
    return d->form;
}

// Entries of the latest search reply in the order the service sent them; empty before that, or
// when the answer came as a data form only.
const QList<SearchResult> &JT_Search::results() const
{
    return d->results;
}

bool JT_Search::hasXData() const
{
    return d->hasXData;
}

const XData &JT_Search::xdata() const
{
    return d->xdata;
}

void JT_Search::onGo()
{
    send(d->iq);
}

// Stanzas that do not answer this request are left to others by returning false. Any matching
// reply whose type is not result counts as an error, and earlier results and form fields then stay
// as they were.
bool JT_Search::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->jid, id()))
        return false;

    const Jid from(x.attribute(QStringLiteral("from")));
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement query = queryTag(x);
    if (d->kind == Private::Search) {
        // A task used for a second search must not mix the old entries with the new ones.
        d->results.clear();
        for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() == QLatin1String("item")) {
                SearchResult r(Jid(e.attribute(QStringLiteral("jid"))));
                // The same variable is reused for each optional child. A missing child skips its
                // setter, so an item with only a nick and an email leaves both names as the
                // constructor set them.
                QDomElement c = e.firstChildElement(QStringLiteral("nick"));
                if (!c.isNull())
                    r.setNick(tagContent(c));
                c = e.firstChildElement(QStringLiteral("first"));
                if (!c.isNull())
                    r.setFirst(tagContent(c));
                c = e.firstChildElement(QStringLiteral("last"));
                if (!c.isNull())
                    r.setLast(tagContent(c));
                c = e.firstChildElement(QStringLiteral("email"));
                if (!c.isNull())
                    r.setEmail(tagContent(c));
                d->results.append(r);
            } else if (e.tagName() == QLatin1String("x") && e.namespaceURI() == searchXdataNS && !d->hasXData) {
                // The first data form is the answer; a large one is read once only.
                d->xdata.fromXml(e);
                d->hasXData = true;
            }
        }
    } else {
        d->form.clear();
        // Remembering the sender here is what allows set() to address the filled form without
        // being told where to send it.
        d->form.setJid(from);
        for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName();
            if (tag == QLatin1String("instructions")) {
                d->form.setInstructions(tagContent(e));
            } else if (tag == QLatin1String("key")) {
                d->form.setKey(tagContent(e));
            } else if (tag == QLatin1String("x") && e.namespaceURI() == searchXdataNS && !d->hasXData) {
                d->xdata.fromXml(e);
                d->hasXData = true;
            } else {
                FormField f;
                // Elements whose tag setType() does not accept are left out of the form.
                if (f.setType(tag)) {
                    f.setValue(tagContent(e));
                    d->form.append(f);
                }
            }
        }
    }
    // Reported last, when the results or the form can already be read.
    setSuccess();
    return true;
}

} // namespace XMPP
