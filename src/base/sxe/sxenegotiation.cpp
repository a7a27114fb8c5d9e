/*
 * Runs the handshake that lets two peers, or a room, share one document. A received message is
 * matched to a stored negotiation by session id and sender or gets a new one, and the children of
 * its negotiation element then go one by one to the step method of that negotiation's role. A step
 * moves the state on and fills a response, which is sent before the next step is read. The invited
 * side goes from Fresh through InvitationAccepted and ReceivingDocument to Established; the holder
 * goes from InvitationSent to Established, or from Established through HistoryOffered and back
 * when somebody joins a running session. The negotiations_ hash owns the negotiations, so a
 * pointer must not be used after dropNegotiation() or the timeout.
 */
#include "capsmanager.h"
#include "client.h"
#include "kivoptions.h"
#include "pendingnegotiation.h"
#include "sxemanager.h"
#include "sxeprolog.h"
#include "xmppfeatures.h"

#include <QtCore/QDebug>

#include <algorithm>

namespace {

// A prolog travels in an attribute of document-begin as "data:text/xml," followed by the text.
// holderStep() writes that form, and invitedStep() checks for this prefix and takes what follows
// the first comma.
const QString dataPrefix = QStringLiteral("data:");

} // namespace

// Counts distinct objects through a set, so a negotiation would count once even if the hash held
// it twice.
int SxeManager::pendingNegotiationCount() const
{
    const QList<PendingNegotiation *> pending = negotiations_.values();
    return int(QSet<PendingNegotiation *>(pending.begin(), pending.end()).size());
}

// The peer must advertise shared editing itself as well as each wanted feature, so an empty list
// still asks for the former. Without a client or a capabilities manager nothing is known of the
// peer and the answer is no.
bool SxeManager::peerSupports(const XMPP::Jid &jid, const QList<QString> &features) const
{
    if (!client_ || !client_->capsManager())
        return false;
    const XMPP::Features known = client_->capsManager()->features(jid);
    return known.test(SxeEdit::xmlns())
        && std::all_of(features.begin(), features.end(), [&](const QString &feature) { return known.test(feature); });
}

// Builds an sxe element with a negotiation element inside it and, if a child name is given, one
// empty element inside that. Without a name the negotiation element stays empty for the caller to
// fill, as startSession() does with its invitation.
QDomElement SxeManager::negotiationPayload(const QString &sessionId, const QString &child)
{
    QDomDocument *doc = outgoingDocument();
    QDomElement sxe = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    sxe.setAttribute(QStringLiteral("session"), sessionId);
    QDomElement negotiation = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("negotiation"));
    sxe.appendChild(negotiation);
    if (!child.isEmpty())
        negotiation.appendChild(doc->createElementNS(SxeEdit::xmlns(), child));
    return sxe;
}

// Sends an invitation and records it as a Holder negotiation. No session exists yet: holderStep()
// opens it and loads the document into it when the first acceptance arrives.
void SxeManager::startSession(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat,
    const QDomDocument &document, const QList<QString> &features)
{
    // A room advertises no features of its occupants: each of them answers for itself.
    if (!groupChat && !peerSupports(target, features)) {
        qDebug().noquote() << QStringLiteral(
            "Tried to start an SXE session with %1 but the client doesn't support all features.")
                                  .arg(target.full());
        return;
    }
    QString sessionId;
    // The id is drawn again while a session known to this manager already has it, since ids are
    // what incoming messages are matched by.
    do {
        sessionId = SxeSession::makeUuid();
    } while (sessionById(sessionId));
    if (features.isEmpty())
        return;

    QDomElement sxe = negotiationPayload(sessionId);
    QDomElement negotiationElement = sxe.firstChildElement();
    QDomDocument *doc = outgoingDocument();
    QDomElement invitation = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("invitation"));
    for (const QString &feature : features) {
        QDomElement element = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("feature"));
        element.appendChild(doc->createTextNode(feature));
        invitation.appendChild(element);
    }
    negotiationElement.appendChild(invitation);

    auto *negotiation = new PendingNegotiation;
    negotiation->role = PendingNegotiation::Holder;
    negotiation->state = PendingNegotiation::InvitationSent;
    negotiation->sessionId = sessionId;
    // Target and peer start out the same. For a room both are the room's JID, and an occupant who
    // accepts later gets a copy of this negotiation whose peer is that occupant while the target
    // stays the room.
    negotiation->target = target;
    negotiation->peer = target;
    negotiation->ownJid = ownJid;
    negotiation->groupChat = groupChat;
    negotiation->document = document;
    negotiation->features = features;
    // Stored before the invitation is sent, so that an answer finds it.
    negotiations_.insert(sessionId, negotiation);
    // A room reflects the invitation back from this account's own occupant JID.
    if (ownJid.isValid() && !ownJids_.contains(ownJid.full()))
        ownJids_.append(ownJid.full());

    sendSxe(sxe, target, groupChat);
    // One timer serves all negotiations. Starting it while it runs begins the wait anew, so the
    // older negotiations wait longer too.
    negotiationTimer_.start();
}

