/*
 * Runs one Jingle session: it collects what contents and pads want to say and sends it to the peer
 * as a series of requests. A change normally only calls planStep, whose zero timer leads to
 * doStep, and doStep chooses what to send. sendJingle then sets waitingAck, and the answer clears
 * it and plans the next step. initiate or accept moves a session from Created to ReadyToSend, and
 * trySendSessionAcceptOrInitiate sends the first request once the contents are ready. The ways to
 * end a session meet in setSessionFinished, which drops the contents and deletes the session
 * later.
 */
#include "jinglesession.h"

#include "application.h"
#include "capsmanager.h"
#include "client.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesession_p.h"
#include "transport.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {
namespace Jingle {

namespace {

const QString groupingNS = QStringLiteral("urn:xmpp:jingle:apps:grouping:0");

} // namespace

JT::JT(Task *parent, const Jid &to)
    : Task(parent)
    , m_to(to)
{
}

void JT::onGo()
{
    send(m_iq);
}

bool JT::take(const QDomElement &x)
{
    // Only the peer itself answers: id and full JID must both match.
    if (x.tagName() != QLatin1String("iq") || x.attribute(QStringLiteral("id")) != id()
        || !Jid(x.attribute(QStringLiteral("from"))).compare(m_to, true))
        return false;
    const QString type = x.attribute(QStringLiteral("type"));
    if (type == QLatin1String("error"))
        setError(x);
    else if (type == QLatin1String("result"))
        setSuccess(0, QString());
    else
        return false;
    return true;
}

Session::Private::Private(Session *q)
    : q(q)
{
}

QDomDocument *Session::Private::doc() const
{
    // After the manager is gone a document of the session's own is used, so XML can still be
    // built.
    return manager ? manager->client()->doc() : &documentAfterManager;
}

Jid Session::Private::ownJid() const
{
    if (!manager)
        return ownJidAfterManager;
    Client *client = manager->client();
    // A room occupant knows us by our nick in that room, which is where its answers come from.
    const QString nick = peer.resource().isEmpty() ? QString() : client->groupChatNick(peer.domain(), peer.node());
    // For the peer room/a and our nick b the result is room/b. Without a nick in such a room the
    // client's own JID is used.
    return nick.isEmpty() ? client->jid() : peer.withResource(nick);
}

void Session::Private::onManagerDestroyed()
{
    // The session ends while manager and client can still be reached. ownJid asks the client, so
    // its answer is saved before manager is cleared.
    onClientDisconnected();
    ownJidAfterManager = ownJid();
    QObject::disconnect(manager->client(), nullptr, q, nullptr);
    manager = nullptr;
}

void Session::Private::setError(int type, int condition)
{
    lastError = Stanza::Error(type, condition);
}

void Session::Private::planStep()
{
    // Nothing is lost here: the answer to the open request plans a step itself. The timer joins
    // several changes made in a row into one step and lets the calling code finish first.
    if (waitingAck)
        return;
    lastError.reset();
    if (!stepTimer.isActive())
        stepTimer.start();
}

void Session::Private::setSessionFinished()
{
    if (state == State::Finished && terminatedEmitted)
        return;
    state = State::Finished;
    stepTimer.stop();
    if (!terminatedEmitted) {
        // Set before the signal, so that a slot which ends the session again gets no second round.
        terminatedEmitted = true;
        emit q->terminated();
    }
    signalingContent.clear();
    for (Application *content : std::as_const(contentList)) {
        if (content->state() != State::Finished)
            content->setState(State::Finished);
    }
    const QList<Application *> contents = contentList.values();
    // Emptied before the contents go, so a lookup no longer finds them. Deletion is deferred,
    // which keeps them valid for code further up the call stack.
    contentList.clear();
    initialIncomingUnacceptedContent.clear();
    for (auto it = contents.crbegin(); it != contents.crend(); ++it)
        (*it)->deleteLater();
    q->deleteLater();
}

void Session::Private::onClientDisconnected()
{
    if (state == State::Finished)
        return;
    waitingAck = false;
    // No session-terminate is sent, because the connection that would carry it is gone.
    terminationReason = Reason(Reason::ConnectivityError, QStringLiteral("local side disconnected"));
    setSessionFinished();
}

void Session::Private::onPeerGone()
{
    if (state == State::Finished)
        return;
    qCDebug(lcJingle, "jingle: %s went offline; session %s ends", qPrintable(peer.full()), qPrintable(sid));
    waitingAck = false;
    terminationReason = Reason(Reason::Gone, QStringLiteral("the contact went offline"));
    setSessionFinished();
}

void Session::Private::enterContent(Origin creator, Application *content)
{
    // The creator is part of the key, so both sides can use the same name for different contents.
    const ContentKey key { content->contentName(), creator };
    Application *old = contentList.value(key);
    contentList.insert(key, content);
    // The content it replaces would otherwise stay alive and connected.
    if (old && old != content) {
        signalingContent.remove(old);
        initialIncomingUnacceptedContent.removeOne(old);
        old->disconnect(q);
        delete old;
    }
    if (state != State::Created && content->evaluateOutgoingUpdate().first != Action::NoAction)
        signalingContent.insert(content);
    QObject::connect(content, &Application::updated, q, [this, content]() {
        signalingContent.insert(content);
        planStep();
    });
    QObject::connect(content, &QObject::destroyed, q, [this, content]() {
        signalingContent.remove(content);
        initialIncomingUnacceptedContent.removeOne(content);
        // Searched by pointer, because the Application part is already gone when destroyed is
        // emitted and cannot be asked for its name.
        for (auto it = contentList.begin(); it != contentList.end(); ++it) {
            if (it.value() == content) {
                contentList.erase(it);
                break;
            }
        }
    });
}

QList<QDomElement> Session::Private::groupingElements() const
{
    QList<QDomElement> elements;
    if (!groupingAllowed)
        return elements;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        QDomElement group = doc()->createElementNS(groupingNS, QStringLiteral("group"));
        group.setAttribute(QStringLiteral("semantics"), it.key());
        for (const QString &name : it.value()) {
            QDomElement content = doc()->createElement(QStringLiteral("content"));
            content.setAttribute(QStringLiteral("name"), name);
            group.appendChild(content);
        }
        elements.append(group);
    }
    return elements;
}

