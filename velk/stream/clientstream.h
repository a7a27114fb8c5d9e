#pragma once

#include "serverfeatures.h"
#include "stream.h"

#include <jid.h>

#include <QtCore/QList>
#include <QtCrypto>

namespace XMPP {

class Connector;
class CoreProtocol;
class TLSHandler;

// One client-to-server XML stream from the first connection attempt to the end of
// the session: connects through the connector, stacks TLS, SASL and compression,
// authenticates, binds, and carries stanzas both ways.
class ClientStream : public Stream {
    Q_OBJECT
public:
    enum Error {
        ParseError = 0,
        ProtocolError = 1,
        StreamConditionError = 2,
        ConnectionError = 10,
        NegotiationError = 11,
        TlsError = 12,
        AuthError = 13,
        SecurityLayerError = 14,
        ResumeError = 15,
        BindError = 16
    };
    enum Warning { WarningLegacyServer = 0, WarningNoTls = 1, WarningResuming = 2 };
    enum Layer { LayerTls = 0, LayerSasl = 1 };
    enum AllowPlain { NoAllowPlain = 0, AllowPlain = 1, AllowPlainOverTls = 2 };
    enum StreamCond {
        StreamOther = 0,
        StreamConflict,
        StreamConnectionTimeout,
        StreamInternalServerError,
        StreamInvalidFrom,
        StreamInvalidXml,
        StreamPolicyViolation,
        StreamResourceConstraint,
        StreamSystemShutdown,
        StreamReset
    };
    enum NegotiationCond {
        NegotiationHostGone = 0,
        NegotiationHostUnknown,
        NegotiationRemoteConnectionFailed,
        NegotiationSeeOtherHost,
        NegotiationUnsupportedVersion
    };
    enum TlsCond { TlsStartRefused = 0, TlsFailed = 1 };
    enum AuthCond {
        AuthGeneric = 0,
        AuthAborted,
        AuthAccountDisabled,
        AuthCredentialsExpired,
        AuthEncryptionRequired,
        AuthInvalidAuthzid,
        AuthInvalidMechanism,
        AuthMalformedRequest,
        AuthMechanismTooWeak,
        AuthNotAuthorized,
        AuthTemporaryFailure,
        AuthNoMechanism,
        AuthMutualFailed
    };
    enum BindCond { BindRefused = 0, BindResourceConflict = 1 };

    // What a later stream, of this process or of another, needs to resume a managed
    // session: the server's id and location, and the count of received stanzas that
    // the owner has kept (nothing it could still lose).
    struct Resumption {
        QString id;
        QString host;
        quint16 port = 0;
        quint32 handled = 0;
        // How long the server keeps the session, as it said; 0: it did not say.
        quint32 seconds = 0;

        bool isNull() const { return id.isEmpty(); }
        bool operator==(const Resumption &o) const
        {
            return id == o.id && host == o.host && port == o.port && handled == o.handled && seconds == o.seconds;
        }
        bool operator!=(const Resumption &o) const { return !(*this == o); }
    };

    // The connector and the TLS handler stay the caller's and must outlive the stream.
    ClientStream(Connector *connector, TLSHandler *tlsHandler = nullptr, QObject *parent = nullptr);
    ~ClientStream() override;

    void connectToServer(const Jid &jid, bool authenticate = true);
    void continueAfterParams();
    void abortAuthentication();
    void setUsername(const QString &user);
    void setPassword(const QString &password);
    void setRealm(const QString &realm);
    void setAuthzid(const QString &authzid);
    void setSCRAMStoredSaltedHash(const QString &hash);
    QString scramStoredSaltedHash() const;
    void setAllowPlain(int policy);
    void setRequireMutualAuth(bool b);
    void setSSFRange(int low, int high);
    void setCompressionEnabled(bool b);
    void setLang(const QString &lang);
    void setKeepAliveInterval(int msecs);
    // How long the stream waits for each answer of the server before login completes,
    // then gives up with a connection-timeout stream condition; 0 waits for ever.
    void setNegotiationTimeout(int msecs);
    void setStreamManagementEnabled(bool b);
    // Before connectToServer(): the login resumes that session instead of binding a new
    // one; should the server refuse, it binds a new one on the same connection.
    void setResumption(const Resumption &resumption);
    // The session as a later stream would resume it; null when it cannot be resumed.
    Resumption resumption() const;
    // Ends the connection and takes, before the owner deletes the stream, what it holds of
    // the owner's output that did not surely reach the server: the report of stanzas not
    // sent that the event loop has not brought yet (it will not come), and what a session
    // that could still be resumed has not had acknowledged (a stream that resumes it
    // does not have it to send again).
    QList<Stanza> takeNotSent();
    // Most bytes of output waiting to be sent: those written to the connection, and
    // what the stanzas queued or written in part hold in memory (estimated). Past it
    // the server is not reading and the stream ends with a resource-constraint
    // condition. 0: no cap.
    void setMaxUnsentBytes(qint64 bytes);
    // How long the server may stay silent after login before the stream asks it for a
    // sign of life: a ping without stream management (default 60 s), an acknowledgement
    // request with it (managedMsecs, default 30 s; -1: the same as msecs). 0 never asks.
    void setPingInterval(int msecs, int managedMsecs = -1);
    // How long that question may go unanswered before the connection counts as lost:
    // default 20 s for a ping, 15 s for an acknowledgement request.
    void setPingTimeout(int msecs, int managedMsecs = -1);

