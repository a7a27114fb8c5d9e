#pragma once

#include "task.h"

#include <QtCore/QList>

class QDateTime;

namespace XMPP {

class Jid;

// Reads the user's message archive at the server, page after page, keeping
// the archive's result elements.
class MAMTask : public Task {
    Q_OBJECT
public:
    enum Error { MalformedMetadata = 1, UidNotFound = 2, QueryFailed = 3 };

    explicit MAMTask(Task *parent);
    ~MAMTask() override;

    void setPageSize(int size);
    void setMaxResults(int max);
    void setFlipPage(bool flip);
    void setBackward(bool backward);
    void setIncludeGroupChat(bool include);
    void setWith(const Jid &with);
    void setStart(const QDateTime &start);
    void setEnd(const QDateTime &end);
    void setAfterId(const QString &id);
    void setBeforeId(const QString &id);
    void setCursor(const QString &cursor);

    const QList<QDomElement> &results() const;

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    void sendPageQuery();

    class Private;
    Private *d;
};

} // namespace XMPP