// Makes and stores a negotiation for a message that fits none. If the session is known, this side
// is its Holder and the negotiation starts as Established, which is the state a connect-request
// needs; otherwise this side is Invited and starts as Fresh. The hash owns the result.
PendingNegotiation *SxeManager::negotiationFromMessage(const XMPP::Message &message)
{
    const QDomElement sxe = message.sxe();
    auto *negotiation = new PendingNegotiation;
    negotiation->sessionId = sxe.attribute(QStringLiteral("session"));
    negotiation->session = sessionById(negotiation->sessionId);
    negotiation->peer = message.from();
    if (negotiation->session) {
        negotiation->role = PendingNegotiation::Holder;
        negotiation->state = PendingNegotiation::Established;
        negotiation->target = negotiation->session->target();
        negotiation->groupChat = negotiation->session->groupChat();
        negotiation->ownJid = negotiation->session->ownJid();
        negotiation->features = negotiation->session->features();
    } else {
        negotiation->role = PendingNegotiation::Invited;
        negotiation->state = PendingNegotiation::Fresh;
        if (message.type() == XMPP::Message::Groupchat) {
            negotiation->groupChat = true;
            const QString bare = message.from().bare();
            // The list holds full JIDs, so the part before the slash is compared with the room's
            // bare JID. The first entry for the room tells under which occupant JID this account
            // sits in it.
            for (const QString &own : std::as_const(ownJids_)) {
                if (own.section(QLatin1Char('/'), 0, 0) == bare) {
                    negotiation->ownJid = XMPP::Jid(own);
                    break;
                }
            }
            // The session belongs to the whole room, so the occupant's resource is taken off the
            // target; the peer keeps it and stays the one who is answered.
            negotiation->target = message.from().withResource(QString());
        } else {
            negotiation->groupChat = false;
            negotiation->target = message.from();
        }
        // This covers one-to-one messages and rooms with no entry in ownJids_: the address the
        // message was sent to stands in.
        if (negotiation->ownJid.full().isEmpty())
            negotiation->ownJid = message.to();
    }
    negotiationTimer_.start();
    negotiations_.insert(negotiation->sessionId, negotiation);
    return negotiation;
}