// Needs a live manager and sends at once. It does not check waitingAck itself: doStep does, while
// abandon sends regardless.
void Session::Private::sendJingle(Action action, const QList<QDomElement> &elements, const TaskCallback &callback)
{
    JingleElement jingle(action, sid);
    if (action == Action::SessionInitiate)
        jingle.setInitiator(ownJid());
    else if (action == Action::SessionAccept)
        jingle.setResponder(ownJid());
    QDomElement xml = jingle.toXml(doc());
    for (const QDomElement &e : elements)
        xml.appendChild(e);
    // Grouping travels with the next request that offers or accepts contents, and other actions
    // leave it pending. The flag is cleared even if the peer takes no groups and nothing was
    // added.
    if (groupingPending
        && (action == Action::SessionAccept || action == Action::SessionInitiate || action == Action::ContentAccept
            || action == Action::ContentAdd)) {
        const QList<QDomElement> grouping = groupingElements();
        for (const QDomElement &e : grouping)
            xml.appendChild(e);
        groupingPending = false;
    }
    auto *task = new JT(manager->client()->rootTask(), peer);
    QDomElement iq = createIQ(*doc(), QStringLiteral("set"), peer, task->id());
    iq.appendChild(xml);
    task->setIq(iq);
    // With q as context a late answer cannot reach a deleted session. The callback may finish the
    // session, and the step planned after it then stops at the Finished check.
    QObject::connect(task, &Task::finished, q, [this, task, callback]() {
        waitingAck = false;
        if (callback)
            callback(task);
        if (!task->success())
            lastError = task->error();
        planStep();
    });
    // Set before go: a task that finished within the call would clear the flag, and setting it
    // afterwards would stall the session.
    waitingAck = true;
    task->go(true);
}

