/*
 * Turns the jingle elements sent by the peer into changes of the session's contents, transports
 * and state, and decides what the peer is told in return. A new session enters through
 * incomingInitiate; later requests enter through updateFromXml, which picks a handler by action. A
 * return value of true means the request itself is accepted, while false refuses it with the
 * stanza error left in lastError. Requests that list contents are parsed before the session's own
 * list changes. A content that is well formed but unusable does not fail the request: it is queued
 * in outgoingUpdates as a reject or remove, and planStep is called to move the session on.
 */
#include "application.h"
#include "client.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "jinglesession_p.h"
#include "transport.h"

#include <QtXml/QDomDocument>

// How a session reads the requests of its peer.

namespace XMPP {
namespace Jingle {

namespace {

// Takes direct children only, in document order. That order matters to parseContentAddList, where
// one name may occur more than once.
QList<QDomElement> contentChildren(const QDomElement &jingle)
{
    QList<QDomElement> list;
    for (QDomElement c = jingle.firstChildElement(QStringLiteral("content")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("content")))
        list.append(c);
    return list;
}

} // namespace

// Has three outcomes. An unknown transport namespace gives ok with a condition and no transport,
// so callers can reject just that content. A transport that took the element gives ok with no
// condition. Otherwise ok is not set, and callers treat the content as malformed.
Session::Private::ParsedTransport Session::Private::parseIncomingTransport(const QDomElement &content)
{
    ParsedTransport parsed;
    const QDomElement element = content.firstChildElement(QStringLiteral("transport"));
    const QString ns = element.namespaceURI();
    auto pad = q->transportPad(ns);
    if (!pad) {
        parsed.condition = Reason::UnsupportedTransports;
        parsed.ok = true;
        return parsed;
    }
    // The transport is the peer's proposal, so its creator is the opposite of the own role: for an
    // initiator it is the responder.
    auto transport = pad->manager()->newTransport(pad, negateOrigin(role));
    if (transport && transport->update(element)) {
        parsed.transport = transport;
        parsed.ok = true;
    }
    return parsed;
}

// Builds an application from one offered content. Malformed input leaves the result at its
// default, which callers read as Unparsed and which fails the whole request; Rejected concerns
// this content alone.
Session::Private::ParsedContent Session::Private::parseContentAdd(const QDomElement &content)
{
    ParsedContent parsed;
    const QDomElement description = content.firstChildElement(QStringLiteral("description"));
    const QString descriptionNS = description.namespaceURI();
    const ContentAttributes attributes(content);
    const ParsedTransport transport = parseIncomingTransport(content);
    if (attributes.creator == Origin::None || attributes.name.isEmpty() || description.isNull()
        || descriptionNS.isEmpty() || !transport.ok)
        return parsed;
    auto pad = q->applicationPad(descriptionNS);
    // Checked before the application pad, so a content whose transport and application are both
    // unknown is refused with UnsupportedTransports.
    if (transport.condition != Reason::NoReason) {
        parsed.result = ContentParseResult::Rejected;
        parsed.condition = transport.condition;
        return parsed;
    }
    if (!pad) {
        parsed.result = ContentParseResult::Rejected;
        parsed.condition = Reason::UnsupportedApplications;
        return parsed;
    }
    // From here on this function owns the application: each failing path has to delete it or hand
    // it over in parsed.application.
    Application *application
        = pad->manager()->startApplication(pad, attributes.name, attributes.creator, attributes.senders);
    if (!application)
        return parsed;
    const Application::SetDescError status = application->setRemoteOffer(description);
    if (status == Application::IncompatibleParameters) {
        parsed.text = application->lastReason().text();
        delete application;
        parsed.result = ContentParseResult::Rejected;
        parsed.condition = Reason::IncompatibleParameters;
        return parsed;
    }
    if (status == Application::Unparsed) {
        delete application;
        return parsed;
    }
    parsed.application = application;
    // When the transport is refused the application still travels in parsed, and
    // parseContentAddList deletes it.
    if (application->setTransport(transport.transport)) {
        parsed.result = ContentParseResult::Ok;
    } else {
        parsed.result = ContentParseResult::Rejected;
        parsed.condition = Reason::IncompatibleParameters;
    }
    return parsed;
}

// Reduces the offered contents to one application per name. Contents sharing a name are
// alternatives, and a name counts as refused only if none of them works. For example, "a" with an
// unknown transport followed by "a" with a known one puts "a" into refused, then takes it out
// again, and the result is Ok. The caller owns the returned applications, and gets them even when
// the result is Rejected.
Session::Private::ParsedContentList Session::Private::parseContentAddList(const QDomElement &jingle)
{
    QMap<QString, Application *> collected;
    QMap<QString, QPair<QDomElement, Reason::Condition>> refused;
    QMap<QString, QString> refusedTexts;
    ParsedContentList out;
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ParsedContent parsed = parseContentAdd(content);
        if (parsed.result == ContentParseResult::Unparsed) {
            // One malformed content voids the whole request, so the applications built for the
            // contents before it are deleted here; nobody else knows them yet.
            setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
            qDeleteAll(collected);
            out.result = ContentParseResult::Unparsed;
            out.condition = parsed.condition;
            return out;
        }
        const QString name = content.attribute(QStringLiteral("name"));
        if (parsed.result == ContentParseResult::Rejected) {
            delete parsed.application;
            // An alternative that already works outweighs this failure, so the name is not marked
            // as refused.
            if (!collected.contains(name)) {
                refused.insert(name, { content, parsed.condition });
                refusedTexts.insert(name, parsed.text);
            }
            continue;
        }
        refused.remove(name);
        refusedTexts.remove(name);
        // Two working alternatives compete by transport. The one in place stays unless it prefers
        // the newcomer's, and the loser is deleted, so each name keeps exactly one application.
        Application *existing = collected.value(name);
        if (!existing) {
            collected.insert(name, parsed.application);
        } else if (existing->wantBetterTransport(parsed.application->transport())) {
            delete existing;
            collected.insert(name, parsed.application);
        } else {
            delete parsed.application;
        }
    }
    out.applications = collected.values();
    if (!refused.isEmpty()) {
        out.result = ContentParseResult::Rejected;
        // One reason stands for all refused contents. QMap sorts by key, so it belongs to the
        // lowest name, not to the first one sent: with "video" refused before "audio", the reason
        // is that of "audio". Both maps hold the same names, so condition and text belong
        // together.
        out.condition = refused.first().second;
        out.text = refusedTexts.first();
        for (const auto &entry : std::as_const(refused))
            out.rejected.append(entry.first);
        return out;
    }
    out.result = ContentParseResult::Ok;
    out.condition = Reason::Success;
    return out;
}

// Applies the peer's answer to one content that this side offered. The application stays owned by
// contentList, whatever the result.
Session::Private::ParsedContent Session::Private::parseContentAccept(const QDomElement &content)
{
    ParsedContent parsed;
    const QDomElement description = content.firstChildElement(QStringLiteral("description"));
    const QDomElement transportElement = content.firstChildElement(QStringLiteral("transport"));
    const ContentAttributes attributes(content);
    // Only the creator's counterpart can accept a content, so the creator named here must be the
    // own role.
    if (attributes.creator == Origin::None || attributes.name.isEmpty() || attributes.creator != role
        || description.isNull() || transportElement.isNull() || description.namespaceURI().isEmpty()
        || transportElement.namespaceURI().isEmpty())
        return parsed;
    // A content that is unknown or not waiting for an answer is Unexpected. This also catches a
    // second answer to the same content, as the first one has moved it out of Pending.
    Application *application = contentList.value({ attributes.name, role });
    if (!application || application->state() != State::Pending) {
        parsed.result = ContentParseResult::Unexpected;
        return parsed;
    }
    parsed.application = application;
    // An answer may not switch to another application or transport type; both namespaces must be
    // those of the offer.
    if (application->pad()->ns() != description.namespaceURI() || !application->transport()
        || application->transport()->pad()->ns() != transportElement.namespaceURI())
        return parsed;
    if (!application->transport()->update(transportElement))
        return parsed;
    const Application::SetDescError status = application->setRemoteAnswer(description);
    if (status == Application::Unparsed)
        return parsed;
    // An answer that was understood must also have brought the application to Accepted; any other
    // state counts as incompatible.
    if (status == Application::IncompatibleParameters || application->state() != State::Accepted) {
        parsed.result = ContentParseResult::Rejected;
        parsed.condition = Reason::IncompatibleParameters;
        return parsed;
    }
    parsed.result = ContentParseResult::Ok;
    return parsed;
}

// Reads the contents of a session-accept or content-accept. The flag is false if the request as a
// whole is unusable. Otherwise the list holds the accepted applications, which the caller starts
// when the session's state allows it. The name alone serves as key, because parseContentAccept
// lets through only contents created by the own role.
QPair<bool, QList<Application *>> Session::Private::parseContentAcceptList(const QDomElement &jingle)
{
    QMap<QString, Application *> accepted;
    QMap<QString, QPair<QDomElement, Reason::Condition>> refused;
    // parseContentAccept has already moved these applications to Accepted. When a later content
    // spoils the request they return to Pending, or its state check would turn down a further
    // answer to them.
    auto backToPending = [&accepted]() {
        for (Application *application : std::as_const(accepted))
            application->setState(State::Pending);
    };
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ParsedContent parsed = parseContentAccept(content);
        if (parsed.result == ContentParseResult::Unparsed || parsed.result == ContentParseResult::Unexpected) {
            backToPending();
            return { false, {} };
        }
        const QString name = parsed.application->contentName();
        if (accepted.contains(name) || refused.contains(name)) {
            backToPending();
            return { false, {} };
        }
        if (parsed.result == ContentParseResult::Rejected) {
            parsed.application->setState(State::Finished);
            refused.insert(name, { content, parsed.condition });
        } else {
            accepted.insert(name, parsed.application);
        }
    }
    if (!refused.isEmpty()) {
        // Runs from the event loop, after the caller has updated the state and started what was
        // accepted. The map is captured by value since the local one is gone by then, and with q
        // as context the call is dropped if the session is destroyed first.
        QTimer::singleShot(0, q, [this, refused]() {
            QList<QDomElement> elements;
            QStringList names;
            for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
                elements.append(it.value().first);
                names.append(it.key());
            }
            elements.append(Reason(refused.first().second).toXml(doc()));
            // The refused applications stay in contentList until the content-remove has been dealt
            // with, and only then are deleted. A name removed meanwhile gives a null pointer,
            // which delete ignores. If no content is left, the session ends.
            outgoingUpdates.insert(Action::ContentRemove, { elements, [this, names](Task *) {
                                                               for (const QString &name : names)
                                                                   delete contentList.take({ name, role });
                                                               if (contentList.isEmpty())
                                                                   setSessionFinished();
                                                           } });
            planStep();
        });
    }
    return { true, accepted.values() };
}

