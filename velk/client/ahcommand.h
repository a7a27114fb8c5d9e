#pragma once

#include "xdata.h"

#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// One ad-hoc command request or reply (XEP-0050): the command node, the session it
// belongs to, what the requester asks for or how far the command got, and its form.
class AHCommand {
public:
    enum Action { NoAction, Execute, Prev, Next, Complete, Cancel };
    enum Status { NoStatus, Executing, Completed, Canceled };

    static const QString commandsNS;

    AHCommand() = default;
    explicit AHCommand(const QString &node, const QString &sessionId = QString(), Action action = Execute);
    // Reads a <command/> element; a missing or unknown action is Execute.
    explicit AHCommand(const QDomElement &command);

    QString node() const { return node_; }
    QString sessionId() const { return sessionId_; }
    void setSessionId(const QString &id) { sessionId_ = id; }
    Action action() const { return action_; }
    Status status() const { return status_; }
    void setStatus(Status status) { status_ = status; }

    bool hasData() const { return hasData_; }
    const XData &data() const { return data_; }
    void setData(const XData &data);

    // A request writes its action, a reply its status; a form that is submitted or
    // canceled goes in the short format.
    QDomElement toXml(QDomDocument *doc) const;

    // Replies keep the request's node and session.
    static AHCommand completedReply(const AHCommand &request);
    static AHCommand completedReply(const AHCommand &request, const XData &form);
    static AHCommand formReply(const AHCommand &request, const XData &form);
    static AHCommand canceledReply(const AHCommand &request);

private:
    static AHCommand reply(const AHCommand &request, Status status);

    QString node_;
    QString sessionId_;
    Action action_ = NoAction;
    Status status_ = NoStatus;
    bool hasData_ = false;
    XData data_;
};

} // namespace XMPP
