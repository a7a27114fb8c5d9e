#include "clientstream.h"

#include "connector.h"
#include "coreprotocol.h"
#include "qcasimplesasl.h"
#include "qcatlshandler.h"
#include "securestream.h"
#include "tlshandler.h"

#include <bytestream.h>
#include <xmlprint.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtXml/QDomDocument>

namespace XMPP {

namespace {

const QString clientNamespace = QStringLiteral("jabber:client");
const QString saslNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
const QString legacyAuthNamespace = QStringLiteral("jabber:iq:auth");
const QString registerNamespace = QStringLiteral("jabber:iq:register");
const QString pingNamespace = QStringLiteral("urn:xmpp:ping");
// However slow the server reads, a stream error written before closing waits no longer.
constexpr int lastWordsTimeoutMs = 2000;
// Longest the parts of an answer that arrived at once are handed on before the event
// loop gets its turn.
constexpr int partSliceMs = 20;

const QStringList &preferredMechanisms()
{
    static const QStringList list { QStringLiteral("GSSAPI"), QStringLiteral("SCRAM-SHA-512-PLUS"),
        QStringLiteral("SCRAM-SHA-512"), QStringLiteral("SCRAM-SHA-384-PLUS"), QStringLiteral("SCRAM-SHA-384"),
        QStringLiteral("SCRAM-SHA-256-PLUS"), QStringLiteral("SCRAM-SHA-256"), QStringLiteral("SCRAM-SHA-1-PLUS"),
        QStringLiteral("SCRAM-SHA-1"), QStringLiteral("DIGEST-MD5"), QStringLiteral("PLAIN") };
    return list;
}

// Stream conditions by their index in the core table (bad-format 0 ... unsupported-version 23).
int streamConditionToError(int code, bool *negotiation)
{
    *negotiation = false;
    switch (code) {
    case 2:
        return ClientStream::StreamConflict;
    case 3:
        return ClientStream::StreamConnectionTimeout;
    case 7:
        return ClientStream::StreamInternalServerError;
    case 8:
        return ClientStream::StreamInvalidFrom;
    case 10:
    case 12:
    case 17:
        return ClientStream::StreamInvalidXml;
    case 13:
        return ClientStream::StreamPolicyViolation;
    case 16:
        return ClientStream::StreamResourceConstraint;
    case 19:
        return ClientStream::StreamSystemShutdown;
    case 15:
        return ClientStream::StreamReset;
    case 4:
        *negotiation = true;
        return ClientStream::NegotiationHostGone;
    case 5:
        *negotiation = true;
        return ClientStream::NegotiationHostUnknown;
    case 14:
        *negotiation = true;
        return ClientStream::NegotiationRemoteConnectionFailed;
    case 18:
        *negotiation = true;
        return ClientStream::NegotiationSeeOtherHost;
    case 23:
        *negotiation = true;
        return ClientStream::NegotiationUnsupportedVersion;
    default:
        return ClientStream::StreamOther;
    }
}

// SASL conditions by their index in the core table (aborted 0 ... temporary-auth-failure 10).
int saslConditionToError(int code)
{
    switch (code) {
    case 1:
        return ClientStream::AuthAccountDisabled;
    case 2:
        return ClientStream::AuthCredentialsExpired;
    case 3:
        return ClientStream::AuthEncryptionRequired;
    case 5:
        return ClientStream::AuthInvalidAuthzid;
    case 6:
        return ClientStream::AuthInvalidMechanism;
    case 7:
        return ClientStream::AuthMalformedRequest;
    case 8:
        return ClientStream::AuthMechanismTooWeak;
    case 9:
        return ClientStream::AuthNotAuthorized;
    case 10:
        return ClientStream::AuthTemporaryFailure;
    default:
        return ClientStream::AuthGeneric;
    }
}

void blankText(QDomElement e)
{
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    e.appendChild(e.ownerDocument().createTextNode(QStringLiteral("[redacted]")));
}

} // namespace

class ClientStream::Private {
public:
    enum State {
        StateIdle = 0,
        StateConnecting,
        StateLegacyWarned,
        StateTlsWarned,
        StateNeedParams,
        StateAuthAborted,
        StateActive,
        StateClosing
    };

    Jid jid;
    QString server;
    bool authenticate = true;
    bool compress = false;
    int allowPlain = NoAllowPlain;
    bool requireMutualAuth = false;
    int minimumSsf = 0, maximumSsf = 0;
    QString lang;
    int keepAliveInterval = 0;
    Connector *connector = nullptr;
    TLSHandler *tlsHandler = nullptr;
    QPointer<ByteStream> byteStream;
    SecureStream *secureStream = nullptr;
    QCA::SASL *sasl = nullptr;
    CoreProtocol protocol;
    int state = StateIdle;
    int waitFlags = 0;
    int saslStrength = 0;
    bool tlsWarningGiven = false;
    bool tlsInUse = false;
    bool quiet = false;
    int errorConditionValue = 0;
    QString errorTextValue;
    QHash<QString, QString> errorLangTextValue;
    QDomElement errorAppSpecValue;
    QList<Stanza *> incoming;
    // For each of them, the session generation and number under which stream
    // management counted it; number 0 when it was not counted.
    QList<QPair<quint32, quint32>> incomingNumbers;
    // Set while the owner reads: stanzas parsed meanwhile (say, while it writes) wait
    // in order for its reading loop instead of reaching it in a nested call.
    bool delivering = false;
    QList<QDomElement> notSent;
    // What notSent holds lives here: the protocol's document goes with each reset.
    QDomDocument notSentDoc;
    QTimer keepAliveTimer;
    QTimer ackTimeoutTimer;
    // Runs while login waits for the server: a peer that accepted the connection and
    // fell silent would otherwise hold the stream for ever.
    QTimer negotiationTimer;
    int negotiationTimeout = 60000;
    // Set while the TLS handshake waits for the server's hello, which may stall half
    // way. Once the handler holds the handshake for the owner to judge the
    // certificate, no deadline may cut that decision short.
    bool tlsHandshaking = false;
    // Bytes handed to the connection and not yet written out, and what the stanzas not
    // yet completely written hold; beyond the cap the server is not reading, and the
    // stream ends instead of growing without bound.
    qint64 maxUnsentBytes = 8 * 1024 * 1024;
    // After login: a quiet server is asked for a sign of life, which must come in time.
    QTimer pingTimer;
    QTimer pingAnswerTimer;
    // An answer's wait, and when it started: a wait that ends far later than it was to
    // found the event loop held up by a long turn of the owner's, and what the server
    // sent meanwhile is still unread. Silence proves something only while the loop could
    // listen, so such a wait starts over.
    struct AnswerWait {
        static constexpr int HeldUpSlackMs = 1000;
        QElapsedTimer started;
        int ms = 0;
        void start(QTimer &timer, int msecs)
        {
            timer.start(msecs);
            started.start();
            ms = msecs;
        }
        bool wasHeldUp() const { return started.isValid() && started.elapsed() > qint64(ms) + HeldUpSlackMs; }
    };
    AnswerWait pingAnswerWait;
    AnswerWait ackWait;
    // Those times without and with stream management: an acknowledgement request costs
    // the server next to nothing, so a managed session asks sooner.
    int pingInterval = 60000;
    int pingTimeout = 20000;
    int managedPingInterval = 30000;
    int managedPingTimeout = 15000;

    // Starts the wait for the server's next sign of life; false when none is asked for.
    bool restartPingTimer()
    {
        const int interval = protocol.sm.isActive() ? managedPingInterval : pingInterval;
        if (interval <= 0) {
            pingTimer.stop();
            return false;
        }
        pingTimer.start(interval);
        return true;
    }
    QString pingId;
    int pingCount = 0;
    // Plain bytes the connection has written out. A question to the server waits behind
    // what was written before it: until it has left too (when the count passes
    // questionEnd), a slow server is still reading, not dead, as long as bytes keep
    // leaving (past progressMark, the count at the last look).
    qint64 plainWritten = 0;
    qint64 questionEnd = 0;
    qint64 progressMark = 0;
    bool questionLeft = false;
    QElapsedTimer questionLeftClock;
    // A connection that ends with a stream error keeps its transport until the error
    // has left: the TLS layer encrypts it only later.
    bool lingering = false;
    bool startingToLinger = false;
    QPointer<SecureStream> lingerSecureStream;
    QPointer<ByteStream> lingerByteStream;
    QPointer<QCA::SASL> lingerSasl;
    QTimer lingerTimer;
    bool partsContinuationDue = false;
    // Our closing tag has gone out: the server answers with its own and ends TLS and the
    // connection, and only then has it surely read everything before it.
    bool awaitingPeerClose = false;
    QTimer closeTimer;
    // What our close left unacknowledged (without stream management: unconfirmed): the
    // server's closing tag shows that it read them, a close that ends otherwise does not.
    QList<QDomElement> owedAtClose;
    // Without stream management: the stanzas written since the server last showed that
    // it had read our output (it answered a request written after them), oldest first,
    // and how many of them the ping that is out follows.
    QList<QDomElement> unconfirmed;
    int pingFence = 0;
    static constexpr int MaxUnconfirmed = 512;
    // So many unconfirmed, and the server is asked to show it read them: what a lost
    // connection leaves to send again stays short.
    static constexpr int ConfirmAfter = 16;
    bool confirmationDue = false;
    // The owner asked for a confirmation while a question was out: what it wrote after
    // that question is asked about once the answer comes.
    bool confirmAgain = false;

