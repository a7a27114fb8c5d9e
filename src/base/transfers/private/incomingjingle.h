#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What the account needs to know of an incoming Jingle session to decide what becomes of it.
struct JingleOffer {
    // Who sends a content's data, as the session states it.
    enum Senders { SendersNone = 0, SendersBoth = 1, SendersInitiator = 2, SendersResponder = 3 };

    struct Content {
        int senders = SendersInitiator;
        // The file the peer asks for, when it asks for one (hash or other id).
        QString requestedFile;
    };

    XMPP::Jid peer;
    // The session's application namespaces, the preferred one first.
    QStringList applicationTypes;
    QList<Content> contents;
};

// Which files this program shares, and with whom.
class SharedFileAccess {
public:
    virtual ~SharedFileAccess() = default;
    virtual bool isSharedWith(const QString &file, const XMPP::Jid &peer) const = 0;
};

// The account's answer to an incoming Jingle session.
struct JingleDecision {
    enum Verdict {
        // Not a file session: others deal with it.
        Ignore,
        // The peer fetches files it was given: the file-sharing side serves it unasked.
        AutoAccept,
        // Ended at once with the condition and text below.
        Terminate,
        // A file offer for the user: becomes a file event.
        Offer
    };
    // Jingle reason conditions used here.
    enum Condition { NoCondition = 0, FailedApplication = 7, GeneralError = 9 };

    Verdict verdict = Ignore;
    int condition = NoCondition;
    QString text;

    static JingleDecision decide(const JingleOffer &offer, const SharedFileAccess *sharing);
};