// Returns true for a rejected offer too: the request was understood, and the refusal is expressed
// through terminationReason. Only a malformed offer returns false.
bool Session::incomingInitiate(const JingleElement &jingle, const QDomElement &element)
{
    d->sid = jingle.sid();
    if (jingle.initiator().isValid() && !jingle.initiator().compare(d->peer, true))
        d->peer = jingle.initiator();
    const Private::ParsedContentList parsed = d->parseContentAddList(element);
    switch (parsed.result) {
    case Private::ContentParseResult::Ok:
        d->initialIncomingUnacceptedContent = parsed.applications;
        // The flag is set before enterContent, so the application already carries it when it joins
        // the session. These pointers are then held both in contentList and in
        // initialIncomingUnacceptedContent.
        for (Application *content : parsed.applications) {
            content->setFlags(content->flags() | Application::InitialContent);
            d->enterContent(Origin::Initiator, content);
        }
        d->planStep();
        return true;
    // At session start one refused name refuses the whole offer, so the applications that did work
    // are deleted as well. A later content-add keeps them instead.
    case Private::ContentParseResult::Rejected:
        d->terminationReason = Reason(parsed.condition, parsed.text);
        qDeleteAll(parsed.applications);
        d->planStep();
        return true;
    default:
        // Parsing normally leaves an error already; this keeps it and fills in a general one only
        // if there is none.
        if (!d->lastError)
            d->setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
        return false;
    }
}