    void noteUnconfirmed(const QDomElement &e)
    {
        unconfirmed.append(e);
        // A server that answers nothing for this long is not one whose silence we chase.
        if (unconfirmed.size() > MaxUnconfirmed) {
            unconfirmed.removeFirst();
            pingFence = qMax(0, pingFence - 1);
        }
    }
    // The resumption the owner last heard of, and the timer that tells it of one that
    // changed since.
    static constexpr int resumptionAnnounceIntervalMs = 200;
    Resumption announced;
    QTimer announceTimer;
    // Senders of stanzas dropped for passing the parser's limits, logged once each.
    QSet<QString> droppedFrom;
    static constexpr int MaxDroppedSendersLogged = 1024;

    void finishLingering()
    {
        if (!lingering)
            return;
        lingering = false;
        lingerTimer.stop();
        if (lingerSecureStream) {
            lingerSecureStream->disconnect();
            lingerSecureStream->deleteLater();
        }
        if (lingerSasl)
            lingerSasl->deleteLater();
        if (lingerByteStream) {
            lingerByteStream->disconnect();
            lingerByteStream->close();
        }
        if (connector)
            connector->done();
    }

    void startTls(const QByteArray &spare)
    {
        tlsInUse = true;
        tlsHandshaking = true;
        if (negotiationTimeout > 0)
            negotiationTimer.start(negotiationTimeout);
        secureStream->startTlsLayer(tlsHandler, server, spare);
    }
};

ClientStream::ClientStream(Connector *connector, TLSHandler *tlsHandler, QObject *parent)
    : Stream(parent)
    , d(new Private)
{
    d->connector = connector;
    d->tlsHandler = tlsHandler;
    if (connector) {
        connect(connector, &Connector::connected, this, &ClientStream::cr_connected);
        connect(connector, &Connector::error, this, &ClientStream::cr_error);
    }
    connect(&d->keepAliveTimer, &QTimer::timeout, this, &ClientStream::doNoop);
    connect(&d->ackTimeoutTimer, &QTimer::timeout, this, &ClientStream::sm_timeout);
    d->negotiationTimer.setSingleShot(true);
    connect(&d->negotiationTimer, &QTimer::timeout, this, &ClientStream::negotiation_timeout);
    if (auto *qcaHandler = qobject_cast<QCATLSHandler *>(tlsHandler)) {
        connect(qcaHandler, &QCATLSHandler::tlsHandshaken, this, [this]() {
            // The owner may have accepted the certificate already and the login gone on.
            if (!d->tlsHandshaking)
                return;
            d->tlsHandshaking = false;
            d->negotiationTimer.stop();
        });
    }
    d->pingTimer.setSingleShot(true);
    connect(&d->pingTimer, &QTimer::timeout, this, &ClientStream::checkServerAlive);
    d->pingAnswerTimer.setSingleShot(true);
    connect(&d->pingAnswerTimer, &QTimer::timeout, this, &ClientStream::serverSilent);
    d->lingerTimer.setSingleShot(true);
    connect(&d->lingerTimer, &QTimer::timeout, this, [this]() { d->finishLingering(); });
    d->closeTimer.setSingleShot(true);
    connect(&d->closeTimer, &QTimer::timeout, this, &ClientStream::finishClose);
    d->announceTimer.setSingleShot(true);
    // A count that grows with the stanzas handled, and no answer going out, is told at this
    // pace: owners write it to disk, and in a burst every pass of the loop handles a few.
    // One the server is about to hear of is told at once.
    d->announceTimer.setInterval(Private::resumptionAnnounceIntervalMs);
    connect(&d->announceTimer, &QTimer::timeout, this, &ClientStream::announceResumption);
}

ClientStream::~ClientStream()
{
    reset();
    qDeleteAll(d->incoming);
    delete d;
}

CoreProtocol *ClientStream::protocol() const
{
    return &d->protocol;
}

void ClientStream::reset(bool all)
{
    d->state = Private::StateIdle;
    d->waitFlags = 0;
    d->saslStrength = 0;
    d->tlsWarningGiven = false;
    d->tlsInUse = false;
    d->keepAliveTimer.stop();
    d->negotiationTimer.stop();
    d->tlsHandshaking = false;
    d->pingTimer.stop();
    d->pingAnswerTimer.stop();
    d->pingId.clear();
    d->confirmAgain = false;
    d->awaitingPeerClose = false;
    d->closeTimer.stop();
    scheduleResumptionAnnouncement();
    if (!d->startingToLinger)
        d->finishLingering();

    if (d->secureStream) {
        d->secureStream->disconnect(this);
        d->secureStream->deleteLater();
        d->secureStream = nullptr;
    }
    if (d->sasl) {
        d->sasl->disconnect(this);
        d->sasl->deleteLater();
        d->sasl = nullptr;
    }

    // Stanzas that a resumed session would send again wait for that; the rest of
    // what has not surely reached the server is lost with the connection.
    QList<QDomElement> lost = d->owedAtClose;
    d->owedAtClose.clear();
    if (d->protocol.sm.resumptionId().isEmpty()) {
        const bool managed = d->protocol.sm.isActive();
        lost += d->protocol.sm.takeUnacknowledged();
        const QList<QDomElement> unsent = d->protocol.takeUnsentStanzas();
        if (!managed) {
            lost += d->unconfirmed;
            for (const QDomElement &e : unsent) {
                if (!d->unconfirmed.contains(e))
                    lost += e;
            }
        }
        d->protocol.sm.dropHolds();
    }
    d->unconfirmed.clear();
    d->pingFence = 0;
    reportNotSent(lost);

    if (all) {
        qDeleteAll(d->incoming);
        d->incoming.clear();
        d->incomingNumbers.clear();
    } else {
        QSharedPointer<QDomDocument> shared;
        for (Stanza *s : d->incoming)
            shared = s->detachedDocument(shared);
    }

    if (d->byteStream) {
        d->byteStream->disconnect(this);
        d->byteStream->close();
        d->byteStream = nullptr;
    }
    // A lingering transport is still the connector's; it lets go when that ends.
    if (d->connector && !d->lingering)
        d->connector->done();
    d->protocol.reset();
}

// Our close is complete, or the server took too long to answer it.
void ClientStream::finishClose()
{
    // The server answered our close: it read everything we wrote before it.
    if (d->protocol.peerClosingTagRead())
        d->owedAtClose.clear();
    reset();
    if (!deliverReceived())
        return;
    emit delayedCloseFinished();
}

// Ends the connection like reset(), but lets what was written last (a stream error)
// reach the server before the socket goes.
void ClientStream::resetAfterFlush()
{
    if (!d->secureStream || !d->byteStream || d->secureStream->bytesToWrite() == 0) {
        reset();
        return;
    }
    d->finishLingering();
    d->lingering = true;
    d->lingerSecureStream = d->secureStream;
    d->lingerByteStream = d->byteStream;
    d->lingerSasl = d->sasl;
    d->secureStream->disconnect(this);
    d->byteStream->disconnect(this);
    if (d->sasl)
        d->sasl->disconnect(this);
    d->secureStream = nullptr;
    d->byteStream = nullptr;
    d->sasl = nullptr;
    const auto finish = [this]() {
        d->finishLingering();
    };
    connect(d->lingerSecureStream, &QIODevice::bytesWritten, this, [this]() {
        if (d->lingerSecureStream && d->lingerSecureStream->bytesToWrite() == 0)
            d->finishLingering();
    });
    connect(d->lingerSecureStream, &ByteStream::error, this, finish);
    // Whatever the server still sends is of no use now; dropped as it comes, it cannot
    // pile up while the last words go out.
    connect(d->lingerSecureStream, &QIODevice::readyRead, this, [this]() {
        if (d->lingerSecureStream)
            d->lingerSecureStream->readAll();
    });
    connect(d->lingerByteStream, &ByteStream::connectionClosed, this, finish);
    connect(d->lingerByteStream, &ByteStream::error, this, finish);
    d->lingerTimer.start(lastWordsTimeoutMs);
    d->startingToLinger = true;
    reset();
    d->startingToLinger = false;
}

void ClientStream::connectToServer(const Jid &jid, bool authenticate)
{
    // Stanzas of a session that may be resumed were counted as received: the server
    // will not send them again.
    reset(d->protocol.sm.resumptionId().isEmpty());
    // The owner asked: it hears of this login, resumed or not, as of any other.
    d->quiet = false;
    d->state = Private::StateConnecting;
    d->jid = jid;
    d->authenticate = authenticate;
    d->server = jid.domain();
    d->connector->connectToServer(d->server);
}

void ClientStream::continueAfterWarning()
{
    if (d->state == Private::StateLegacyWarned) {
        if (!d->tlsWarningGiven && !d->tlsInUse) {
            d->tlsWarningGiven = true;
            d->state = Private::StateTlsWarned;
            emit warning(WarningNoTls);
            return;
        }
        d->state = Private::StateConnecting;
        processNext();
    } else if (d->state == Private::StateTlsWarned) {
        d->state = Private::StateConnecting;
        processNext();
    }
}

void ClientStream::continueAfterParams()
{
    if (d->state == Private::StateNeedParams) {
        d->state = Private::StateConnecting;
        if (d->protocol.legacyMode)
            processNext();
        else if (d->sasl)
            d->sasl->continueAfterParams();
    } else if (d->state == Private::StateAuthAborted) {
        // Queued stanzas are only written after login, so the abort goes out directly.
        d->protocol.writeSaslAbort();
        if (d->secureStream) {
            for (QByteArray a = d->protocol.takeOutgoingData(); !a.isEmpty(); a = d->protocol.takeOutgoingData())
                d->secureStream->writeOutgoing(a);
        }
        processNext();
    }
}

void ClientStream::abortAuthentication()
{
    if (d->state == Private::StateNeedParams)
        d->state = Private::StateAuthAborted;
}

void ClientStream::setUsername(const QString &user)
{
    if (d->sasl)
        d->sasl->setUsername(user);
}

void ClientStream::setPassword(const QString &password)
{
    if (d->protocol.legacyMode)
        d->protocol.setLegacyPassword(password);
    else if (d->sasl)
        d->sasl->setPassword(QCA::SecureArray(password.toUtf8()));
}

void ClientStream::setRealm(const QString &realm)
{
    if (d->sasl)
        d->sasl->setRealm(realm);
}

void ClientStream::setAuthzid(const QString &authzid)
{
    if (d->sasl)
        d->sasl->setAuthzid(authzid);
}

void ClientStream::setSCRAMStoredSaltedHash(const QString &hash)
{
    if (d->sasl && d->sasl->context())
        d->sasl->context()->setProperty("scram-salted-password-base64", hash);
}

QString ClientStream::scramStoredSaltedHash() const
{
    if (d->sasl && d->sasl->context())
        return d->sasl->context()->property("scram-salted-password-base64").toString();
    return QString();
}

void ClientStream::setAllowPlain(int policy)
{
    d->allowPlain = policy;
}

void ClientStream::setRequireMutualAuth(bool b)
{
    d->requireMutualAuth = b;
}

void ClientStream::setSSFRange(int low, int high)
{
    d->minimumSsf = low;
    d->maximumSsf = high;
}

void ClientStream::setCompressionEnabled(bool b)
{
    d->compress = b;
}

void ClientStream::setLang(const QString &lang)
{
    d->lang = lang;
}

void ClientStream::setKeepAliveInterval(int msecs)
{
    d->keepAliveInterval = msecs;
    if (d->state == Private::StateActive) {
        if (msecs > 0)
            d->keepAliveTimer.start(msecs);
        else
            d->keepAliveTimer.stop();
    }
}

void ClientStream::setNegotiationTimeout(int msecs)
{
    d->negotiationTimeout = msecs;
    if (msecs <= 0)
        d->negotiationTimer.stop();
}

void ClientStream::setMaxUnsentBytes(qint64 bytes)
{
    d->maxUnsentBytes = bytes;
}

void ClientStream::setStreamManagementEnabled(bool b)
{
    d->protocol.sm.setAllowed(b);
}

void ClientStream::setResumption(const Resumption &resumption)
{
    if (d->state != Private::StateIdle || resumption.isNull())
        return;
    d->protocol.sm.restore(resumption.id, resumption.host, resumption.port, resumption.handled, resumption.seconds);
    d->announced = resumption;
}

ClientStream::Resumption ClientStream::resumption() const
{
    const StreamManagement &sm = d->protocol.sm;
    Resumption r;
    if (sm.resumptionId().isEmpty())
        return r;
    r.id = sm.resumptionId();
    r.host = sm.locationHost();
    r.port = sm.locationPort();
    r.handled = sm.resumableCount();
    r.seconds = sm.resumeSeconds();
    return r;
}

void ClientStream::announceResumption()
{
    d->announceTimer.stop();
    const Resumption now = resumption();
    if (now == d->announced)
        return;
    d->announced = now;
    emit resumptionChanged();
}

void ClientStream::scheduleResumptionAnnouncement()
{
    if (!d->announceTimer.isActive())
        d->announceTimer.start();
}

void ClientStream::setPingInterval(int msecs, int managedMsecs)
{
    d->pingInterval = qMax(0, msecs);
    d->managedPingInterval = managedMsecs < 0 ? d->pingInterval : managedMsecs;
    if (d->state == Private::StateActive && !d->pingAnswerTimer.isActive())
        d->restartPingTimer();
    else if (d->state != Private::StateActive)
        d->pingTimer.stop();
}

void ClientStream::setPingTimeout(int msecs, int managedMsecs)
{
    d->pingTimeout = qMax(1, msecs);
    d->managedPingTimeout = managedMsecs < 0 ? d->pingTimeout : qMax(1, managedMsecs);
}

Jid ClientStream::jid() const
{
    return d->jid;
}

bool ClientStream::isActive() const
{
    return d->state == Private::StateActive;
}

bool ClientStream::isClosing() const
{
    return d->state == Private::StateClosing;
}

int ClientStream::saslSSF() const
{
    return d->saslStrength;
}

QList<QDomElement> ClientStream::unhandledFeatures() const
{
    return d->protocol.unrecognisedFeatures;
}

ServerFeatures ClientStream::streamFeatures() const
{
    return d->protocol.serverFeatures;
}

bool ClientStream::streamManagementActive() const
{
    return d->protocol.sm.isActive();
}

void ClientStream::clearSendQueue()
{
    const QList<QDomElement> dropped = d->protocol.clearSendQueue();
    for (const QDomElement &e : dropped) {
        d->protocol.sm.removeUnacknowledged(e);
        d->unconfirmed.removeOne(e);
    }
    d->pingFence = qMin(d->pingFence, int(d->unconfirmed.size()));
    reportNotSent(dropped);
}

QList<Stanza> ClientStream::takeNotSent()
{
    StreamManagement &sm = d->protocol.sm;
    // Copied out before the reset takes the protocol's document.
    QSharedPointer<QDomDocument> doc;
    QList<Stanza> unacknowledged;
    if (!sm.resumptionId().isEmpty())
        unacknowledged = detachedStanzas(sm.takeUnacknowledged(), doc);
    reset();
    QList<Stanza> out = detachedStanzas(d->notSent, doc);
    d->notSent.clear();
    d->notSentDoc = QDomDocument();
    return out + unacknowledged;
}

QList<Stanza> ClientStream::detachedStanzas(const QList<QDomElement> &elements, QSharedPointer<QDomDocument> &doc)
{
    QList<Stanza> out;
    for (const QDomElement &e : elements) {
        Stanza s = createStanza(e);
        if (s.isNull())
            continue;
        doc = s.detachedDocument(doc);
        out += s;
    }
    return out;
}

void ClientStream::writeDirect(const QString &text)
{
    if (d->state != Private::StateActive)
        return;
    // The server counts the stanzas in the text like any other: uncounted, they would
    // make its next count take unacknowledged stanzas of ours for handled ones.
    if (d->protocol.sm.isActive()) {
        QDomDocument parsed;
        if (parsed.setContent(QLatin1String("<text xmlns='jabber:client'>") + text + QLatin1String("</text>"), true)) {
            for (QDomElement e = parsed.documentElement().firstChildElement(); !e.isNull();
                 e = e.nextSiblingElement()) {
                const QString name = e.tagName();
                if (name == QLatin1String("message") || name == QLatin1String("presence")
                    || name == QLatin1String("iq"))
                    d->protocol.countStanza(d->protocol.outDoc.importNode(e, true).toElement());
            }
        }
    }
    d->protocol.sendText(text);
    processNextForOwner();
}

QDomDocument &ClientStream::doc() const
{
    return d->protocol.outDoc;
}

QString ClientStream::baseNS() const
{
    return clientNamespace;
}

bool ClientStream::old() const
{
    return d->protocol.legacyMode;
}

void ClientStream::close()
{
    if (d->state == Private::StateIdle || d->state == Private::StateClosing)
        return;
    if (d->state == Private::StateActive) {
        d->state = Private::StateClosing;
        d->protocol.requestShutdown();
        processNext();
        return;
    }
    reset();
}

bool ClientStream::stanzaAvailable() const
{
    return !d->incoming.isEmpty();
}

Stanza ClientStream::read()
{
    if (d->incoming.isEmpty())
        return Stanza();
    Stanza *s = d->incoming.takeFirst();
    const QPair<quint32, quint32> number = d->incomingNumbers.takeFirst();
    if (number.second != 0)
        d->protocol.sm.noteRead(number.first, number.second);
    else
        d->protocol.sm.clearCurrentStanza();
    Stanza out(*s);
    delete s;
    return out;
}

quint64 ClientStream::holdAcknowledgement()
{
    return d->protocol.sm.hold();
}

void ClientStream::keepAcknowledgementHeld(quint64 hold)
{
    d->protocol.sm.keepHeld(hold);
}

void ClientStream::releaseAcknowledgement(quint64 hold)
{
    if (d->protocol.releaseHold(hold) && d->state == Private::StateActive)
        processNext();
    scheduleResumptionAnnouncement();
}

void ClientStream::expectReplyInParts(const QString &id)
{
    d->protocol.expectReplyInParts(id);
}

void ClientStream::expectReplyWithin(const QString &id, int maxBytes, int maxNodes)
{
    d->protocol.expectReplyWithin(id, maxBytes, maxNodes);
}

void ClientStream::write(const Stanza &stanza)
{
    // The queues keep the element past the caller's stanza; a node never keeps its
    // document alive, so one of another document (a stanza sent again from a copy, or
    // made on an earlier connection) is copied into the stream's own.
    QDomElement e = stanza.element();
    if (e.ownerDocument() != d->protocol.outDoc)
        e = d->protocol.outDoc.importNode(e, true).toElement();
    if (d->state != Private::StateActive) {
        // A session that may be resumed sends it along with the rest it owes.
        if (d->state != Private::StateClosing && !d->protocol.sm.resumptionId().isEmpty())
            d->protocol.sm.addUnacknowledged(e, CoreProtocol::estimatedMemory(e));
        else
            reportNotSent({ e });
        return;
    }
    d->protocol.sendStanza(e);
    if (!d->protocol.sm.isActive()) {
        d->noteUnconfirmed(e);
        askConfirmationIfDue();
    }
    processNextForOwner();
}

void ClientStream::requestConfirmation()
{
    if (d->state != Private::StateActive)
        return;
    const bool asked = d->protocol.sm.isActive() ? d->protocol.sm.isAwaitingAck() : !d->pingId.isEmpty();
    if (asked) {
        d->confirmAgain = true;
        return;
    }
    d->confirmAgain = false;
    // Right behind what was written: the server reads both at once. Nothing read meanwhile
    // reaches the owner inside its call.
    QPointer<ClientStream> self(this);
    const bool delivering = d->delivering;
    d->delivering = true;
    checkServerAlive();
    if (self)
        d->delivering = delivering;
}

// A question the owner wanted asked while another was out goes once that one is answered,
// from the event loop.
void ClientStream::askAgainIfWanted()
{
    if (!d->confirmAgain)
        return;
    d->confirmAgain = false;
    QTimer::singleShot(0, this, &ClientStream::requestConfirmation);
}

// From the event loop: the question must not deliver answers inside the write or the
// read that made it due.
void ClientStream::askConfirmationIfDue()
{
    if (d->unconfirmed.size() < Private::ConfirmAfter || !d->pingId.isEmpty() || d->confirmationDue)
        return;
    d->confirmationDue = true;
    QTimer::singleShot(0, this, [this]() {
        d->confirmationDue = false;
        if (d->pingId.isEmpty() && d->unconfirmed.size() >= Private::ConfirmAfter)
            checkServerAlive();
    });
}

// Stanzas parsed while the owner writes reach it from the event loop: handed on inside
// its own write, they would overtake whatever it does right after, such as joining the
// next room whose presence is already in.
void ClientStream::processNextForOwner()
{
    QPointer<ClientStream> self(this);
    const bool delivering = d->delivering;
    d->delivering = true;
    processNext();
    if (self)
        d->delivering = delivering;
}

// Told from the event loop, so that a sender never hears of it inside its own write.
void ClientStream::reportNotSent(const QList<QDomElement> &elements)
{
    if (elements.isEmpty())
        return;
    const bool scheduled = !d->notSent.isEmpty();
    for (const QDomElement &e : elements)
        d->notSent += d->notSentDoc.importNode(e, true).toElement();
    if (scheduled)
        return;
    QTimer::singleShot(0, this, [this]() {
        // The owner took them already (takeNotSent()).
        if (d->notSent.isEmpty())
            return;
        QSharedPointer<QDomDocument> doc;
        const QList<Stanza> stanzas = detachedStanzas(d->notSent, doc);
        d->notSent.clear();
        d->notSentDoc = QDomDocument();
        emit stanzasNotSent(stanzas);
    });
}

// Copied now, while the elements are the protocol's; told from the event loop like a
// report of stanzas not sent.
void ClientStream::reportSentAgain(const QList<QDomElement> &elements)
{
    if (elements.isEmpty())
        return;
    QSharedPointer<QDomDocument> doc;
    const QList<Stanza> stanzas = detachedStanzas(elements, doc);
    QTimer::singleShot(0, this, [this, stanzas]() { emit stanzasSentAgain(stanzas); });
}

int ClientStream::errorCondition() const
{
    return d->errorConditionValue;
}

QString ClientStream::errorText() const
{
    return d->errorTextValue;
}

QHash<QString, QString> ClientStream::errorLangText() const
{
    return d->errorLangTextValue;
}

QDomElement ClientStream::errorAppSpec() const
{
    return d->errorAppSpecValue;
}

QString ClientStream::xmlToString(const QDomElement &e, bool clip)
{
    return XMPP::xmlToString(e, clip);
}

QString ClientStream::redactedXml(const QDomElement &e)
{
    QDomElement copy = e;
    bool secret = false;
    if (e.namespaceURI() == saslNamespace
        && (e.localName() == QLatin1String("auth") || e.localName() == QLatin1String("response"))
        && !e.text().isEmpty()) {
        secret = true;
    }
    QDomElement query;
    if (e.tagName() == QLatin1String("iq")) {
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.namespaceURI() == legacyAuthNamespace || c.namespaceURI() == registerNamespace)
                query = c;
        for (QDomElement c = query.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.tagName() == QLatin1String("password") || c.tagName() == QLatin1String("digest")
                || c.localName() == QLatin1String("password") || c.localName() == QLatin1String("digest")
                || (query.namespaceURI() == registerNamespace && c.localName() == QLatin1String("x")))
                secret = true;
    }
    if (!secret)
        return xmlToString(e, false);

