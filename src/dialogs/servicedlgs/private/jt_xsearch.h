#pragma once

#include "jt_search.h"

#include <QtXml/QDomElement>

namespace XMPP {
class Form;
class XData;
} // namespace XMPP

// The directory search task that can also submit a data form, and that keeps the answer
// so the dialog can read the data form of the results itself.
class JT_XSearch : public XMPP::JT_Search {
    Q_OBJECT

public:
    explicit JT_XSearch(XMPP::Task *parent);

    // The form's directory is the one the answer comes from; no key goes with a data form.
    void submitDataForm(const XMPP::Form &form, const XMPP::XData &data);

    // The iq that answered this task; null until one did.
    QDomElement answer() const { return answer_; }
    // The first data form in the answer's query; null when there is none. The base's
    // xdata() holds the form without its rows: those are read from here.
    QDomElement answerDataForm() const;

    bool take(const QDomElement &x) override;
    void onGo() override;

private:
    QDomElement request_;
    QDomElement answer_;
};