bool Session::updateFromXml(Action action, const QDomElement &jingle)
{
    if (d->state == State::Finished) {
        Stanza::Error error(Stanza::Error::Cancel, Stanza::Error::UnexpectedRequest);
        QDomDocument document = jingle.ownerDocument();
        attachJingleErrorCondition(&document, error, OutOfOrder);
        d->lastError = error;
        return false;
    }
    switch (action) {
    case Action::TransportAccept:
        return d->handleIncomingTransportAccept(jingle);
    case Action::TransportInfo:
        return d->handleIncomingTransportInfo(jingle);
    case Action::TransportReplace:
        return d->handleIncomingTransportReplace(jingle);
    case Action::SessionInfo:
        return d->handleIncomingSessionInfo(jingle);
    case Action::ContentAccept:
        return d->handleIncomingContentAccept(jingle);
    case Action::ContentAdd:
        return d->handleIncomingContentAdd(jingle);
    case Action::ContentRemove:
        return d->handleIncomingContentRemove(jingle);
    case Action::SessionAccept:
        return d->handleIncomingSessionAccept(jingle);
    case Action::SessionTerminate:
        // Set before the session finishes, so that terminationReason() already gives the peer's
        // reason by then.
        d->terminationReason = Reason(jingle.firstChildElement(QStringLiteral("reason")));
        d->setSessionFinished();
        return true;
    default:
        d->setError(Stanza::Error::Cancel, Stanza::Error::FeatureNotImplemented);
        return false;
    }
}