    copy = e.cloneNode(true).toElement();
    if (e.namespaceURI() == saslNamespace) {
        blankText(copy);
    } else {
        for (QDomElement q = copy.firstChildElement(); !q.isNull(); q = q.nextSiblingElement())
            for (QDomElement c = q.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const QString n = c.localName().isEmpty() ? c.tagName() : c.localName();
                if (n == QLatin1String("password") || n == QLatin1String("digest"))
                    blankText(c);
                // A registration data form carries the password as a field value.
                if (n == QLatin1String("x"))
                    for (QDomElement f = c.firstChildElement(); !f.isNull(); f = f.nextSiblingElement())
                        if (f.attribute(QStringLiteral("var")) == QLatin1String("password"))
                            for (QDomElement v = f.firstChildElement(); !v.isNull(); v = v.nextSiblingElement())
                                blankText(v);
            }
    }
    return xmlToString(copy, false);
}

void ClientStream::cr_connected()
{
    d->byteStream = d->connector->stream();
    if (!d->byteStream) {
        reset();
        emit error(ConnectionError);
        return;
    }
    connect(d->byteStream, &ByteStream::connectionClosed, this, &ClientStream::bs_connectionClosed);
    connect(d->byteStream, &ByteStream::delayedCloseFinished, this, &ClientStream::bs_delayedCloseFinished);
    connect(d->byteStream, &ByteStream::error, this, &ClientStream::bs_error);

    const QByteArray spare = d->byteStream->readAll();

    d->secureStream = new SecureStream(d->byteStream);
    connect(d->secureStream, &QIODevice::readyRead, this, &ClientStream::ss_readyRead);
    connect(d->secureStream, &QIODevice::bytesWritten, this, &ClientStream::ss_bytesWritten);
    connect(d->secureStream, &SecureStream::tlsHandshaken, this, &ClientStream::ss_tlsHandshaken);
    connect(d->secureStream, &SecureStream::tlsClosed, this, &ClientStream::ss_tlsClosed);
    connect(d->secureStream, &ByteStream::error, this, &ClientStream::ss_error);

    const bool useSsl = d->connector->useSSL();
    d->protocol.startClient(d->jid, useSsl, d->authenticate, d->compress);
    // Authenticated anew, the stream binds a new session when the server no longer has
    // the one it resumes.
    d->protocol.bindOnRefusedResumption = true;
    d->protocol.setTlsEnabled(d->tlsHandler != nullptr);
    d->protocol.setBindEnabled(true);
    d->protocol.setPlainPasswordAllowed(d->allowPlain == AllowPlain || (d->allowPlain == AllowPlainOverTls && useSsl));
    d->protocol.setStreamLanguage(d->lang);

    if (!d->quiet) {
        QPointer<ClientStream> self(this);
        emit connected();
        if (!self)
            return;
    }

    if (useSsl) {
        if (!d->tlsHandler) {
            // Direct TLS without a handler cannot be secured; refuse rather than talk in clear.
            reset();
            d->errorConditionValue = TlsFailed;
            emit error(TlsError);
            return;
        }
        d->startTls(spare);
    } else {
        d->protocol.addIncomingData(spare);
        processNext();
    }
}

