#pragma once

#include "message.h"
#include "sxesession.h"

#include <QtCore/QMultiHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtCore/QTimer>

#include <functional>

class KivAccount;
struct PendingNegotiation;

namespace XMPP {
class Client;
}

// The account's single entry and exit for shared-editing traffic: negotiates sessions,
// routes received payloads to them and sends theirs as messages, holding them back while
// the client is not connected.
class SxeManager : public QObject {
    Q_OBJECT

public:
    struct SeenSession {
        QString sessionId;
        XMPP::Jid jid;
        QTime lastSeen;
    };

    SxeManager(XMPP::Client *client, KivAccount *account);
    ~SxeManager() override;

    XMPP::Client *client() const { return client_; }
    KivAccount *account() const { return account_; }

    // Whether the account knows a sender (a roster entry or itself); the account installs it.
    // Without one every sender counts as known.
    void setContactLookup(std::function<bool(const XMPP::Jid &)> knows);
    // The wait for an answer to an invitation, 120 seconds unless a test shortens it.
    void setNegotiationTimeout(int msecs);
    // The time of day seen sessions are stamped and aged with; tests give their own.
    void setClock(std::function<QTime()> now);

    bool peerSupports(const XMPP::Jid &jid, const QList<QString> &features) const;
    void startSession(const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, const QDomDocument &document,
        const QList<QString> &features);

    QPointer<SxeSession> sessionById(const QString &id) const;
    QPointer<SxeSession> openSession(const XMPP::Jid &target, const QString &sessionId, const XMPP::Jid &ownJid,
        bool groupChat, const QList<QString> &features);
    QList<QPointer<SxeSession>> sessions() const { return sessions_; }
    QList<QString> ownJids() const { return ownJids_; }
    QList<SeenSession> seenSessions() const { return seenSessions_; }
    int pendingNegotiationCount() const;
    int pendingMessageCount() const { return int(pendingMessages_.size()); }
    QList<XMPP::Message> pendingMessages() const { return pendingMessages_; }

    QPointer<SxeSession> handleNegotiationMessage(const XMPP::Message &message);

    // Invitations waiting for the user at once; more are dropped unanswered.
    static constexpr int maxPendingInvitations = 16;
    // Negotiations at once, of every kind.
    static constexpr int maxNegotiations = 256;
    static constexpr int maxSeenSessions = 256;

signals:
    void invitationCallback(const XMPP::Jid &peer, const QStringList &features, bool *result);
    // An invitation nobody accepted at once through invitationCallback: it waits for
    // answerInvitation() with the same session id and peer, until the negotiation timeout.
    void invitationPending(const XMPP::Jid &peer, const QString &sessionId, const QStringList &features);
    void sessionNegotiated(SxeSession *session);
    void alternativeSession(const XMPP::Jid &jid, const QString &session);

public slots:
    void messageReceived(const XMPP::Message &message);
    void sendSxe(const QDomElement &sxe, const XMPP::Jid &receiver, bool groupChat);
    void removeSession(SxeSession *session);
    void removeDetectedSession(SxeSession *session);
    void groupChatLeft(const XMPP::Jid &room);
    void groupChatJoined(const XMPP::Jid &room, const XMPP::Jid &ownJid);
    void negotiationTimeout();
    // The user's later answer to an invitation announced by invitationPending().
    void answerInvitation(const QString &sessionId, const XMPP::Jid &peer, bool accept);

private slots:
    void sendPendingMessages();
    void sendQueuedMessages();

private:
    // Negotiation half
    PendingNegotiation *negotiationFromMessage(const XMPP::Message &message);
    bool invitedStep(PendingNegotiation *negotiation, const QDomNode &child, QDomElement &response);
    bool holderStep(PendingNegotiation *negotiation, const QDomNode &child, QDomElement &response);
    void abortNegotiation(PendingNegotiation *negotiation);
    void dropNegotiation(PendingNegotiation *negotiation);
    bool isStored(const PendingNegotiation *negotiation) const;
    void sendNegotiation(PendingNegotiation *negotiation, const QDomElement &negotiationElement);
    QDomElement negotiationPayload(const QString &sessionId, const QString &child = QString());
    bool mayTakePart(const SxeSession *session, const XMPP::Message &message) const;
    void noteSeenSession(const QString &sessionId, const XMPP::Message &message);
    QTime now() const;
    // The client's document, in which everything that is sent is made; a manager without
    // a client (in tests) has its own.
    QDomDocument *outgoingDocument();

    XMPP::Client *client_;
    KivAccount *account_;
    QList<QPointer<SxeSession>> sessions_;
    QMultiHash<QString, PendingNegotiation *> negotiations_;
    QTimer negotiationTimer_;
    QList<SeenSession> seenSessions_;
    QList<QString> ownJids_;
    QList<XMPP::Message> pendingMessages_;
    // Messages made while the client was connected, sent in order a slice of each turn:
    // a large value goes out as hundreds of edits, too many to write in the turn that
    // makes them.
    QList<XMPP::Message> queuedMessages_;
    QTimer sendTimer_;
    std::function<bool(const XMPP::Jid &)> knows_;
    std::function<QTime()> clock_;
    QDomDocument ownDocument_;
};