// True means that the request was sent or the session has ended, so doStep stops. False means that
// a content is not ready, and doStep may still send other updates.
bool Session::Private::trySendSessionAcceptOrInitiate()
{
    if (role == Origin::Responder) {
        for (Application *content : std::as_const(initialIncomingUnacceptedContent)) {
            const Action action = content->evaluateOutgoingUpdate().first;
            if (action == Action::ContentReject) {
                setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
                setSessionFinished();
                return true;
            }
            if (action != Action::ContentAccept)
                return false;
        }
    } else {
        for (Application *content : std::as_const(contentList)) {
            // A content that ran out of transports before anything left has nothing to
            // offer: end the session instead of waiting for it for ever.
            if (content->state() == State::Finished && !content->terminationReason().isNull()) {
                terminationReason = content->terminationReason();
                setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
                setSessionFinished();
                return true;
            }
            const Action action = content->evaluateOutgoingUpdate().first;
            if (action == Action::ContentRemove) {
                setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
                setSessionFinished();
                return true;
            }
            // One content still preparing holds back the whole session-initiate, which has to
            // describe them all.
            if (action != Action::ContentAdd)
                return false;
        }
    }

    // The responder becomes Active with the peer's answer. The initiator only becomes Pending,
    // since a result for session-initiate confirms receipt and not acceptance.
    Action action;
    State nextState;
    if (role == Origin::Responder) {
        action = Action::SessionAccept;
        nextState = State::Active;
    } else {
        // doStep and abandon take an empty sid as proof that no session-initiate was sent, so it
        // is assigned only now that one is about to leave.
        sid = manager->registerSession(q);
        action = Action::SessionInitiate;
        nextState = State::Pending;
    }
    // onSend runs before updates are taken and before sendJingle looks at groupingPending, so a
    // grouping that a pad sets there still goes out with this request.
    for (const auto &pad : std::as_const(transportPads)) {
        if (auto p = pad.toStrongRef())
            p->onSend();
    }
    for (const auto &pad : std::as_const(applicationPads)) {
        if (auto p = pad.toStrongRef())
            p->onSend();
    }
    QList<QDomElement> elements;
    QList<AppCallback> callbacks;
    for (Application *content : std::as_const(contentList)) {
        auto [contentElements, callback] = content->takeOutgoingUpdate();
        elements += contentElements;
        if (callback)
            callbacks.append({ callback, content });
    }
    state = State::AwaitingAck;
    initialIncomingUnacceptedContent.clear();
    const Origin ownRole = role;
    sendJingle(action, elements, [this, callbacks, ownRole, nextState](Task *task) {
        if (!task->success()) {
            qCDebug(lcJingle, "Session accept/initiate returned iq error");
            // Nothing was agreed: the session ends here with its contents.
            waitingAck = false;
            terminationReason = Reason(Reason::GeneralError);
            setSessionFinished();
            return;
        }
        state = nextState;
        for (const AppCallback &entry : callbacks) {
            // The content may have been deleted while the request was open, and its callback may
            // delete it too, hence the second test before start.
            if (!entry.second)
                continue;
            entry.first(task);
            if (ownRole == Origin::Responder && entry.second)
                entry.second->start();
        }
        if (nextState == State::Active)
            emit q->activated();
        planStep();
    });
    return true;
}