void ClientStream::cr_error()
{
    if (d->awaitingPeerClose) {
        finishClose();
        return;
    }
    if (resumeOnLostConnection())
        return;
    reset();
    if (!deliverReceived())
        return;
    emit error(ConnectionError);
}

void ClientStream::bs_connectionClosed()
{
    if (d->awaitingPeerClose) {
        finishClose();
        return;
    }
    if (resumeOnLostConnection())
        return;
    reset();
    if (!deliverReceived())
        return;
    emit connectionClosed();
}

void ClientStream::bs_delayedCloseFinished() { }

// The connector reports a failing connection (cr_error).
void ClientStream::bs_error(int) { }

void ClientStream::ss_readyRead()
{
    const QByteArray a = d->secureStream->readAll();
    d->protocol.addIncomingData(a);
    d->protocol.sm.noteIncomingBytes(a.size());
    if (d->state == Private::StateActive && !a.isEmpty()) {
        d->pingAnswerTimer.stop();
        d->restartPingTimer();
    }
    if (d->waitFlags & XmlProtocol::NotifyReceived)
        processNext();
}

void ClientStream::ss_bytesWritten(qint64 bytes)
{
    d->plainWritten += bytes;
    if (d->pingAnswerTimer.isActive() && !d->questionLeft && d->plainWritten >= d->questionEnd) {
        d->questionLeft = true;
        d->questionLeftClock.start();
    }
    d->protocol.outgoingDataWritten(int(bytes));
    if (d->waitFlags & XmlProtocol::NotifySent)
        processNext();
}

