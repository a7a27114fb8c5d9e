#include "jt_xsearch.h"

#include "form.h"
#include "xdata.h"
#include "xmlhelpers.h"

namespace {
const QString searchNamespace = QStringLiteral("jabber:iq:search");
const QString dataFormNamespace = QStringLiteral("jabber:x:data");
} // namespace

JT_XSearch::JT_XSearch(XMPP::Task *parent)
    : XMPP::JT_Search(parent)
{
}

void JT_XSearch::submitDataForm(const XMPP::Form &form, const XMPP::XData &data)
{
    // The legacy set prepares the base reader for the answer from the form's directory;
    // only the data form below is sent.
    set(form);

    XMPP::XData submitted = data;
    submitted.setType(XMPP::XData::Submit);
    request_ = XMPP::createIQ(*doc(), QStringLiteral("set"), form.jid(), id());
    QDomElement query = doc()->createElementNS(searchNamespace, QStringLiteral("query"));
    query.appendChild(submitted.toXml(doc(), true));
    request_.appendChild(query);
}

QDomElement JT_XSearch::answerDataForm() const
{
    const QDomElement query = XMPP::queryTag(answer_);
    for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() == dataFormNamespace)
            return e;
    }
    return QDomElement();
}

namespace {

// The answer as the base reader needs it: the data form without its rows. A large
// directory answer has thousands; the dialog reads them from the answer a slice at a time.
QDomElement withoutFormRows(const QDomElement &iq)
{
    const QDomElement query = XMPP::queryTag(iq);
    QDomElement form;
    for (QDomElement e = query.firstChildElement(); !e.isNull() && form.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("x") && e.namespaceURI() == dataFormNamespace)
            form = e;
    }
    if (form.isNull() || form.firstChildElement(QStringLiteral("item")).isNull())
        return iq;
    QDomElement copy = iq.cloneNode(false).toElement();
    for (QDomNode n = iq.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n != query) {
            copy.appendChild(n.cloneNode(true));
            continue;
        }
        QDomNode queryCopy = copy.appendChild(query.cloneNode(false));
        for (QDomNode c = query.firstChild(); !c.isNull(); c = c.nextSibling()) {
            if (c != form) {
                queryCopy.appendChild(c.cloneNode(true));
                continue;
            }
            QDomNode formCopy = queryCopy.appendChild(form.cloneNode(false));
            for (QDomNode f = form.firstChild(); !f.isNull(); f = f.nextSibling()) {
                if (!f.isElement() || f.toElement().tagName() != QLatin1String("item"))
                    formCopy.appendChild(f.cloneNode(true));
            }
        }
    }
    return copy;
}

} // namespace

bool JT_XSearch::take(const QDomElement &x)
{
    // The base reader finishes the task from inside take(): the answer must be in place
    // by then. A stanza it does not take is not kept.
    const QDomElement previous = answer_;
    answer_ = x;
    if (XMPP::JT_Search::take(withoutFormRows(x)))
        return true;
    answer_ = previous;
    return false;
}

void JT_XSearch::onGo()
{
    if (request_.isNull())
        XMPP::JT_Search::onGo();
    else
        send(request_);
}