// Sends at most one request per run, in this order: termination, queued requests, session-info,
// session-accept or session-initiate, content updates. The rest waits for the step planned by the
// answer.
void Session::Private::doStep()
{
    if (waitingAck) {
        qCDebug(lcJingle, "jingle-doStep: skip step: %s", "waitingAck");
        return;
    }
    if (state == State::Finished) {
        qCDebug(lcJingle, "jingle-doStep: skip step: %s", "session already finished");
        return;
    }
    // Looks at the reason and not at the state, so a terminate call made while a request was open
    // takes effect after its answer.
    if (!terminationReason.isNull() && terminationReason.condition() != Reason::NoReason) {
        // Nothing reached the peer before the session-initiate: there is nobody to tell.
        const bool initiateSent = role == Origin::Responder || !sid.isEmpty();
        if (initiateSent)
            sendJingle(Action::SessionTerminate, { terminationReason.toXml(doc()) });
        waitingAck = false;
        setSessionFinished();
        qCDebug(lcJingle, "jingle-doStep: the step finished the session due to terminationReason previously set");
        return;
    }
    if (state == State::Created) {
        if (role == Origin::Responder) {
            Reason remembered;
            // An unaccepted incoming session ends when every content is at Finishing or beyond,
            // and an empty list counts as that too. The last removal reason found goes to the
            // peer.
            bool allEnding = true;
            for (Application *content : std::as_const(contentList)) {
                if (content->state() < State::Finishing) {
                    allEnding = false;
                    break;
                }
                if (content->state() == State::Finishing) {
                    const OutgoingUpdate update = content->evaluateOutgoingUpdate();
                    if (update.first == Action::ContentRemove && !update.second.isNull())
                        remembered = update.second;
                }
            }
            if (allEnding) {
                terminationReason = remembered;
                QList<QDomElement> elements;
                if (!remembered.isNull())
                    elements.append(remembered.toXml(doc()));
                sendJingle(Action::SessionTerminate, elements);
                waitingAck = false;
                setSessionFinished();
                qCDebug(lcJingle, "jingle-doStep: all apps finished -> session finished");
                return;
            }
        }
        qCDebug(lcJingle, "jingle-doStep: still in Created state. exit");
        return;
    }
    if (!outgoingUpdates.isEmpty()) {
        auto it = outgoingUpdates.begin();
        const Action action = it.key();
        const QueuedRequest request = it.value();
        outgoingUpdates.erase(it);
        sendJingle(action, request.elements, request.callback);
        qCDebug(lcJingle, "jingle-doStep: sent outgoingUpdates");
        return;
    }
    for (const auto &pad : std::as_const(applicationPads)) {
        auto p = pad.toStrongRef();
        if (!p)
            continue;
        const QDomElement info = p->takeOutgoingSessionInfoUpdate();
        if (info.isNull())
            continue;
        sendJingle(Action::SessionInfo, { info }, [](Task *task) {
            if (!task->success())
                qWarning("failure for session-info is ignored");
        });
        qCDebug(lcJingle, "jingle-doStep: sent session info");
        return;
    }
    if (state == State::ReadyToSend && trySendSessionAcceptOrInitiate())
        return;

    qCDebug(lcJingle, "jingle-doStep: %lld applications have updates", qint64(signalingContent.size()));
    // A request has one action, so contents are filed by action and reason and the first entry is
    // sent. Two contents removed for the same reason share a request; one to be accepted is filed
    // apart.
    QMap<QPair<int, int>, QList<Application *>> filed;
    const QList<Application *> signaling = signalingContent.values();
    for (Application *content : signaling) {
        const OutgoingUpdate update = content->evaluateOutgoingUpdate();
        // Contents stay in signalingContent after their update has been sent, so some have nothing
        // to say.
        if (update.first == Action::NoAction)
            continue;
        // Initial contents wait for the session-initiate or session-accept that carries them
        // together. Without this a ready one would leave alone while another is still preparing.
        if (state == State::ReadyToSend && (content->flags() & Application::InitialContent)
            && ((role == Origin::Initiator && update.first == Action::ContentAdd)
                || (role == Origin::Responder && update.first == Action::ContentAccept)))
            continue;
        filed[{ int(update.first), int(update.second.condition()) }].append(content);
    }
    if (filed.isEmpty())
        return;
    const auto first = filed.begin();
    QList<QDomElement> elements;
    QList<AppCallback> callbacks;
    for (Application *content : std::as_const(first.value())) {
        auto [contentElements, callback] = content->takeOutgoingUpdate();
        elements += contentElements;
        if (callback)
            callbacks.append({ callback, content });
    }
    sendJingle(Action(first.key().first), elements, [callbacks](Task *task) {
        for (const AppCallback &entry : callbacks) {
            if (entry.second)
                entry.first(task);
        }
    });
}