void ClientStream::ss_tlsHandshaken()
{
    d->tlsHandshaking = false;
    QPointer<ClientStream> self(this);
    if (!d->quiet)
        emit securityLayerActivated(LayerTls);
    if (!self)
        return;
    d->protocol.setPlainPasswordAllowed(d->allowPlain == AllowPlain || d->allowPlain == AllowPlainOverTls);
    processNext();
}

void ClientStream::ss_tlsClosed()
{
    if (d->awaitingPeerClose) {
        finishClose();
        return;
    }
    if (resumeOnLostConnection())
        return;
    reset();
    if (!deliverReceived())
        return;
    emit connectionClosed();
}

void ClientStream::ss_error(int code)
{
    if (d->awaitingPeerClose) {
        finishClose();
        return;
    }
    reset();
    if (!deliverReceived())
        return;
    if (code == SecureStream::SecureTlsFailed) {
        d->errorConditionValue = TlsFailed;
        emit error(TlsError);
    } else {
        emit error(SecurityLayerError);
    }
}

void ClientStream::startSasl()
{
    if (!QCA::findProvider(QStringLiteral("simplesasl"))) {
        QCA::insertProvider(new QCASimpleSASL, 0);
        QCA::setProviderPriority(QStringLiteral("simplesasl"), 10);
    }

    const QStringList offered = d->protocol.serverFeatures.saslMechanisms;
    QStringList mechs;
    for (const QString &m : preferredMechanisms())
        if (offered.contains(m))
            mechs += m;
    for (const QString &m : offered)
        if (!preferredMechanisms().contains(m) && !mechs.contains(m))
            mechs += m;

    d->sasl = new QCA::SASL;
    connect(d->sasl, &QCA::SASL::clientStarted, this, &ClientStream::sasl_clientFirstStep);
    connect(d->sasl, &QCA::SASL::nextStep, this, &ClientStream::sasl_nextStep);
    connect(d->sasl, &QCA::SASL::needParams, this, &ClientStream::sasl_needParams);
    connect(d->sasl, &QCA::SASL::authenticated, this, &ClientStream::sasl_authenticated);
    connect(d->sasl, &QCA::SecureLayer::error, this, &ClientStream::sasl_error);

    if (d->connector->havePeerAddress())
        d->sasl->setRemoteAddress(d->connector->peerAddress().toString(), d->connector->peerPort());

    const bool plain = d->allowPlain == AllowPlain || (d->allowPlain == AllowPlainOverTls && d->tlsInUse);
    int flags = QCA::SASL::AuthFlagsNone;
    if (plain)
        flags |= QCA::SASL::AllowPlain;
    if (d->requireMutualAuth)
        flags |= QCA::SASL::RequireMutualAuth;
    d->sasl->setConstraints(QCA::SASL::AuthFlags(flags), d->minimumSsf, d->maximumSsf);

    d->sasl->startClient(
        QStringLiteral("xmpp"), QString::fromLatin1(QUrl::toAce(d->server)), mechs, QCA::SASL::AllowClientSendFirst);
}

void ClientStream::sasl_clientFirstStep(bool clientInit, const QByteArray &data)
{
    Q_UNUSED(clientInit)
    d->protocol.setSaslInitial(d->sasl->mechanism(), data);
    processNext();
}

void ClientStream::sasl_nextStep(const QByteArray &data)
{
    d->protocol.setSaslResponse(data);
    processNext();
}

void ClientStream::sasl_needParams(const QCA::SASL::Params &p)
{
    if (p.needUsername() || p.needPassword() || p.canSendRealm()) {
        d->state = Private::StateNeedParams;
        emit needAuthParams(p.needUsername(), p.needPassword(), p.canSendRealm());
    } else {
        d->sasl->continueAfterParams();
    }
}

void ClientStream::sasl_authenticated()
{
    d->saslStrength = d->sasl->ssf();
}

void ClientStream::sasl_error()
{
    int cond;
    switch (d->sasl->authCondition()) {
    case QCA::SASL::NoMechanism:
        cond = AuthNoMechanism;
        break;
    case QCA::SASL::BadProtocol:
        cond = AuthMalformedRequest;
        break;
    case QCA::SASL::BadServer:
        cond = AuthMutualFailed;
        break;
    case QCA::SASL::TooWeak:
        cond = AuthMechanismTooWeak;
        break;
    default:
        cond = AuthGeneric;
        break;
    }
    const QString text
        = tr("Offered mechanisms: ") + d->protocol.serverFeatures.saslMechanisms.join(QStringLiteral(", "));
    reset();
    d->errorConditionValue = cond;
    d->errorTextValue = text;
    emit error(AuthError);
}

void ClientStream::sm_timeout()
{
    if (d->ackWait.wasHeldUp()) {
        d->ackWait.start(d->ackTimeoutTimer, d->protocol.timeoutMs);
        return;
    }
    const qint64 elapsed = d->protocol.sm.msecsSinceRequest();
    if (elapsed >= d->protocol.timeoutMs) {
        d->protocol.timeoutMs = 0;
        processNext();
    } else {
        d->ackTimeoutTimer.setSingleShot(true);
        d->ackWait.start(d->ackTimeoutTimer, int(d->protocol.timeoutMs - elapsed));
        d->protocol.notify &= ~BasicProtocol::NotifyTimeout;
    }
}