    Jid jid() const;
    bool isActive() const;
    // A close was asked for and has not completed yet.
    bool isClosing() const;
    int saslSSF() const;
    QList<QDomElement> unhandledFeatures() const;
    ServerFeatures streamFeatures() const;
    bool streamManagementActive() const;
    // Drops the stanzas still waiting to be written; they are reported not sent.
    void clearSendQueue();
    // Asks the server now to show what it has read of our output (an acknowledgement
    // request with stream management, else a ping, each a check of life too), so that a
    // connection that ends soon after leaves nothing in doubt that the server had. While
    // a question is out, the next one follows its answer.
    void requestConfirmation();
    void writeDirect(const QString &text);

    static QString xmlToString(const QDomElement &e, bool clip = false);
    // The console text of an outgoing element, with credentials blanked out.
    static QString redactedXml(const QDomElement &e);

    QDomDocument &doc() const override;
    QString baseNS() const override;
    bool old() const override;
    void close() override;
    bool stanzaAvailable() const override;
    Stanza read() override;
    void write(const Stanza &stanza) override;
    int errorCondition() const override;
    QString errorText() const override;
    QHash<QString, QString> errorLangText() const override;
    QDomElement errorAppSpec() const override;
    void expectReplyInParts(const QString &id) override;
    void expectReplyWithin(const QString &id, int maxBytes, int maxNodes) override;

    // Keeps the stanza last returned by read(), and every one after it, from counting as
    // handled towards the server (in the answer to an acknowledgement request, or when
    // resuming) until releaseAcknowledgement(): so the owner can first store it safely.
    // Returns the hold's id, never reused; 0 when nothing can be held (no managed
    // session, or no stanza read under it).
    quint64 holdAcknowledgement();
    // Ends a hold; an answer that stopped short meanwhile is followed by the right count.
    // An unknown or already released id does nothing.
    void releaseAcknowledgement(quint64 hold);
    // The hold will not be released: the owner failed to store what it covers. A close
    // leaves it uncounted too, so that the server sends it again at the next login.
    void keepAcknowledgementHeld(quint64 hold);

    CoreProtocol *protocol() const;

signals:
    void connected();
    void securityLayerActivated(int layer);
    void needAuthParams(bool user, bool pass, bool realm);
    void authenticated();
    void warning(int);
    void haveUnhandledFeatures();
    void incomingXml(const QString &text);
    void outgoingXml(const QString &text);
    void stanzasAcked(int count);
    // resumption() changed: a new session, a larger count kept, or the end of the
    // session. Emitted before the server hears of a larger count, so that what the owner
    // keeps of it is never behind what the server dropped.
    void resumptionChanged();
    // The stream lost its connection and resumed by itself, but the server no longer had
    // the session: a new one is bound on the new connection. What the old one held (its
    // presence, rooms, answers due) is gone; what it did not acknowledge is reported not
    // sent. authenticated() follows once the new session is bound.
    void sessionReplaced();
    // Stanzas given to write() that will not reach the server, or may not have: written
    // while no connection could carry them, left unsent when the connection ended, not
    // acknowledged by a managed session that could not be resumed, or, without stream
    // management, written after the server last showed it had read our output (it
    // answered a request of ours, or our close).
    void stanzasNotSent(const QList<XMPP::Stanza> &stanzas);
    // A resumed session wrote these again: the server said it had not had them.
    void stanzasSentAgain(const QList<XMPP::Stanza> &stanzas);

public slots:
    void continueAfterWarning();

private slots:
    void cr_connected();
    void cr_error();
    void bs_connectionClosed();
    void bs_delayedCloseFinished();
    void bs_error(int);
    void ss_readyRead();
    void ss_bytesWritten(qint64 bytes);
    void ss_tlsHandshaken();
    void ss_tlsClosed();
    void ss_error(int code);
    void sasl_clientFirstStep(bool clientInit, const QByteArray &data);
    void sasl_nextStep(const QByteArray &data);
    void sasl_needParams(const QCA::SASL::Params &params);
    void sasl_authenticated();
    void sasl_error();
    void sm_timeout();
    void negotiation_timeout();
    void doNoop();
    void doReadyRead();

private:
    void reset(bool all = false);
    void processNext();
    void processNextForOwner();
    bool handleNeed();
    void handleError();
    void startSasl();
    void emitTransferItems();
    bool deliverReceived();
    void resetAfterFlush();
    void finishClose();
    void confirmWritten(int count);
    void confirmAnswered(const QDomElement &answer);
    void askConfirmationIfDue();
    void announceResumption();
    void scheduleResumptionAnnouncement();
    void checkServerAlive();
    void serverSilent();
    bool questionStillOnItsWay();
    void managedConnectionLost();
    bool resumeOnLostConnection();
    void reportNotSent(const QList<QDomElement> &elements);
    void reportSentAgain(const QList<QDomElement> &elements);
    void askAgainIfWanted();
    QList<Stanza> detachedStanzas(const QList<QDomElement> &elements, QSharedPointer<QDomDocument> &doc);
    void stanzaDropped(const QDomElement &tag);
    void answerInPlaceOfDropped(const QDomElement &tag);

    class Private;
    Private *d;
};

} // namespace XMPP