// Returns the session only when this message leaves the negotiation Established. It returns null
// while the handshake is still going on, and also when the message was dropped or the negotiation
// ended without a session.
QPointer<SxeSession> SxeManager::handleNegotiationMessage(const XMPP::Message &message)
{
    const bool groupChatMessage = message.type() == XMPP::Message::Groupchat;
    if (!groupChatMessage
        && KivOptions::instance()
               ->getOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false)
               .toBool()
        && knows_ && !knows_(message.from())) {
        qDebug("SXE invitation received from contact that is not in roster.");
        return nullptr;
    }
    const QDomElement sxe = message.sxe();
    const QString sessionId = sxe.attribute(QStringLiteral("session"));

    PendingNegotiation *negotiation = nullptr;
    const QList<PendingNegotiation *> candidates = negotiations_.values(sessionId);
    // QMultiHash gives the newest first; the first stored one is wanted.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        // The resource counts in this comparison, so several occupants of one room can negotiate
        // the same session id side by side.
        if ((*it)->peer.compare(message.from(), true)) {
            negotiation = *it;
            break;
        }
    }
    if (!negotiation) {
        // An occupant answers a room's invitation from its own JID in the room: it gets a
        // negotiation of its own, and the room's stays for the other occupants.
        const bool accepts = !sxe.elementsByTagName(QStringLiteral("accept-invitation")).isEmpty();
        for (auto it = candidates.crbegin(); accepts && it != candidates.crend(); ++it) {
            PendingNegotiation *room = *it;
            if (room->role == PendingNegotiation::Holder && room->state == PendingNegotiation::InvitationSent
                && room->groupChat && room->peer.resource().isEmpty() && !message.from().resource().isEmpty()
                && room->peer.compare(message.from(), false)) {
                // The copy brings along the document and features of the invitation. The session
                // is looked up afresh: the first occupant to accept finds none and has it opened
                // from the document, and a second one joins that same session.
                negotiation = new PendingNegotiation(*room);
                negotiation->peer = message.from();
                negotiation->session = sessionById(sessionId);
                negotiations_.insert(sessionId, negotiation);
                break;
            }
        }
    }
    if (!negotiation) {
        const QPointer<SxeSession> existing = sessionById(sessionId);
        // For a session that already runs, a sender who has no part in it is turned away before
        // anything is stored or answered.
        if (existing && !mayTakePart(existing, message)) {
            qDebug().noquote() << "Dropped a shared-editing negotiation for session" << sessionId << "from"
                               << message.from().full() << ", who does not take part in it.";
            return nullptr;
        }
        // The limit holds for unknown sessions only. With 256 negotiations stored, a message for
        // one more unknown session is dropped without an answer, while members of running sessions
        // still get theirs.
        if (!existing && pendingNegotiationCount() >= maxNegotiations) {
            qDebug("Too many shared-editing negotiations at once; one more dropped.");
            return nullptr;
        }
        negotiation = negotiationFromMessage(message);
    }

    for (QDomElement child = sxe.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("negotiation")) {
            if (negotiation->state == PendingNegotiation::Established && negotiation->session)
                qDebug("Children after <negotiation/> in <sxe/>.");
            continue;
        }
        for (QDomNode step = child.firstChild(); !step.isNull(); step = step.nextSibling()) {
            // The steps emit signals, and a receiver may delete this manager. The guard is
            // therefore tested before any member is touched again. A step that returns false has
            // ended its negotiation, so that pointer is not used either.
            const QPointer<SxeManager> guard(this);
            QDomElement response = outgoingDocument()->createElementNS(SxeEdit::xmlns(), QStringLiteral("negotiation"));
            const bool carryOn = negotiation->role == PendingNegotiation::Invited
                ? invitedStep(negotiation, step, response)
                : holderStep(negotiation, step, response);
            if (!guard || !carryOn)
                return nullptr;
            // A step that has nothing to say leaves the response empty and nothing is sent. The
            // history step sends its response itself, and sendNegotiation() empties it, so it does
            // not go out a second time here.
            if (response.hasChildNodes())
                sendNegotiation(negotiation, response);
        }
    }

    // Nothing in the message started an invitation, as when a stray document-end names an unknown
    // session, so the negotiation made for it is thrown away. One that is asking is still Fresh
    // too, but it has to stay for the user's answer.
    if (negotiation->state == PendingNegotiation::Fresh && !negotiation->asking) {
        dropNegotiation(negotiation);
        return nullptr;
    }
    if (negotiation->state == PendingNegotiation::Established) {
        // The session is copied out first because dropNegotiation() deletes the object that holds
        // it. The negotiation has done its work at this point; a later connect-request gets a new
        // one.
        const QPointer<SxeSession> session = negotiation->session;
        dropNegotiation(negotiation);
        if (!session)
            return nullptr;
        // The signal is emitted only for a session that is not yet in the list, so further members
        // joining a listed session do not announce it again.
        if (!sessions_.contains(session)) {
            sessions_.append(session);
            emit sessionNegotiated(session);
        }
        return session;
    }
    return nullptr;
}

// Sends a copy of the element to the peer and then empties the original. QDomElement objects share
// their node, so removing the children through a temporary also empties the caller's response.
void SxeManager::sendNegotiation(PendingNegotiation *negotiation, const QDomElement &negotiationElement)
{
    QDomElement sxe = outgoingDocument()->createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    sxe.setAttribute(QStringLiteral("session"), negotiation->sessionId);
    sxe.appendChild(negotiationElement.cloneNode(true));
    sendSxe(sxe, negotiation->peer, negotiation->groupChat);
    while (negotiationElement.hasChildNodes())
        QDomElement(negotiationElement).removeChild(negotiationElement.firstChild());
}

bool SxeManager::isStored(const PendingNegotiation *negotiation) const
{
    const QList<PendingNegotiation *> stored = negotiations_.values(negotiation->sessionId);
    return stored.contains(negotiation);
}