bool Session::Private::handleIncomingSessionAccept(const QDomElement &jingle)
{
    // Only the initiator waits for a session-accept, and only once.
    if (role != Origin::Initiator || state != State::Pending) {
        setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
        return false;
    }
    const auto [ok, accepted] = parseContentAcceptList(jingle);
    if (!ok) {
        setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
        return false;
    }
    // Changed only after the whole answer has been read. A malformed session-accept leaves the
    // session Pending, so a correct one can still follow.
    state = State::Connecting;
    for (Application *application : accepted)
        application->start();
    // Delayed so that slots run after this handler has returned; one that ends the session cannot
    // disturb the steps below.
    QTimer::singleShot(0, q, [this]() { emit q->activated(); });
    planStep();
    return true;
}

// Unlike session-accept this is open to both roles, as either side may have added contents. The
// test on state relies on the order of the State values.
bool Session::Private::handleIncomingContentAccept(const QDomElement &jingle)
{
    const auto [ok, accepted] = parseContentAcceptList(jingle);
    if (!ok) {
        setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
        return false;
    }
    if (state > State::Connecting) {
        for (Application *application : accepted)
            application->start();
    }
    planStep();
    return true;
}

// Takes a mixed request apart: usable contents join the session, while the refused ones go back
// together in a single content-reject.
bool Session::Private::handleIncomingContentAdd(const QDomElement &jingle)
{
    const ParsedContentList parsed = parseContentAddList(jingle);
    if (parsed.result == ContentParseResult::Unparsed) {
        setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
        return false;
    }
    if (parsed.result == ContentParseResult::Rejected) {
        QList<QDomElement> elements;
        // The elements belong to the document of the request, so deep copies are imported into the
        // one used for sending.
        for (const QDomElement &e : parsed.rejected)
            elements.append(doc()->importNode(e, true).toElement());
        elements.append(Reason(parsed.condition).toXml(doc()));
        outgoingUpdates.insert(Action::ContentReject, { elements, TaskCallback() });
    }
    for (Application *application : parsed.applications)
        enterContent(negateOrigin(role), application);
    // Emitted once per request, however many contents it brought, and only after they can be found
    // in contentList.
    if (!parsed.applications.isEmpty())
        QTimer::singleShot(0, q, [this]() { emit q->newContentReceived(); });
    planStep();
    return true;
}

