/*
 * Lays out what one Jingle session keeps between stanzas, together with the request task it sends
 * with. Incoming actions are split over the handleIncoming methods, and the parse methods return
 * small structs by value, so that a verdict travels with its reason. Outgoing requests are queued
 * by action next to the state, the contents and the pads they concern.
 */
#pragma once

#include "application.h"
#include "jinglesession.h"
#include "task.h"
#include "transport.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QWeakPointer>

#include <functional>

namespace XMPP {
namespace Jingle {

// The request a session sends with; matched to its answer by id and the peer's full JID.
class JT : public Task {
    Q_OBJECT
public:
    JT(Task *parent, const Jid &to);

    // QDomElement is a handle onto shared nodes, not a deep copy: a change made to the element
    // after this call shows up in the stored request too.
    void setIq(const QDomElement &iq) { m_iq = iq; }

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

protected:
    void onGo() override;

private:
    QDomElement m_iq;
    Jid m_to;
};

class Session::Private {
public:
    enum class ContentParseResult { Ok, Unparsed, Unexpected, Rejected };
    using AppCallback = QPair<TaskCallback, QPointer<Application>>;

    // Starts out as a failure: ok has to be set explicitly, so a result returned early can't pass
    // for a usable transport.
    struct ParsedTransport {
        QSharedPointer<Transport> transport;
        Reason::Condition condition = Reason::NoReason;
        bool ok = false;
    };
    // A fresh value reads as Unparsed with no application, so check result before using the
    // pointer.
    struct ParsedContent {
        Application *application = nullptr;
        Reason::Condition condition = Reason::NoReason;
        // Why the application refused the description, for the peer and the user.
        QString text;
        ContentParseResult result = ContentParseResult::Unparsed;
    };
    // Unlike a single content, a list starts as Ok: one without any content elements stays Ok
    // until something in it lowers the result.
    struct ParsedContentList {
        ContentParseResult result = ContentParseResult::Ok;
        Reason::Condition condition = Reason::NoReason;
        QString text;
        QList<Application *> applications;
        QList<QDomElement> rejected;
    };
    struct QueuedRequest {
        QList<QDomElement> elements;
        TaskCallback callback;
    };

    explicit Private(Session *q);

    QDomDocument *doc() const;
    void planStep();
    void doStep();
    bool trySendSessionAcceptOrInitiate();
    // The default callback is an empty std::function, which throws when called, so it has to be
    // tested first.
    void sendJingle(Action action, const QList<QDomElement> &elements, const TaskCallback &callback = TaskCallback());
    void setSessionFinished();
    void enterContent(Origin creator, Application *content);
    void onClientDisconnected();
    // The peer's resource went offline: nobody is left to answer.
    void onPeerGone();
    // The manager goes before this session: it ends as on a lost connection and keeps
    // only the own address.
    void onManagerDestroyed();
    Jid ownJid() const;
    QList<QDomElement> groupingElements() const;
    void setError(int type, int condition);

    ParsedTransport parseIncomingTransport(const QDomElement &content);
    ParsedContent parseContentAdd(const QDomElement &content);
    ParsedContentList parseContentAddList(const QDomElement &jingle);
    ParsedContent parseContentAccept(const QDomElement &content);
    QPair<bool, QList<Application *>> parseContentAcceptList(const QDomElement &jingle);

    bool handleIncomingSessionAccept(const QDomElement &jingle);
    bool handleIncomingContentAccept(const QDomElement &jingle);
    bool handleIncomingContentAdd(const QDomElement &jingle);
    bool handleIncomingContentRemove(const QDomElement &jingle);
    bool handleIncomingSessionInfo(const QDomElement &jingle);
    bool handleIncomingTransportAccept(const QDomElement &jingle);
    bool handleIncomingTransportInfo(const QDomElement &jingle);
    bool handleIncomingTransportReplace(const QDomElement &jingle);

    Session *q;
    Manager *manager = nullptr;
    Jid ownJidAfterManager;
    // Mutable because doc() is const and could not fill it otherwise.
    mutable QDomDocument documentAfterManager;
    QTimer stepTimer;
    State state = State::Created;
    Origin role = Origin::Initiator;
    std::optional<Stanza::Error> lastError;
    Reason terminationReason;
    // Weak on purpose: the strong reference sits in users such as Transport, so an entry can
    // outlive its pad and must be promoted and checked for null before use.
    QMap<QString, QWeakPointer<ApplicationManagerPad>> applicationPads;
    QMap<QString, QWeakPointer<TransportManagerPad>> transportPads;
    ContentList contentList;
    QSet<Application *> signalingContent;
    QHash<QString, QStringList> groups;
    bool groupingPending = false;
    QList<Application *> initialIncomingUnacceptedContent;
    // Holds one request per action; inserting a second one under the same action replaces the
    // first together with its callback.
    QMap<Action, QueuedRequest> outgoingUpdates;
    QString sid;
    Jid peer;
    bool waitingAck = false;
    bool groupingAllowed = false;
    bool terminatedEmitted = false;
};

} // namespace Jingle
} // namespace XMPP
