#pragma once

#include "jid.h"
#include "vcard.h"

#include <QtCore/QObject>

namespace XMPP {
class Task;
}

// One vCard fetch. It emits finished() once and deletes itself afterwards.
class VCardRequest : public QObject {
    Q_OBJECT

public:
    VCardRequest(XMPP::Task *rootTask, const XMPP::Jid &jid);

    XMPP::Jid jid() const { return jid_; }
    bool succeeded() const { return succeeded_; }
    // Null unless the request succeeded with a card.
    XMPP::VCard vcard() const { return vcard_; }

    // The card's first nickname and its full name; empty when the card has none.
    static QString nickname(const XMPP::VCard &card);
    static QString fullName(const XMPP::VCard &card);

signals:
    void finished();

private:
    XMPP::Jid jid_;
    XMPP::VCard vcard_;
    bool succeeded_ = false;
};

// The process-wide vCard store; for now its change signal, which contacts follow, and
// fetching a card.
class VCardFactory : public QObject {
    Q_OBJECT

public:
    enum Flag { MucRoom = 1, MucUser = 2 };
    Q_DECLARE_FLAGS(Flags, Flag)

    static VCardFactory *instance();

    // Asks the server for the card of jid over the session that rootTask belongs to.
    VCardRequest *requestVCard(XMPP::Task *rootTask, const XMPP::Jid &jid, Flags flags = {});

signals:
    // MucUser marks a JID that must be compared with its resource.
    void vcardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags);

private:
    VCardFactory();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VCardFactory::Flags)
