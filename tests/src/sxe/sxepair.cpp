/*
 * Builds two managers with one session each and brings both sessions to the same document by
 * replaying the history of a_ into b_. After that, whatever a session emits is copied into its
 * outbox, and deliver hands it to the other side.
 */
#include "sxepair.h"

SxePair::SxePair(const QDomDocument &initial)
    : managerA(new SxeManager(nullptr, nullptr))
    , managerB(new SxeManager(nullptr, nullptr))
{
    a_ = managerA->openSession(XMPP::Jid("b@example.org/desk"), "s1", XMPP::Jid("a@example.org/desk"), false, { "x" });
    b_ = managerB->openSession(XMPP::Jid("a@example.org/desk"), "s1", XMPP::Jid("b@example.org/desk"), false, { "x" });
    // After the manager's slot, which stamps the payload id.
    QObject::connect(a_, &SxeSession::newSxeElement, a_,
        [this](const QDomElement &sxe, const XMPP::Jid &, bool) { fromA.append(sxe.cloneNode(true).toElement()); });
    QObject::connect(b_, &SxeSession::newSxeElement, b_,
        [this](const QDomElement &sxe, const XMPP::Jid &, bool) { fromB.append(sxe.cloneNode(true).toElement()); });

    // What the negotiation does: the holder sends its document as history, the joiner
    // takes it in with the prefix it was given.
    a_->setIdPrefix("0");
    a_->loadDocument(initial);
    const QList<const SxeEdit *> history = a_->beginHistory();
    b_->setIdPrefix("1");
    QDomDocument prolog;
    b_->prepareForHistory(prolog);
    QDomDocument wire;
    // An edit renders itself into its session's document, so the result is imported into wire
    // before it is wrapped. Each edit travels in an sxe element of its own.
    for (const SxeEdit *edit : history) {
        QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), "sxe");
        sxe.setAttribute("session", "s1");
        QDomDocument sessionDocument = a_->document();
        sxe.appendChild(wire.importNode(edit->xml(sessionDocument), true));
        b_->receiveSxe(sxe, QString());
    }
    for (const QString &id : a_->usedIds())
        b_->addUsedId(id);
    b_->finishHistory();
    a_->endHistory();
}

int SxePair::deliver(SxeSession *from, int count)
{
    QList<QDomElement> &box = outbox(from);
    SxeSession *to = from == a_ ? b_ : a_;
    int delivered = 0;
    // The payload leaves the box before it is received, and box is a reference, so payloads queued
    // meanwhile count too.
    while (!box.isEmpty() && (count < 0 || delivered < count)) {
        const QDomElement sxe = box.takeFirst();
        to->receiveSxe(sxe, sxe.attribute("id"));
        ++delivered;
    }
    return delivered;
}

void SxePair::deliverAll()
{
    // The sum runs both calls on each pass, so the loop ends only when both outboxes were empty.
    while (deliver(a_) + deliver(b_) > 0) { }
}