Session::Session(Manager *manager, const Jid &peer, Origin role)
    : d(new Private(this))
{
    d->manager = manager;
    d->peer = peer;
    d->role = role;
    // Asks the manager's client about peer, so both must be set before. The answer is taken once
    // and not followed later.
    d->groupingAllowed = checkPeerCaps(QStringLiteral("urn:ietf:rfc:5888"));
    d->stepTimer.setSingleShot(true);
    d->stepTimer.setInterval(0);
    connect(&d->stepTimer, &QTimer::timeout, this, [this]() { d->doStep(); });
    connect(manager->client(), &Client::disconnected, this, [this]() { d->onClientDisconnected(); });
}

Session::~Session()
{
    while (!d->contentList.isEmpty()) {
        Application *content = d->contentList.take(d->contentList.firstKey());
        d->signalingContent.remove(content);
        d->initialIncomingUnacceptedContent.removeOne(content);
        // Otherwise the destroyed handler from enterContent would search and change the lists
        // while this loop runs.
        content->disconnect(this);
        delete content;
    }
    qCDebug(lcJingle, "session %s destroyed", qPrintable(d->sid));
}

void Session::initiate()
{
    emit initiated();
    if (d->role != Origin::Initiator || d->state != State::Created)
        return;
    d->state = State::ReadyToSend;
    // The flag keeps doStep from sending these contents one by one. A content that is ready at
    // once only plans a step, which runs after the loops here.
    for (Application *content : std::as_const(d->contentList)) {
        content->setFlags(content->flags() | Application::InitialContent);
        content->prepare();
    }
    for (const auto &pad : std::as_const(d->transportPads)) {
        if (auto p = pad.toStrongRef())
            p->onLocalAccepted();
    }
    for (const auto &pad : std::as_const(d->applicationPads)) {
        if (auto p = pad.toStrongRef())
            p->onLocalAccepted();
    }
    d->planStep();
}

void Session::accept()
{
    // Only an incoming session that nobody answered yet can be accepted.
    if (d->role != Origin::Responder || d->state != State::Created) {
        qCDebug(lcJingle, "jingle: accept refused in this role or state");
        return;
    }
    // Nothing is sent yet: the session-accept leaves from doStep once the initial contents all
    // evaluate to ContentAccept.
    d->state = State::ReadyToSend;
    for (Application *content : std::as_const(d->contentList))
        content->prepare();
    for (const auto &pad : std::as_const(d->transportPads)) {
        if (auto p = pad.toStrongRef())
            p->onLocalAccepted();
    }
    for (const auto &pad : std::as_const(d->applicationPads)) {
        if (auto p = pad.toStrongRef())
            p->onLocalAccepted();
    }
    d->planStep();
}

void Session::terminate(Reason::Condition condition, const QString &comment)
{
    if (d->state == State::Finished)
        return;
    // Before its session-initiate left, the peer knows nothing of the session.
    if (d->role == Origin::Initiator && (d->state == State::Created || d->state == State::ReadyToSend)) {
        d->terminationReason = Reason(condition, comment);
        d->setSessionFinished();
        return;
    }
    // With a request still open the session-terminate waits for its answer; abandon is the call
    // that does not wait.
    d->state = State::Finishing;
    d->terminationReason = Reason(condition, comment);
    d->planStep();
}

// Ends the session within the call. The session-terminate goes out even while another request is
// unanswered, and without a manager it is left out.
void Session::abandon(Reason::Condition condition, const QString &comment)
{
    if (d->state == State::Finished)
        return;
    d->terminationReason = Reason(condition, comment);
    const bool initiateSent = d->role == Origin::Responder || !d->sid.isEmpty();
    if (initiateSent && d->manager)
        d->sendJingle(Action::SessionTerminate, { d->terminationReason.toXml(d->doc()) });
    d->waitingAck = false;
    d->setSessionFinished();
}

void Session::addContent(Application *content)
{
    // The session owns the content from here on and deletes an earlier one with the same name and
    // creator.
    d->enterContent(d->role, content);
    // initiate and accept prepare what is there when they run; a later content has to be prepared
    // here.
    if (d->state != State::Created)
        content->prepare();
}