// Works in two passes, so that a malformed content refuses the request before anything has been
// removed.
bool Session::Private::handleIncomingContentRemove(const QDomElement &jingle)
{
    QList<Application *> collected;
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ContentAttributes attributes(content);
        if (attributes.creator == Origin::None || attributes.name.isEmpty()) {
            setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
            return false;
        }
        // Unknown contents are skipped without an error. A content named twice is collected once,
        // as it would otherwise be deleted twice below.
        Application *application = contentList.value({ attributes.name, attributes.creator });
        if (application && !collected.contains(application))
            collected.append(application);
    }
    const QDomElement reasonElement = jingle.firstChildElement(QStringLiteral("reason"));
    const Reason reason = reasonElement.isNull() ? Reason(Reason::Success) : Reason(reasonElement);
    // The application hears the reason while it is still listed. Its name and creator form the
    // key, so the entry has to go before the object is deleted.
    for (Application *application : std::as_const(collected)) {
        application->incomingRemove(reason);
        contentList.remove({ application->contentName(), application->creator() });
        delete application;
    }
    // Without contents the session has nothing left to do, so the reason for the removal becomes
    // the reason for its end, with Success standing in for one that is missing or unreadable.
    if (contentList.isEmpty())
        terminationReason = reason.isNull() ? Reason(Reason::Success) : reason;
    planStep();
    return true;
}

bool Session::Private::handleIncomingSessionInfo(const QDomElement &jingle)
{
    const QDomElement first = jingle.firstChildElement();
    if (first.isNull()) {
        // An empty session-info is a ping: a plain acknowledgement tells the peer that the session
        // exists.
        if (state != State::Created)
            return true;
        setError(Stanza::Error::Cancel, Stanza::Error::UnexpectedRequest);
        return false;
    }
    for (QDomElement child = first; !child.isNull(); child = child.nextSiblingElement()) {
        // Only pads already in use by this session are asked. The strong reference keeps the pad
        // alive during the call.
        auto pad = applicationPads.value(child.namespaceURI()).toStrongRef();
        if (!pad)
            continue;
        // The pad gets the whole jingle element, not just the child that led to it. The first pad
        // found decides alone: if it declines, the remaining children are not tried.
        if (pad->incomingSessionInfo(jingle))
            return true;
        break;
    }
    // Nobody here understands the payload: say so instead of sending an empty error.
    lastError = makeJingleError(doc(), UnsupportedInfo, Stanza::Error::Cancel, Stanza::Error::FeatureNotImplemented);
    return false;
}

bool Session::Private::handleIncomingTransportAccept(const QDomElement &jingle)
{
    QList<QPair<Application *, QDomElement>> kept;
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ContentAttributes attributes(content);
        const QDomElement transportElement = content.firstChildElement(QStringLiteral("transport"));
        if (attributes.creator == Origin::None || attributes.name.isEmpty() || transportElement.isNull()
            || transportElement.namespaceURI().isEmpty()) {
            setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
            return false;
        }
        Application *application = contentList.value({ attributes.name, attributes.creator });
        const auto transport = application ? application->transport() : QSharedPointer<Transport>();
        // The accept must answer a transport this side proposed, still pending and of the same
        // type. One that comes too late, after the transport has changed, is logged and skipped,
        // and the request still succeeds.
        if (transport && transport->creator() == role && transport->state() == State::Pending
            && transport->pad()->ns() == transportElement.namespaceURI())
            kept.append({ application, transportElement });
        else
            qInfo("ignore out of order transport-accept");
    }
    for (const auto &entry : std::as_const(kept))
        entry.first->incomingTransportAccept(entry.second);
    planStep();
    return true;
}

