#pragma once

#include "task.h"

#include <QtCore/QList>

namespace XMPP {

class Form;
class Jid;
class SearchResult;
class XData;

// Directory search: fetches a service's search form and submits a filled one.
class JT_Search : public Task {
    Q_OBJECT
public:
    explicit JT_Search(Task *parent);
    ~JT_Search() override;

    void get(const Jid &jid);
    void set(const Form &form);

    const Form &form() const;
    const QList<SearchResult> &results() const;
    bool hasXData() const;
    const XData &xdata() const;

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
