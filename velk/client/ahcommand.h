#pragma once

#include "xdata.h"

#include <QtCore/QList>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// One ad-hoc command request or reply (XEP-0050): the command node, the session it
// belongs to, what the requester asks for or how far the command got, and its form.
class AHCommand {
public:
    enum Status { NoStatus, Completed, Executing, Canceled };
    enum Action { NoAction, Execute, Prev, Next, Complete, Cancel };
    enum NoteType { Info, Warn, Error };
    using ActionList = QList<Action>;

    static const QString commandsNS;

    AHCommand();
    explicit AHCommand(const QString &node, const QString &sessionId = QString(), Action action = Execute);
    AHCommand(const QString &node, const XData &data, const QString &sessionId, Action action = Execute);
    explicit AHCommand(const QDomElement &command);
    AHCommand(const AHCommand &other);
    AHCommand &operator=(const AHCommand &other);
    ~AHCommand();

    QString node() const;
    bool hasData() const;
    const XData &data() const;
    Status status() const;
    Action defaultAction() const;
    ActionList actions() const;
    Action action() const;
    QString sessionId() const;
    bool hasNote() const;
    QString noteText() const;
    NoteType noteType() const;

    // Only what a requester sends or a responder answers: notes and offered actions
    // are never written. A submitted form goes in the short format.
    QDomElement toXml(QDomDocument *doc, bool submit) const;

    // An absent or unknown name is Execute.
    static Action actionFromName(const QString &name);

    // Replies keep the request's node and session id, also an empty one.
    static AHCommand makeCanceledReply(const AHCommand &request);
    static AHCommand makeCompletedReply(const AHCommand &request);
    static AHCommand makeCompletedReply(const AHCommand &request, const XData &data);
    static AHCommand makeFormReply(const AHCommand &request, const XData &data);

private:
    static AHCommand makeReply(const AHCommand &request, Status status);

    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
