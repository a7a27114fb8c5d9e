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

bool JT_XSearch::take(const QDomElement &x)
{
    // The base reader finishes the task from inside take(): the answer must be in place
    // by then. A stanza it does not take is not kept.
    const QDomElement previous = answer_;
    answer_ = x;
    if (XMPP::JT_Search::take(x))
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