bool Session::Private::handleIncomingTransportInfo(const QDomElement &jingle)
{
    QList<QPair<QSharedPointer<Transport>, QDomElement>> updates;
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ContentAttributes attributes(content);
        Application *application = attributes.creator == Origin::None || attributes.name.isEmpty()
            ? nullptr
            : contentList.value({ attributes.name, attributes.creator });
        const QDomElement transportElement = content.firstChildElement(QStringLiteral("transport"));
        // Stricter than transport-accept: one content that is unknown, ending or of another
        // transport type refuses the request before any transport is touched.
        if (!application || application->state() >= State::Finishing || !application->transport()
            || transportElement.isNull() || transportElement.namespaceURI() != application->transport()->pad()->ns()) {
            setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
            return false;
        }
        updates.append({ application->transport(), transportElement });
    }
    // Stops at the first transport that refuses its element and passes on that transport's error.
    // Updates made before it stay in effect.
    for (const auto &entry : std::as_const(updates)) {
        if (!entry.first->update(entry.second)) {
            lastError = entry.first->lastError();
            return false;
        }
    }
    return true;
}

// Sorts the proposals into kept and rejected, and applies the kept ones only after all contents
// have been checked. If both sides are replacing the same transport at once, the initiator's
// proposal wins.
bool Session::Private::handleIncomingTransportReplace(const QDomElement &jingle)
{
    qCDebug(lcJingle, "handle incoming transport replace");
    // The content element is kept along with the transport, as it has to be sent back if
    // setTransport refuses later.
    struct Replacement {
        QDomElement content;
        QSharedPointer<Transport> transport;
        Application *application;
    };
    QList<Replacement> kept;
    QList<QDomElement> rejected;
    bool tieBreak = false;
    const QList<QDomElement> contents = contentChildren(jingle);
    for (const QDomElement &content : contents) {
        const ContentAttributes attributes(content);
        const ParsedTransport proposed = parseIncomingTransport(content);
        if (attributes.creator == Origin::None || attributes.name.isEmpty() || !proposed.ok) {
            setError(Stanza::Error::Cancel, Stanza::Error::BadRequest);
            return false;
        }
        Application *application = contentList.value({ attributes.name, attributes.creator });
        if (!application || (application->creator() == role && application->state() < State::Pending)) {
            qCDebug(lcJingle, "not existing app or inappropriate app state");
            setError(Stanza::Error::Cancel, Stanza::Error::ItemNotFound);
            return false;
        }
        if (proposed.condition != Reason::NoReason) {
            qCDebug(lcJingle, "failed to construct transport");
            rejected.append(content);
            continue;
        }
        const auto current = application->transport();
        // The own replacement has been sent but not acknowledged, so the two requests crossed. The
        // initiator refuses the peer's; a responder in the same position goes on and considers it.
        if (current && !current->isRemote() && current->state() == State::AwaitingAck && role == Origin::Initiator) {
            tieBreak = true;
            continue;
        }
        if (application->transportSelector()
            && !application->transportSelector()->canReplace(current, proposed.transport)) {
            qCDebug(lcJingle, "incoming unsupported or already used transport");
            rejected.append(content);
            continue;
        }
        if (!application->isTransportReplaceEnabled()) {
            qCDebug(lcJingle, "transport replace is disabled for %s", qPrintable(application->contentName()));
            rejected.append(content);
            continue;
        }
        kept.append({ content, proposed.transport, application });
    }
    if (tieBreak) {
        // The error turns down the request for all contents, yet proposals for the others are not
        // wasted. If "a" collides and "b" does not, the transport offered for "b" is passed to
        // selectNextTransport, unless "b" has an own transport that is still to be sent.
        for (const Replacement &r : std::as_const(kept)) {
            const auto current = r.application->transport();
            if (current && current->creator() == role
                && (current->state() == State::Created || current->state() == State::ReadyToSend))
                continue;
            r.application->selectNextTransport(r.transport);
        }
        lastError = makeTieBreakError(doc());
        return false;
    }
    for (const Replacement &r : std::as_const(kept)) {
        if (!r.application->setTransport(r.transport))
            rejected.append(r.content);
    }
    if (!rejected.isEmpty()) {
        QList<QDomElement> elements;
        for (const QDomElement &e : std::as_const(rejected))
            elements.append(doc()->importNode(e, true).toElement());
        outgoingUpdates.insert(Action::TransportReject, { elements, TaskCallback() });
    }
    planStep();
    return true;
}

} // namespace Jingle
} // namespace XMPP
