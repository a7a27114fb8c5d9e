#pragma once

#include "jid.h"
#include "sxesession.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>

// One negotiation in progress, owned by the manager.
struct PendingNegotiation {
    enum Role { Holder, Invited };
    enum State { Fresh, InvitationSent, InvitationAccepted, ReceivingDocument, HistoryOffered, Established };

    Role role = Invited;
    State state = Fresh;
    QString sessionId;
    XMPP::Jid target;
    XMPP::Jid peer;
    XMPP::Jid ownJid;
    bool groupChat = false;
    QDomDocument document;
    QList<QString> features;
    QPointer<SxeSession> session;
    // The invitation waits for the user's answer (answerInvitation()).
    bool asking = false;
};