void ClientStream::negotiation_timeout()
{
    if (d->state != Private::StateConnecting)
        return;
    // In the middle of a TLS handshake there is no XML stream to end.
    if (d->secureStream && d->secureStream->isActive() && !d->tlsHandshaking)
        d->secureStream->writeOutgoing(QByteArrayLiteral("<stream:error><connection-timeout "
                                                         "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                                         "</stream:error></stream:stream>"));
    resetAfterFlush();
    d->errorConditionValue = StreamConnectionTimeout;
    d->errorTextValue.clear();
    d->errorLangTextValue.clear();
    d->errorAppSpecValue = QDomElement();
    emit error(StreamConditionError);
}

// A managed session whose server went silent: resume it on a new connection when
// the server allowed that, else the connection is simply gone.
void ClientStream::managedConnectionLost()
{
    QPointer<ClientStream> self(this);
    reset();
    if (!deliverReceived())
        return;
    if (d->protocol.sm.resumptionId().isEmpty()) {
        d->quiet = false;
        emit connectionClosed();
        return;
    }
    d->state = Private::StateConnecting;
    emit warning(WarningResuming);
    if (!self)
        return;
    d->quiet = true;
    if (!d->protocol.sm.locationHost().isEmpty() && d->protocol.sm.locationPort() != 0)
        d->connector->setManualHost(d->protocol.sm.locationHost(), d->protocol.sm.locationPort());
    d->connector->connectToServer(d->server);
}

// The connection under a live managed session was reset or closed without the
// stream ending: the session moves to a new connection, as on a silent server.
bool ClientStream::resumeOnLostConnection()
{
    if (d->state != Private::StateActive || d->protocol.sm.resumptionId().isEmpty())
        return false;
    managedConnectionLost();
    return true;
}

void ClientStream::checkServerAlive()
{
    if (d->state != Private::StateActive)
        return;
    if (d->protocol.sm.isActive()) {
        d->protocol.requestAcknowledgement();
    } else {
        d->pingId = QStringLiteral("ping_%1").arg(++d->pingCount);
        QDomElement iq = d->protocol.outDoc.createElementNS(clientNamespace, QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("type"), QStringLiteral("get"));
        iq.setAttribute(QStringLiteral("to"), d->server);
        iq.setAttribute(QStringLiteral("id"), d->pingId);
        iq.appendChild(d->protocol.outDoc.createElementNS(pingNamespace, QStringLiteral("ping")));
        // Written as text: the owner neither hears that it was written nor, should the
        // connection drop, that it was not.
        const QString text = d->protocol.elementToString(iq, false);
        d->protocol.sendText(text);
        // Its answer shows that the server read all that was written before it.
        d->pingFence = d->unconfirmed.size();
        QPointer<ClientStream> self(this);
        emit outgoingXml(text);
        if (!self)
            return;
    }
    d->pingAnswerWait.start(d->pingAnswerTimer, d->protocol.sm.isActive() ? d->managedPingTimeout : d->pingTimeout);
    QPointer<ClientStream> self(this);
    processNext();
    if (!self || !d->secureStream)
        return;
    d->questionEnd = d->plainWritten + d->secureStream->bytesToWrite();
    d->progressMark = d->plainWritten;
    d->questionLeft = d->secureStream->bytesToWrite() == 0;
    if (d->questionLeft)
        d->questionLeftClock.start();
}

// The answer is overdue; true when the silence proves nothing yet, and the wait goes on.
bool ClientStream::questionStillOnItsWay()
{
    const int timeout = d->protocol.sm.isActive() ? d->managedPingTimeout : d->pingTimeout;
    if (!d->questionLeft) {
        // Behind our own output, which a slow server is still taking.
        if (d->plainWritten <= d->progressMark)
            return false;
        d->progressMark = d->plainWritten;
        d->pingAnswerWait.start(d->pingAnswerTimer, timeout);
        return true;
    }
    // The answer gets the whole time from when the question was written out.
    const qint64 since = d->questionLeftClock.elapsed();
    if (since >= timeout)
        return false;
    d->pingAnswerWait.start(d->pingAnswerTimer, int(timeout - since));
    return true;
}

void ClientStream::serverSilent()
{
    if (d->state != Private::StateActive)
        return;
    if (d->pingAnswerWait.wasHeldUp()) {
        const int timeout = d->protocol.sm.isActive() ? d->managedPingTimeout : d->pingTimeout;
        if (d->questionLeft)
            d->questionLeftClock.start();
        d->pingAnswerWait.start(d->pingAnswerTimer, timeout);
        return;
    }
    if (questionStillOnItsWay())
        return;
    if (d->protocol.sm.isActive()) {
        managedConnectionLost();
        return;
    }
    reset();
    if (!deliverReceived())
        return;
    d->errorConditionValue = StreamConnectionTimeout;
    d->errorTextValue.clear();
    d->errorLangTextValue.clear();
    d->errorAppSpecValue = QDomElement();
    emit error(StreamConditionError);
}

// An answer to one of our requests was too large to read: the request ends now, as
// if its recipient had lacked the room, instead of waiting for its time-out.
void ClientStream::answerInPlaceOfDropped(const QDomElement &tag)
{
    if (!d->unconfirmed.isEmpty())
        confirmAnswered(tag);
    QDomDocument doc;
    QDomElement iq = doc.createElementNS(clientNamespace, QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    iq.setAttribute(QStringLiteral("id"), tag.attribute(QStringLiteral("id")));
    if (tag.hasAttribute(QStringLiteral("from")))
        iq.setAttribute(QStringLiteral("from"), tag.attribute(QStringLiteral("from")));
    if (tag.hasAttribute(QStringLiteral("to")))
        iq.setAttribute(QStringLiteral("to"), tag.attribute(QStringLiteral("to")));
    const QString stanzasNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
    QDomElement error = doc.createElementNS(clientNamespace, QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), QStringLiteral("wait"));
    error.appendChild(doc.createElementNS(stanzasNs, QStringLiteral("resource-constraint")));
    QDomElement text = doc.createElementNS(stanzasNs, QStringLiteral("text"));
    text.appendChild(doc.createTextNode(QStringLiteral("The answer passes the limits of received XML")));
    error.appendChild(text);
    iq.appendChild(error);
    const Stanza s = createStanza(iq);
    if (s.isNull())
        return;
    d->incoming.append(new Stanza(s));
    d->incomingNumbers.append({ d->protocol.sm.generation(), 0 });
    QTimer::singleShot(0, this, &ClientStream::doReadyRead);
}

// A stanza past the parser's limits was skipped: the server counted it as sent, a
// request still gets its answer, and the stream goes on.
void ClientStream::stanzaDropped(const QDomElement &tag)
{
    bool repeat = false;
    if (d->protocol.sm.isActive()) {
        d->protocol.sm.markStanzaHandled();
        repeat = d->protocol.sm.takeRepeat();
    }
    const QString from = tag.attribute(QStringLiteral("from"));
    if (!d->droppedFrom.contains(from)) {
        if (d->droppedFrom.size() >= Private::MaxDroppedSendersLogged)
            d->droppedFrom.clear();
        d->droppedFrom.insert(from);
        qWarning("Dropped a %s from %s: it passes the limits of received XML", qPrintable(tag.tagName()),
            qPrintable(from.isEmpty() ? d->jid.domain() : from));
    }
    const QString type = tag.attribute(QStringLiteral("type"));
    if (tag.tagName() == QLatin1String("iq") && (type == QLatin1String("result") || type == QLatin1String("error"))) {
        if (!repeat && d->protocol.droppedWasReply())
            answerInPlaceOfDropped(tag);
        return;
    }
    if (tag.tagName() != QLatin1String("iq") || (type != QLatin1String("get") && type != QLatin1String("set")))
        return;
    QDomDocument &doc = d->protocol.outDoc;
    QDomElement iq = doc.createElementNS(clientNamespace, QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    if (!from.isEmpty())
        iq.setAttribute(QStringLiteral("to"), from);
    iq.setAttribute(QStringLiteral("id"), tag.attribute(QStringLiteral("id")));
    QDomElement error = doc.createElementNS(clientNamespace, QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), QStringLiteral("modify"));
    error.appendChild(
        doc.createElementNS(QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("policy-violation")));
    iq.appendChild(error);
    // Queued like the owner's stanzas, so that a managed session counts it; the console
    // hears of it here, as the owner does not.
    d->protocol.sendStanza(iq);
    emit outgoingXml(d->protocol.elementToString(iq, false));
}

void ClientStream::doNoop()
{
    if (d->state != Private::StateActive)
        return;
    d->protocol.sendKeepAlive();
    processNext();
}

void ClientStream::doReadyRead()
{
    if (d->state == Private::StateIdle)
        return;
    QPointer<ClientStream> self(this);
    emit readyRead();
    if (!self)
        return;
    scheduleResumptionAnnouncement();
    if (d->protocol.endOwnerHandling() && d->state == Private::StateActive)
        processNext();
}

// Stanzas counted as received (so never sent again on resumption) reach the owner
// before it hears that the connection ended. False when the owner deleted the stream.
bool ClientStream::deliverReceived()
{
    if (d->incoming.isEmpty())
        return true;
    QPointer<ClientStream> self(this);
    emit readyRead();
    if (!self)
        return false;
    d->protocol.endOwnerHandling();
    return true;
}

void ClientStream::emitTransferItems()
{
    // Printing elements is costly: only for a console that listens.
    const bool incoming = isSignalConnected(QMetaMethod::fromSignal(&ClientStream::incomingXml));
    const bool outgoing = isSignalConnected(QMetaMethod::fromSignal(&ClientStream::outgoingXml));
    for (const XmlProtocol::TransferItem &i : d->protocol.transferItems) {
        if (i.isExternal || !(i.isSent ? outgoing : incoming))
            continue;
        QString text;
        if (i.isString) {
            if (i.str.trimmed().isEmpty())
                continue;
            text = i.str;
        } else {
            text = i.isSent ? redactedXml(i.elem) : d->protocol.elementToString(i.element(), false);
        }
        if (i.isSent)
            emit outgoingXml(text);
        else
            emit incomingXml(text);
    }
}

void ClientStream::processNext()
{
    QPointer<ClientStream> self(this);
    QElapsedTimer slice;
    slice.start();
    // The rest of what was read waits for the next turn of the event loop.
    const auto continueLater = [this]() {
        if (d->partsContinuationDue)
            return;
        d->partsContinuationDue = true;
        QTimer::singleShot(0, this, [this]() {
            d->partsContinuationDue = false;
            if (d->state == Private::StateActive)
                processNext();
        });
    };
    while (true) {
        const bool ok = d->protocol.processStep();
        emitTransferItems();
        if (!self)
            return;

        if (d->protocol.notify & BasicProtocol::NotifyTimeout) {
            d->ackTimeoutTimer.setSingleShot(true);
            d->ackWait.start(d->ackTimeoutTimer, d->protocol.timeoutMs);
            d->protocol.notify &= ~BasicProtocol::NotifyTimeout;
        }

        if (!ok) {
            const bool goOn = handleNeed();
            if (!self)
                return;
            if (!d->incoming.isEmpty())
                QTimer::singleShot(0, this, &ClientStream::doReadyRead);
            if (!goOn)
                return;
            continue;
        }

        d->waitFlags = 0;
        d->negotiationTimer.stop();
        // The owner keeps a larger count before the server hears of it, or of a new session.
        // One the owner has ahead of the server's waits for the timer. Modulo 2^32, ahead
        // is less than half the range up.
        const quint32 serverAhead = d->protocol.sm.lastAckSent() - d->announced.handled;
        if (d->protocol.sm.resumptionId() != d->announced.id
            || (!d->announced.isNull() && serverAhead != 0 && serverAhead < 0x80000000u)) {
            announceResumption();
            if (!self)
                return;
        }
        // Stanzas resent on resumption are written along with EventReady, not
        // EventSend: whatever the step wrote goes out now.
        if (d->protocol.event != XmlProtocol::EventError && d->secureStream) {
            for (QByteArray a = d->protocol.takeOutgoingData(); !a.isEmpty(); a = d->protocol.takeOutgoingData())
                d->secureStream->writeOutgoing(a);
            // A managed session holds every stanza until the server acknowledges it.
            const qint64 held = d->protocol.sm.isActive()
                ? qMax(d->protocol.heldStanzaBytes(), d->protocol.sm.unacknowledgedMemory())
                : d->protocol.heldStanzaBytes();
            if (d->maxUnsentBytes > 0 && d->secureStream->bytesToWrite() + held > d->maxUnsentBytes) {
                reset();
                d->errorConditionValue = StreamResourceConstraint;
                d->errorTextValue = tr("The server stopped reading: more than %1 bytes are waiting to be sent.")
                                        .arg(d->maxUnsentBytes);
                d->errorLangTextValue.clear();
                d->errorAppSpecValue = QDomElement();
                emit error(StreamConditionError);
                return;
            }
        }
        switch (d->protocol.event) {
        case XmlProtocol::EventError:
            handleError();
            return;
        case XmlProtocol::EventSend:
            break;
        case XmlProtocol::EventStreamOpened:
            if (d->protocol.legacyMode) {
                d->state = Private::StateLegacyWarned;
                emit warning(WarningLegacyServer);
                return;
            }
            break;
        case XmlProtocol::EventPeerClosed:
            // The server ended the stream, and the session with it: what it did not
            // acknowledge is reported rather than kept for a resumption it would refuse.
            if (d->protocol.sm.isActive())
                d->protocol.sm.clearResumptionId();
            reset();
            if (!deliverReceived())
                return;
            emit connectionClosed();
            return;
        case BasicProtocol::EventClosed: {
            // Our own close ended the session: nothing is left to resume. What was
            // written before the closing tag reached the server once it answers with
            // its own (finishClose()); what never left is not sent.
            d->protocol.sm.clearResumptionId();
            QList<QDomElement> owed = d->protocol.sm.isActive() ? d->protocol.sm.takeUnacknowledged() : d->unconfirmed;
            d->unconfirmed.clear();
            d->pingFence = 0;
            const QList<QDomElement> unsent = d->protocol.takeUnsentStanzas();
            for (const QDomElement &e : unsent)
                owed.removeOne(e);
            d->owedAtClose += owed;
            reportNotSent(unsent);
            if (d->byteStream && d->secureStream) {
                d->awaitingPeerClose = true;
                d->closeTimer.start(lastWordsTimeoutMs);
                return;
            }
            finishClose();
            return;
        }
        case BasicProtocol::EventAckTimeout:
            managedConnectionLost();
            return;
        case BasicProtocol::EventResumeFailed:
            if (d->protocol.step == CoreProtocol::StepAwaitBindResult) {
                // The server no longer has the session: what it did not acknowledge of
                // it will not be sent, and what was received under it cannot be held.
                reportNotSent(d->protocol.sm.takeUnacknowledged());
                d->protocol.sm.dropHolds();
                // Resumed by itself, the stream tells the owner that its session is gone;
                // authenticated() follows when the new one is bound, as after a login.
                if (d->quiet) {
                    d->quiet = false;
                    emit sessionReplaced();
                    if (!self)
                        return;
                }
                break;
            }
            reset();
            if (!deliverReceived())
                return;
            d->quiet = false;
            emit error(ResumeError);
            return;
        case BasicProtocol::EventFeatures:
            if (!d->protocol.unrecognisedFeatures.isEmpty())
                emit haveUnhandledFeatures();
            if (!self)
                return;
            if (!d->tlsWarningGiven && !d->tlsInUse && !d->protocol.serverFeatures.tlsOffered) {
                d->tlsWarningGiven = true;
                d->state = Private::StateTlsWarned;
                emit warning(WarningNoTls);
                return;
            }
            break;
        case BasicProtocol::EventStanzaReady: {
            const ParsedElement e = d->protocol.takeStanza();
            // The answer to our own ping is nobody else's business.
            if (!d->pingId.isEmpty() && e.tagName() == QLatin1String("iq")
                && e.element().attribute(QStringLiteral("id")) == d->pingId) {
                d->pingId.clear();
                confirmWritten(d->pingFence);
                // What was written while the question was out is asked about in turn.
                askConfirmationIfDue();
                askAgainIfWanted();
                // The console that showed the question shows its answer.
                if (isSignalConnected(QMetaMethod::fromSignal(&ClientStream::incomingXml))) {
                    emit incomingXml(d->protocol.elementToString(e.element(), false));
                    if (!self)
                        return;
                }
                break;
            }
            if (!d->unconfirmed.isEmpty() && e.tagName() == QLatin1String("iq"))
                confirmAnswered(e.element());
            Stanza s = createStanza(e);
            if (!s.isNull()) {
                quint32 number = 0;
                if (d->protocol.sm.isActive()) {
                    number = d->protocol.sm.markStanzaHandled();
                    // Held back when the session was resumed: the owner has it already.
                    if (d->protocol.sm.takeRepeat())
                        break;
                }
                d->incoming.append(new Stanza(s));
                d->incomingNumbers.append({ d->protocol.sm.generation(), number });
                if (number != 0)
                    d->protocol.sm.noteUnread(number);
                // Handed on as soon as it is parsed: a large read is not first turned
                // into hundreds of trees that all wait in memory.
                if (!d->delivering && d->state == Private::StateActive) {
                    d->delivering = true;
                    emit readyRead();
                    if (!self)
                        return;
                    d->delivering = false;
                    d->protocol.endOwnerHandling();
                    scheduleResumptionAnnouncement();
                    if (d->state != Private::StateActive)
                        return;
                    // Nor must a read of thousands of stanzas.
                    if (slice.elapsed() >= partSliceMs) {
                        continueLater();
                        return;
                    }
                }
            }
            break;
        }
        case XmlProtocol::EventReplyPart: {
            const StreamParser::Event part = d->protocol.replyPart();
            // Shown on the console by the owner, with the answer, like every stanza.
            emit replyPartReceived(part.replyId(), part.partIndex(), part.element());
            if (!self)
                return;
            // A large answer read at once must not hold up the event loop.
            if (slice.elapsed() >= partSliceMs) {
                continueLater();
                return;
            }
            break;
        }
        case XmlProtocol::EventDropped:
            stanzaDropped(d->protocol.droppedElement());
            if (!self)
                return;
            break;
        case BasicProtocol::EventStanzaSent:
            emit stanzaWritten();
            if (!self)
                return;
            break;
        case BasicProtocol::EventReady:
            d->jid = d->protocol.boundJid();
            d->state = Private::StateActive;
            reportSentAgain(d->protocol.takeResent());
            if (d->keepAliveInterval > 0)
                d->keepAliveTimer.start(d->keepAliveInterval);
            else
                d->keepAliveTimer.stop();
            d->restartPingTimer();
            if (!d->quiet)
                emit authenticated();
            if (!self)
                return;
            break;
        case BasicProtocol::EventAcked:
            emit stanzasAcked(d->protocol.sm.takeAckedCount());
            if (!self)
                return;
            askAgainIfWanted();
            break;
        default:
            break;
        }
        if (!d->incoming.isEmpty())
            QTimer::singleShot(0, this, &ClientStream::doReadyRead);
    }
}

// The server read the first count stanzas of those not confirmed.
void ClientStream::confirmWritten(int count)
{
    const int n = qBound(0, count, int(d->unconfirmed.size()));
    d->unconfirmed.remove(0, n);
    d->pingFence = qMax(0, d->pingFence - n);
}

// An answer to a request of ours shows that the server read the request, and all that
// was written before it.
void ClientStream::confirmAnswered(const QDomElement &answer)
{
    const QString type = answer.attribute(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return;
    const QString id = answer.attribute(QStringLiteral("id"));
    const Jid from(answer.attribute(QStringLiteral("from")));
    // A request without an address is the server's, which answers from the domain or
    // the account's own address.
    const auto answers = [this, &from](const QDomElement &request) {
        const QString to = request.attribute(QStringLiteral("to"));
        if (!to.isEmpty())
            return Jid(to).compare(from, true);
        return from.isEmpty() || from.full() == d->jid.domain() || from.compare(d->jid, false);
    };
    for (qsizetype i = d->unconfirmed.size() - 1; i >= 0; --i) {
        const QDomElement &request = d->unconfirmed.at(i);
        const QString requestType = request.attribute(QStringLiteral("type"));
        if (request.tagName() == QLatin1String("iq") && request.attribute(QStringLiteral("id")) == id
            && (requestType == QLatin1String("get") || requestType == QLatin1String("set")) && answers(request)) {
            confirmWritten(int(i) + 1);
            return;
        }
    }
}

bool ClientStream::handleNeed()
{
    const int need = d->protocol.need;
    if (need == XmlProtocol::NeedNotify) {
        d->waitFlags = d->protocol.notify;
        // The deadline runs from the last step of the login to the server's next answer.
        if (d->state == Private::StateConnecting && (d->waitFlags & XmlProtocol::NotifyReceived)
            && d->negotiationTimeout > 0 && !d->negotiationTimer.isActive())
            d->negotiationTimer.start(d->negotiationTimeout);
        return false;
    }
    d->waitFlags = 0;
    d->negotiationTimer.stop();
    switch (need) {
    case BasicProtocol::NeedStartTls:
        d->startTls(d->protocol.leftoverData);
        return false;
    case BasicProtocol::NeedCompression:
        d->secureStream->addCompressionLayer(d->protocol.leftoverData);
        return true;
    case BasicProtocol::NeedSaslStart:
        startSasl();
        return false;
    case BasicProtocol::NeedSaslContinue:
        d->sasl->putStep(d->protocol.saslStepData());
        return false;
    case BasicProtocol::NeedSaslLayer: {
        disconnect(d->sasl, &QCA::SecureLayer::error, this, &ClientStream::sasl_error);
        // A mechanism without a negotiated security layer has nothing to stack: the
        // bytes after the server's success are plain stream data.
        if (d->saslStrength > 0)
            d->secureStream->addSaslLayer(d->sasl, d->protocol.leftoverData);
        else
            d->secureStream->insertIncoming(d->protocol.leftoverData);
        if (d->saslStrength > 0 && !d->quiet) {
            QPointer<ClientStream> self(this);
            emit securityLayerActivated(LayerSasl);
            if (!self)
                return false;
        }
        return true;
    }
    case BasicProtocol::NeedPassword:
        d->state = Private::StateNeedParams;
        emit needAuthParams(false, true, false);
        return false;
    default:
        return true;
    }
}

void ClientStream::handleError()
{
    CoreProtocol &p = d->protocol;
    const int code = p.errorCode;
    const bool legacy = p.legacyMode;
    const BasicProtocol::ErrorCondition cond = p.errorCondition;
    const QString text = p.errorText;
    const QHash<QString, QString> byLang = p.errorTextByLang;
    const QDomElement app = p.errorAppElement;
    // A stream that ends in an error, ours or the server's, ends its session: the server
    // will not resume it, so what it did not acknowledge is reported now.
    if (p.sm.isActive())
        p.sm.clearResumptionId();
    if (code == XmlProtocol::ErrorParse && d->secureStream && d->secureStream->isActive()) {
        // Tell the server why the stream ends: an element beyond our size limit is a
        // policy violation, anything else badly formed XML.
        const QString condition
            = p.parserLimitExceeded() ? QStringLiteral("policy-violation") : QStringLiteral("not-well-formed");
        d->secureStream->writeOutgoing(QStringLiteral("<stream:error><%1 xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                                      "</stream:error></stream:stream>")
                                           .arg(condition)
                                           .toUtf8());
    }
    resetAfterFlush();
    if (!deliverReceived())
        return;

    switch (code) {
    case XmlProtocol::ErrorParse:
        emit error(ParseError);
        return;
    case BasicProtocol::ErrorProtocol:
        emit error(ProtocolError);
        return;
    case BasicProtocol::ErrorStream: {
        bool negotiation = false;
        d->errorConditionValue = streamConditionToError(cond.code, &negotiation);
        d->errorTextValue = text;
        d->errorLangTextValue = byLang;
        d->errorAppSpecValue = app;
        emit error(negotiation ? NegotiationError : StreamConditionError);
        return;
    }
    case BasicProtocol::ErrorStartTls:
        d->errorConditionValue = TlsStartRefused;
        emit error(TlsError);
        return;
    case BasicProtocol::ErrorCompression:
        // The server refused compression it offered: nothing sensible to fall back to.
        emit error(ProtocolError);
        return;
    case BasicProtocol::ErrorAuth:
        if (legacy)
            d->errorConditionValue = cond.code == 401 ? AuthNotAuthorized : AuthGeneric;
        else
            d->errorConditionValue
                = cond.is(BasicProtocol::SaslCondition) ? saslConditionToError(cond.code) : AuthGeneric;
        d->errorLangTextValue = byLang;
        emit error(AuthError);
        return;
    case BasicProtocol::ErrorBind:
        if (cond.is(BasicProtocol::BindCondition) && cond.code == CoreProtocol::BindNotAllowed) {
            d->errorConditionValue = BindRefused;
            emit error(BindError);
        } else if (cond.is(BasicProtocol::BindCondition) && cond.code == CoreProtocol::BindConflict) {
            d->errorConditionValue = BindResourceConflict;
            emit error(BindError);
        } else {
            emit error(ProtocolError);
        }
        return;
    case BasicProtocol::ErrorPlainRefused:
        d->errorConditionValue = AuthNoMechanism;
        emit error(AuthError);
        return;
    default:
        emit error(ProtocolError);
        return;
    }
}

} // namespace XMPP