// Removes just this one pair of key and value. Other negotiations under the same session id, such
// as those of further occupants, stay in place.
void SxeManager::dropNegotiation(PendingNegotiation *negotiation)
{
    if (!isStored(negotiation))
        return;
    negotiations_.remove(negotiation->sessionId, negotiation);
    delete negotiation;
}

// The message is built and sent first, because dropNegotiation() deletes the object from which the
// session id and the peer are read.
void SxeManager::abortNegotiation(PendingNegotiation *negotiation)
{
    sendSxe(negotiationPayload(negotiation->sessionId, QStringLiteral("abort-negotiation")), negotiation->peer,
        negotiation->groupChat);
    dropNegotiation(negotiation);
}

// Handles one step on the side that was invited. A step that does not fit the current state falls
// through to the end and is ignored with true; false tells the caller to stop and leave the
// negotiation alone.
bool SxeManager::invitedStep(PendingNegotiation *negotiation, const QDomNode &child, QDomElement &response)
{
    const QString name = child.isElement() ? child.toElement().tagName() : QString();
    QDomDocument *doc = outgoingDocument();
    if (name == QLatin1String("abort-negotiation")) {
        // An abort from the room's bare JID does not end a room negotiation; only one from a peer
        // with a resource does, or any abort in a one-to-one negotiation.
        if (negotiation->groupChat && negotiation->peer.resource().isEmpty())
            return true;
        dropNegotiation(negotiation);
        return false;
    }
    if (name == QLatin1String("invitation") && negotiation->state == PendingNegotiation::Fresh
        && !negotiation->asking) {
        // The invitation in hand is not marked as asking yet, so only the others are counted: with
        // 16 waiting, this seventeenth is dropped.
        int asking = 0;
        for (const PendingNegotiation *other : std::as_const(negotiations_))
            asking += other->asking ? 1 : 0;
        if (asking >= maxPendingInvitations) {
            qDebug("Too many shared-editing invitations wait for an answer; one more dropped.");
            dropNegotiation(negotiation);
            return false;
        }
        for (QDomElement feature = child.firstChildElement(QStringLiteral("feature")); !feature.isNull();
             feature = feature.nextSiblingElement(QStringLiteral("feature")))
            negotiation->features.append(feature.text());
        bool result = false;
        // A receiver that waits in an event loop may see this manager deleted meanwhile.
        const QPointer<SxeManager> guard(this);
        // The receivers answer through the pointer to a local variable, so an answer counts only
        // if it is written before the emit returns.
        emit invitationCallback(negotiation->peer, negotiation->features, &result);
        if (!guard || !isStored(negotiation))
            return false;
        if (!result) {
            // Nobody said yes at once: the answer may come later, until the timeout.
            negotiation->asking = true;
            // The mark is set before the signal because answerInvitation() finds only negotiations
            // that carry it.
            emit invitationPending(negotiation->peer, negotiation->sessionId, negotiation->features);
            return isStored(negotiation);
        }
        response.appendChild(doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("accept-invitation")));
        // The acceptance goes out after this method returns. The document-begin branch below
        // accepts only this state, so a document sent without an accepted invitation is ignored.
        negotiation->state = PendingNegotiation::InvitationAccepted;
        return true;
    }
    if (name == QLatin1String("document-begin") && negotiation->state == PendingNegotiation::InvitationAccepted) {
        const QDomElement begin = child.toElement();
        if (!negotiation->session) {
            negotiation->session = openSession(negotiation->target, negotiation->sessionId, negotiation->ownJid,
                negotiation->groupChat, negotiation->features);
            // The prefix is taken only for a session opened just now. In a one-to-one session the
            // holder keeps "0" for itself and offers "1", so that the ids made on the two sides do
            // not collide.
            if (negotiation->session && begin.hasAttribute(QStringLiteral("available-uuid-prefix")))
                negotiation->session->setIdPrefix(begin.attribute(QStringLiteral("available-uuid-prefix")));
        }
        if (!negotiation->session) {
            qDebug("Failed to create session.");
            abortNegotiation(negotiation);
            return false;
        }
        QDomDocument prolog;
        const QString prologValue = begin.attribute(QStringLiteral("prolog"));
        // The text after the first comma is taken whole, later commas included:
        // "data:text/xml,a,b" gives "a,b". A prolog without the prefix is passed over, and the
        // history is then prepared with an empty document.
        if (begin.hasAttribute(QStringLiteral("prolog")) && prologValue.startsWith(dataPrefix)) {
            // Only a declaration and a DOCTYPE are taken; anything else leaves the prolog empty.
            if (!SxeProlog::parse(prologValue.section(QLatin1Char(','), 1), &prolog))
                qDebug("Ignored a document prolog that holds more than a declaration and a DOCTYPE.");
        }
        negotiation->session->prepareForHistory(prolog);
        negotiation->state = PendingNegotiation::ReceivingDocument;
        return true;
    }
    // Whatever stands between document-begin and document-end is history. Each node is put in an
    // sxe element of its own with the session id, so the session receives it in the same form as
    // ordinary edits. Without a session the nodes are skipped until document-end.
    if (negotiation->state == PendingNegotiation::ReceivingDocument && name != QLatin1String("document-end")) {
        if (!negotiation->session)
            return true;
        QDomElement wrapper = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
        wrapper.setAttribute(QStringLiteral("session"), negotiation->sessionId);
        wrapper.appendChild(child.cloneNode(true));
        negotiation->session->receiveSxe(wrapper, QString());
        return true;
    }
    if (name == QLatin1String("document-end") && negotiation->state == PendingNegotiation::ReceivingDocument) {
        negotiation->state = PendingNegotiation::Established;
        if (negotiation->session) {
            // The holder joins its used ids with semicolons. Splitting "a;;b" gives an empty part
            // in the middle, and a missing attribute gives a single empty part; both are skipped.
            const QStringList ids = child.toElement().attribute(QStringLiteral("used-sxe-ids")).split(QLatin1Char(';'));
            for (const QString &id : ids) {
                if (!id.isEmpty())
                    negotiation->session->addUsedId(id);
            }
            negotiation->session->finishHistory();
        }
        return true;
    }
    return true;
}