Application *Session::newContent(const QString &ns, Origin senders)
{
    auto pad = applicationPad(ns);
    if (!pad)
        return nullptr;
    return pad->manager()->startApplication(pad, pad->generateContentName(senders), d->role, senders);
}

QSharedPointer<Transport> Session::newOutgoingTransport(const QString &ns)
{
    auto pad = transportPad(ns);
    if (!pad)
        return {};
    return pad->manager()->newTransport(pad, d->role);
}

Application *Session::content(const QString &name, Origin creator) const
{
    return d->contentList.value({ name, creator });
}

const Session::ContentList &Session::contentList() const
{
    return d->contentList;
}

QSharedPointer<ApplicationManagerPad> Session::applicationPad(const QString &ns)
{
    // Held weakly, so a pad lives as long as somebody uses it and is shared until then. Afterwards
    // the next call gets a new one from the manager.
    if (auto pad = d->applicationPads.value(ns).toStrongRef())
        return pad;
    if (!d->manager)
        return {};
    ApplicationManagerPad *raw = d->manager->applicationPad(this, ns);
    if (!raw)
        return {};
    QPointer<Session> self(this);
    // The deleter takes the pad out of the cache. A pad can outlive the session, so self is tested
    // before d is touched.
    QSharedPointer<ApplicationManagerPad> pad(raw, [self, ns](ApplicationManagerPad *p) {
        if (self)
            self->d->applicationPads.remove(ns);
        delete p;
    });
    d->applicationPads.insert(ns, pad);
    return pad;
}

QSharedPointer<TransportManagerPad> Session::transportPad(const QString &ns)
{
    if (auto pad = d->transportPads.value(ns).toStrongRef())
        return pad;
    if (!d->manager)
        return {};
    TransportManagerPad *raw = d->manager->transportPad(this, ns);
    if (!raw)
        return {};
    QPointer<Session> self(this);
    QSharedPointer<TransportManagerPad> pad(raw, [self, ns](TransportManagerPad *p) {
        if (self)
            self->d->transportPads.remove(ns);
        delete p;
    });
    d->transportPads.insert(ns, pad);
    return pad;
}

QStringList Session::allApplicationTypes() const
{
    // Only namespaces whose pad is alive are listed, since the deleter removes the others.
    return d->applicationPads.keys();
}

QString Session::preferredApplication() const
{
    return allApplicationTypes().value(0);
}

bool Session::checkPeerCaps(const QString &ns) const
{
    return peerFeatures().test(ns);
}

Features Session::peerFeatures() const
{
    // Without a manager the peer counts as having no features.
    if (!d->manager)
        return Features();
    return d->manager->client()->capsManager()->features(d->peer);
}

bool Session::isGroupingAllowed() const
{
    return d->groupingAllowed;
}

void Session::setGrouping(const QString &semantics, const QStringList &contentNames)
{
    d->groups.insert(semantics, contentNames);
    // No step is planned, so the grouping waits for the next request that carries contents.
    d->groupingPending = true;
}

Manager *Session::manager() const
{
    return d->manager;
}
Jid Session::peer() const
{
    return d->peer;
}
Origin Session::role() const
{
    return d->role;
}
Origin Session::peerRole() const
{
    return negateOrigin(d->role);
}

Jid Session::initiator() const
{
    // ownJid is used on our side, so in a room this is the JID with our nick.
    return d->role == Origin::Initiator ? d->ownJid() : d->peer;
}

Jid Session::responder() const
{
    return d->role == Origin::Responder ? d->ownJid() : d->peer;
}

QString Session::sid() const
{
    return d->sid;
}
State Session::state() const
{
    return d->state;
}
Reason Session::terminationReason() const
{
    return d->terminationReason;
}
std::optional<Stanza::Error> Session::lastError() const
{
    return d->lastError;
}
Jid Session::localParty() const
{
    return d->ownJid();
}

} // namespace Jingle
} // namespace XMPP