// Handles one step on the side that has the document, with the same return values as
// invitedStep(). It serves both those who answer an invitation and those who ask to join a session
// that is already running.
bool SxeManager::holderStep(PendingNegotiation *negotiation, const QDomNode &child, QDomElement &response)
{
    const QString name = child.isElement() ? child.toElement().tagName() : QString();
    QDomDocument *doc = outgoingDocument();
    if (name == QLatin1String("left-session")) {
        // Only the signal is emitted here. The state stays Established, so the caller drops the
        // negotiation afterwards and still returns the session.
        if (negotiation->state == PendingNegotiation::Established && negotiation->session)
            emit negotiation->session->peerLeftSession(negotiation->peer);
        return true;
    }
    if (name == QLatin1String("abort-negotiation")) {
        // The session does not depend on this one peer. Going back to Established leaves it
        // running and lets the caller drop the negotiation.
        if (negotiation->state == PendingNegotiation::HistoryOffered
            || negotiation->state == PendingNegotiation::Established) {
            negotiation->state = PendingNegotiation::Established;
        } else if (negotiation->state == PendingNegotiation::InvitationSent) {
            // An abort ends a one-to-one invitation. An invitation to a whole room stays, since
            // other occupants may still accept it.
            if (!negotiation->groupChat || !negotiation->peer.resource().isEmpty()) {
                dropNegotiation(negotiation);
                return false;
            }
        }
        return true;
    }
    if (name == QLatin1String("connect-request") && negotiation->state == PendingNegotiation::Established) {
        // Joining a running session is a room's matter; a one-to-one session has its peer.
        if (!negotiation->groupChat) {
            qDebug("Ignored a connect request to a one-to-one session.");
            return true;
        }
        // HistoryOffered keeps the negotiation stored after this message, because only Fresh and
        // Established ones are dropped at its end. The accept-history that follows then finds it.
        negotiation->state = PendingNegotiation::HistoryOffered;
        response.appendChild(doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("history-offer")));
        return true;
    }
    // An accepted invitation and an accepted history offer lead to the same thing: the session is
    // found or opened, and its whole history goes to the peer in a single message.
    if ((name == QLatin1String("accept-history") && negotiation->state == PendingNegotiation::HistoryOffered)
        || (name == QLatin1String("accept-invitation") && negotiation->state == PendingNegotiation::InvitationSent)) {
        if (!negotiation->session)
            negotiation->session = sessionById(negotiation->sessionId);
        // Only the first acceptance gets here without a session. The document is loaded then, and
        // later ones receive it through the session's history.
        if (!negotiation->session) {
            negotiation->session = openSession(negotiation->target, negotiation->sessionId, negotiation->ownJid,
                negotiation->groupChat, negotiation->features);
            if (negotiation->session) {
                negotiation->session->setIdPrefix(QStringLiteral("0"));
                negotiation->session->loadDocument(negotiation->document);
            }
        }
        if (!negotiation->session) {
            abortNegotiation(negotiation);
            return false;
        }
        SxeSession *session = negotiation->session;
        const QList<const SxeEdit *> history = session->beginHistory();
        QDomElement begin = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("document-begin"));
        const QString prolog = SxeSession::prologText(session->document());
        if (!prolog.isEmpty())
            begin.setAttribute(QStringLiteral("prolog"), QStringLiteral("data:text/xml,%1").arg(prolog));
        // Only a single other side can be given a fixed prefix. In a room each occupant who joins
        // would be offered the same "1".
        if (!negotiation->groupChat)
            begin.setAttribute(QStringLiteral("available-uuid-prefix"), QStringLiteral("1"));
        response.appendChild(begin);
        QDomDocument sessionDocument = session->document();
        // The edits build their XML in the session's document, while the response belongs to the
        // outgoing one, so each element is imported before it is appended.
        for (const SxeEdit *edit : history)
            response.appendChild(doc->importNode(edit->xml(sessionDocument), true));
        QDomElement end = doc->createElementNS(SxeEdit::xmlns(), QStringLiteral("document-end"));
        end.setAttribute(QStringLiteral("used-sxe-ids"), QStringList(session->usedIds()).join(QLatin1Char(';')));
        response.appendChild(end);
        // Sent here and not by the caller, so that the history is handed over before endHistory()
        // is called and the peer is announced as joined.
        sendNegotiation(negotiation, response);
        negotiation->state = PendingNegotiation::Established;
        session->endHistory();
        emit session->peerJoinedSession(negotiation->peer);
        return true;
    }
    if (name == QLatin1String("decline-invitation") && negotiation->state == PendingNegotiation::InvitationSent) {
        const QDomNodeList alternatives = child.toElement().elementsByTagName(QStringLiteral("alternative-session"));
        for (int i = 0; i < alternatives.count(); ++i)
            emit alternativeSession(negotiation->target, alternatives.at(i).toElement().text());
        // A refusal ends a one-to-one invitation. In a room, one that names no other session
        // leaves the invitation open, while one that names at least one ends it.
        if (!negotiation->groupChat || alternatives.count() > 0) {
            abortNegotiation(negotiation);
            return false;
        }
        return true;
    }
    return true;
}

void SxeManager::answerInvitation(const QString &sessionId, const XMPP::Jid &peer, bool accept)
{
    PendingNegotiation *negotiation = nullptr;
    const QList<PendingNegotiation *> candidates = negotiations_.values(sessionId);
    for (PendingNegotiation *candidate : candidates) {
        if (candidate->asking && candidate->peer.compare(peer, true))
            negotiation = candidate;
    }
    // An answer that comes after the timeout, or a second answer to the same invitation, finds no
    // asking negotiation and does nothing.
    if (!negotiation)
        return;
    negotiation->asking = false;
    if (!accept) {
        // A refusal is not answered: the inviter gives up after its own timeout.
        dropNegotiation(negotiation);
        return;
    }
    QDomElement response = outgoingDocument()->createElementNS(SxeEdit::xmlns(), QStringLiteral("negotiation"));
    response.appendChild(outgoingDocument()->createElementNS(SxeEdit::xmlns(), QStringLiteral("accept-invitation")));
    // From here on the path is the same as for an invitation accepted at once: the next step
    // expected is document-begin.
    negotiation->state = PendingNegotiation::InvitationAccepted;
    sendNegotiation(negotiation, response);
}

// Ends all stored negotiations together, whatever their state and age. Only invitations of this
// side that are still unanswered are called off with a message; the rest go without a word.
void SxeManager::negotiationTimeout()
{
    const QList<PendingNegotiation *> all = negotiations_.values();
    const QSet<PendingNegotiation *> unique(all.begin(), all.end());
    for (PendingNegotiation *negotiation : unique) {
        if (negotiation->role == PendingNegotiation::Holder
            && negotiation->state == PendingNegotiation::InvitationSent) {
            if (negotiation->session)
                negotiation->session->deleteLater();
            sendSxe(negotiationPayload(negotiation->sessionId, QStringLiteral("abort-negotiation")), negotiation->peer,
                negotiation->groupChat);
        }
    }
    // Emptied before the deletion, so that the hash keeps no pointers to freed objects. The set
    // makes sure that each object is deleted once.
    negotiations_.clear();
    qDeleteAll(unique);
}
